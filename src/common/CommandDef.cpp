//===- CommandDef.cpp - Command members made from their descriptor --------===//
#include "common/CommandDef.h"

namespace CorvexCli::NetworkNamespace {

namespace {

/// The concatenation of \p pieces, made in one allocation.
std::string Concatenate(std::span<const TextRef> pieces) {
  // The first pass sums the piece lengths so reserve allocates once; unset TextRefs view as empty
  // and add nothing, so a key {"fields:", kNic, {}, {}} yields "fields:" followed by kNic's text.
  std::size_t size = 0;
  for (const TextRef& piece : pieces)
    size += piece.View().size();
  std::string text;
  text.reserve(size);
  for (const TextRef& piece : pieces)
    text += piece.View();
  return text;
}

/// \p fields joined with commas, made in one allocation.
std::string JoinWithCommas(std::span<const TextRef> fields) {
  // One comma per gap plus the field lengths: {"Name", "Driver"} reserves 1 + 4 + 6 = 11 and
  // yields "Name,Driver"; an empty span yields "".
  std::size_t size = fields.empty() ? 0 : fields.size() - 1;
  for (const TextRef& field : fields)
    size += field.View().size();
  std::string text;
  text.reserve(size);
  for (const TextRef& field : fields) {
    if (!text.empty())
      text += ',';
    text += field.View();
  }
  return text;
}

} // namespace

// The description is chosen in order: describe when set, else the named string's own buffer, else
// the literal, which is "" when none was given.
void DescribeCommand(Fabrik::AutoCli::CommandSpec& command, const CommandDef& def) {
  // Texts of the descriptor live as long as the plug-in: they are copied
  // only for the command whose help is asked for.
  if (def.describe)
    command.SetDescription(def.describe());
  else if (const std::string* named = def.description.Named())
    command.SetLastingDescription(named->c_str());
  else
    command.SetLastingDescription(def.description.Literal());
  // An empty formatter leaves the command's default formatter unset.
  if (!def.formatter.View().empty())
    command.SetDefaultOutputFormatter(std::string(def.formatter.View()));
  for (const OutputDefault& setting : def.output) {
    // make wins over fields, and fields over the value pieces; with none set the value is the
    // empty concatenation.
    std::string value = setting.make              ? setting.make()
                        : !setting.fields.empty() ? JoinWithCommas(setting.fields)
                                                  : Concatenate(setting.value);
    command.SetDefaultOutputParameter(Concatenate(setting.key), value);
  }
}

// inputSpec, when set, replaces the parameters table entirely; an empty table gives a
// specification with no parameters.
std::shared_ptr<Fabrik::CallSpec::InputSpec> CommandInputSpec(const CommandDef& def) {
  return def.inputSpec ? def.inputSpec() : MakeInputSpec(def.parameters);
}

// Structure and StructureList call result.structure without a check, so it must be set for those
// kinds; Boolean, and any value outside the enumeration, falls out of the switch to a boolean
// result.
std::shared_ptr<Fabrik::CallSpec::OutputSpec> CommandOutputSpec(const CommandDef& def) {
  switch (def.result.kind) {
  case ResultKind::Integer:
    return ResultSpec(Fabrik::MetaObj::MetaInt::New());
  case ResultKind::String:
    return ResultSpec(Fabrik::MetaObj::MetaString::New());
  case ResultKind::Structure:
    return ResultSpec(def.result.structure());
  case ResultKind::StructureList:
    return ListResultSpec(def.result.structure());
  case ResultKind::Boolean:
    break;
  }
  return BoolResultSpec();
}

std::shared_ptr<Fabrik::MetaObj::MetaStruct> CommandOutputStructure(const CommandDef& def) {
  return def.result.structure ? def.result.structure() : nullptr;
}

void RunCommand(const CommandDef& def, const Fabrik::CallSpec::Input& input,
                Fabrik::CallSpec::Output& output) {
  def.run(input, output);
}

} // namespace CorvexCli::NetworkNamespace
