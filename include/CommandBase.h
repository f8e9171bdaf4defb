//===- CommandBase.h - What every network command class declares ----------===//
//
// Each command is one class in CorvexCli::NetworkNamespace. Its declaration in
// include/<subsystem>.h uses these macros so that the common members are
// written once:
//
//   class NicList : public virtual Fabrik::AutoCli::Command {
//     CORVEX_COMMAND(NicList)
//     CORVEX_OUTPUT_STRUCTURE
//   };
//
// CORVEX_COMMAND declares New(), the constructor and destructor, the three
// operations every command supplies and Definition(), the command's
// descriptor; CORVEX_OUTPUT_STRUCTURE adds GetOutputStructure() to classes
// whose result holds a structure. A class adds its own further members after
// them.
//
// The family's source file defines every one of those members from one
// constant descriptor (src/common/CommandDef.h) with one line:
//
//   CORVEX_DEFINE_COMMAND(NicList, kNicListCommand)
//
//===----------------------------------------------------------------------===//
#pragma once

#include "Fabrik/AutoCli.h"

#include <memory>
#include <type_traits>

namespace CorvexCli::NetworkNamespace {

/// Everything that makes one command: its texts, parameters, result and
/// handler (src/common/CommandDef.h).
struct CommandDef;

/// What CORVEX_DEFINE_COMMAND's members do with a descriptor; defined with it.
void DescribeCommand(Fabrik::AutoCli::CommandSpec& command, const CommandDef& def);
std::shared_ptr<Fabrik::CallSpec::InputSpec> CommandInputSpec(const CommandDef& def);
std::shared_ptr<Fabrik::CallSpec::OutputSpec> CommandOutputSpec(const CommandDef& def);
std::shared_ptr<Fabrik::MetaObj::MetaStruct> CommandOutputStructure(const CommandDef& def);
void RunCommand(const CommandDef& def, const Fabrik::CallSpec::Input& input,
                Fabrik::CallSpec::Output& output);

/// A new object of \p Class. A class that derives virtually from Command is
/// allocated with new and then owned; one that derives from it directly is
/// made with std::make_shared. (A pointer to a virtual base cannot be cast
/// down statically, which is how the two are told apart.)
template <class Class> std::shared_ptr<Class> NewCommand() {
  if constexpr (requires(Fabrik::AutoCli::Command * base) { static_cast<Class*>(base); })
    return std::make_shared<Class>();
  else
    return std::shared_ptr<Class>(new Class());
}

} // namespace CorvexCli::NetworkNamespace

#define CORVEX_COMMAND(Class)                                                                      \
public:                                                                                            \
  static std::shared_ptr<Class> New();                                                             \
  Class();                                                                                         \
  ~Class() override;                                                                               \
  /** The descriptor the members are defined from. */                                              \
  static const ::CorvexCli::NetworkNamespace::CommandDef& Definition();                            \
                                                                                                   \
protected:                                                                                         \
  std::shared_ptr<Fabrik::CallSpec::InputSpec> GetInputSpecInternal() override;                    \
  std::shared_ptr<Fabrik::CallSpec::OutputSpec> GetOutputSpecInternal() override;                  \
  void ExecuteInternal(const std::shared_ptr<Fabrik::CallSpec::Input>& input,                      \
                       const std::shared_ptr<Fabrik::CallSpec::Output>& output) override;          \
                                                                                                   \
public:

#define CORVEX_OUTPUT_STRUCTURE                                                                    \
public:                                                                                            \
  virtual std::shared_ptr<Fabrik::MetaObj::MetaStruct> GetOutputStructure() {                      \
    return ::CorvexCli::NetworkNamespace::CommandOutputStructure(Definition());                    \
  }

/// Defines the members CORVEX_COMMAND declared, each from the constant
/// descriptor \p def: the constructor sets the description and the default
/// output settings, the specifications and the run follow the descriptor's
/// parameters, result and handler. A descriptor without a handler, or whose
/// structure result has nothing to make it, does not compile.
#define CORVEX_DEFINE_COMMAND(Class, def)                                                          \
  static_assert((def).run != nullptr, #Class " has no handler");                                   \
  static_assert(                                                                                   \
      (def).result.structure != nullptr ||                                                         \
          ((def).result.kind != ::CorvexCli::NetworkNamespace::ResultKind::Structure &&            \
           (def).result.kind != ::CorvexCli::NetworkNamespace::ResultKind::StructureList),         \
      #Class "'s result holds a structure that nothing makes");                                    \
  const ::CorvexCli::NetworkNamespace::CommandDef& Class::Definition() {                           \
    return def;                                                                                    \
  }                                                                                                \
  std::shared_ptr<Class> Class::New() {                                                            \
    return ::CorvexCli::NetworkNamespace::NewCommand<Class>();                                     \
  }                                                                                                \
  Class::Class() {                                                                                 \
    ::CorvexCli::NetworkNamespace::DescribeCommand(*this, def);                                    \
  }                                                                                                \
  Class::~Class() = default;                                                                       \
  std::shared_ptr<Fabrik::CallSpec::InputSpec> Class::GetInputSpecInternal() {                     \
    return ::CorvexCli::NetworkNamespace::CommandInputSpec(def);                                   \
  }                                                                                                \
  std::shared_ptr<Fabrik::CallSpec::OutputSpec> Class::GetOutputSpecInternal() {                   \
    return ::CorvexCli::NetworkNamespace::CommandOutputSpec(def);                                  \
  }                                                                                                \
  void Class::ExecuteInternal(const std::shared_ptr<Fabrik::CallSpec::Input>& input,               \
                              const std::shared_ptr<Fabrik::CallSpec::Output>& output) {           \
    ::CorvexCli::NetworkNamespace::RunCommand(def, *input, *output);                               \
  }
