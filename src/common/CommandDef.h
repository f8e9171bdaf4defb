//===- CommandDef.h - One command declared as one descriptor --------------===//
//
// Every command class is defined from one constant CommandDef in its family's
// file: its description, its default output formatter and parameters, its
// parameter table, the shape of its result and the function that runs it.
// CORVEX_DEFINE_COMMAND (include/CommandBase.h) turns the descriptor into the
// class's members, so a command is written as its tables and its logic:
//
//   constexpr TextRef kNicColumns[] = {kName, kPciDevice, kDriver};
//   constexpr OutputDefault kNicListOutput[] = {{{"fields:", kNic}, {}, kNicColumns}};
//
//   constexpr CommandDef kNicListCommand = {
//       .description = "This command will list the Physical NICs ...",
//       .formatter = "table",
//       .output = kNicListOutput,
//       .result = ResultDef::ListOf(NicStructure),
//       .run = ListNics,
//   };
//   CORVEX_DEFINE_COMMAND(NicList, kNicListCommand)
//
// A descriptor is a literal value: its texts are referred to (TextRef) and
// read when the command object is made or asked for its specifications, so
// nothing runs when the plug-in loads and a descriptor may name constants of
// other files. What a command does to the host (reads, adds, removes, ...)
// is declared where it is registered, in the tree table of
// src/entry/Register.cpp, since one class may be registered twice.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "CommandBase.h"
#include "common/FieldTable.h"
#include "common/ParameterTable.h"

#include "Fabrik/Call.h"
#include "Fabrik/MetaObj.h"

#include <memory>
#include <span>
#include <string>

namespace CorvexCli::NetworkNamespace {

/// One default output parameter of a command. Its key is the concatenation of
/// the pieces of \c key; its value that of the pieces of \c value, or the
/// fields of \c fields joined with commas, or what \c make returns.
struct OutputDefault {
  TextRef key[4];                       ///< Pieces of the key ("fields:", kNic).
  TextRef value[3] = {};                ///< Pieces of the value ("%", kName, "%").
  std::span<const TextRef> fields = {}; ///< Fields the value lists, in order.
  std::string (*make)() = nullptr;      ///< Makes a value computed from other tables.
};

/// The kind of value a command's result is.
enum class ResultKind { Boolean, Integer, String, Structure, StructureList };

/// The shape of a command's result: for the kinds that hold a structure, the
/// function that makes a fresh template of it.
struct ResultDef {
  ResultKind kind = ResultKind::Boolean;
  std::shared_ptr<Fabrik::MetaObj::MetaStruct> (*structure)() = nullptr;

  /// true, once the command has acted.
  static constexpr ResultDef Boolean() { return {ResultKind::Boolean, nullptr}; }
  static constexpr ResultDef Integer() { return {ResultKind::Integer, nullptr}; }
  static constexpr ResultDef String() { return {ResultKind::String, nullptr}; }
  /// One structure made by \p make.
  static constexpr ResultDef StructureOf(std::shared_ptr<Fabrik::MetaObj::MetaStruct> (*make)()) {
    return {ResultKind::Structure, make};
  }
  /// A list of structures, each made by \p make.
  static constexpr ResultDef ListOf(std::shared_ptr<Fabrik::MetaObj::MetaStruct> (*make)()) {
    return {ResultKind::StructureList, make};
  }
};

/// Runs a command on its validated input; what it leaves in the output is
/// its result and its errors.
using CommandHandler = void (*)(const Fabrik::CallSpec::Input& input,
                                Fabrik::CallSpec::Output& output);

/// Everything that makes one command class.
struct CommandDef {
  /// Help text of the command.
  TextRef description = {};
  /// Default output formatter, "" for none.
  TextRef formatter = {};
  /// Default output parameters, in the order they are set.
  std::span<const OutputDefault> output = {};
  /// Parameters, in the order the command takes them.
  std::span<const ParameterDef> parameters = {};
  /// Builds the input specification instead, for one made at run time.
  std::shared_ptr<Fabrik::CallSpec::InputSpec> (*inputSpec)() = nullptr;
  /// Shape of the result.
  ResultDef result = {};
  /// The command's logic.
  CommandHandler run = nullptr;
  /// Makes the description instead, for one assembled at run time.
  std::string (*describe)() = nullptr;
};

} // namespace CorvexCli::NetworkNamespace
