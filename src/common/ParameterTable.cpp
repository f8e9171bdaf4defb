//===- ParameterTable.cpp - Input specifications built from tables ---------===//
#include "common/ParameterTable.h"

namespace CorvexCli::NetworkNamespace {

using Fabrik::CallSpec::ParameterConstraint;

namespace {

std::string Text(const TextRef& text) {
  return std::string(text.View());
}

// Kind::None leaves constraint null, and that null is what AddParameters hands to SetConstraint;
// every other kind makes a new constraint on each call.
std::shared_ptr<ParameterConstraint> MakeConstraint(const ParameterCheck& check) {
  using Kind = ParameterCheck::Kind;
  std::shared_ptr<ParameterConstraint> constraint;
  switch (check.kind) {
  case Kind::None:
    break;
  case Kind::Range:
    constraint = ParameterConstraint::New(Fabrik::CallSpec::IntRange);
    // Both ends are accepted: Range(1, 4094) admits 1 and 4094 alike.
    constraint->SetIntRange(check.min, check.max);
    break;
  case Kind::Integers:
    // Values are added in table order, which is the order the help lists them in.
    constraint = ParameterConstraint::New(Fabrik::CallSpec::IntEnum);
    for (long value : check.integers)
      constraint->AddIntEnum(value);
    break;
  case Kind::Strings:
    // Each choice adds its value and its description; a choice with no description adds "".
    constraint = ParameterConstraint::New(Fabrik::CallSpec::StringEnum);
    for (const EnumChoice& choice : check.choices)
      constraint->AddStringEnum(Text(choice.value), Text(choice.description));
    break;
  case Kind::Pattern:
    constraint = ParameterConstraint::New(Fabrik::CallSpec::StringRegex);
    constraint->SetStringRegex(Text(check.pattern));
    break;
  }
  return constraint;
}

} // namespace

// This is where every TextRef of a row is read and copied, which is why its strings need only live
// until the call returns.
void AddParameters(Fabrik::CallSpec::InputSpec& spec, std::span<const ParameterDef> table) {
  for (const ParameterDef& row : table) {
    auto parameter = Fabrik::CallSpec::ParameterSpec::New(Text(row.name), row.type);
    parameter->SetShortName(Text(row.shortName));
    parameter->SetDescription(Text(row.description));
    parameter->SetRequired(row.required);
    parameter->SetConstraint(MakeConstraint(row.check));
    spec.AddParameter(std::move(parameter));
  }
}

void AddParameters(Fabrik::CallSpec::InputSpec& spec, std::initializer_list<ParameterDef> table) {
  AddParameters(spec, std::span<const ParameterDef>(table.begin(), table.size()));
}

// An empty table gives a new specification with no parameters.
std::shared_ptr<Fabrik::CallSpec::InputSpec> MakeInputSpec(std::span<const ParameterDef> table) {
  auto spec = Fabrik::CallSpec::InputSpec::New();
  AddParameters(*spec, table);
  return spec;
}

std::shared_ptr<Fabrik::CallSpec::InputSpec>
MakeInputSpec(std::initializer_list<ParameterDef> table) {
  return MakeInputSpec(std::span<const ParameterDef>(table.begin(), table.size()));
}

} // namespace CorvexCli::NetworkNamespace
