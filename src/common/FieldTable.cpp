//===- FieldTable.cpp - Structure templates built from tables -------------===//
#include "common/FieldTable.h"

namespace CorvexCli::NetworkNamespace {

using namespace Fabrik::MetaObj;

namespace {

// Maps a field kind to a fresh template; String and any unlisted value give a string, StringList a
// list of strings.
MetaObjectPtr Template(FieldKind kind) {
  switch (kind) {
  case FieldKind::Integer:
    return MetaInt::New();
  case FieldKind::Boolean:
    return MetaBool::New();
  case FieldKind::StringList:
    return MetaList::New(String);
  case FieldKind::String:
    break;
  }
  return MetaString::New();
}

} // namespace

// Fields are set in table order; a named string is passed as it is, while a literal is first
// copied into a std::string.
std::shared_ptr<MetaStruct> MakeStructure(const std::string& name,
                                          std::span<const FieldDef> table) {
  auto structure = MetaStruct::New(name);
  for (const FieldDef& field : table) {
    if (const std::string* named = field.name.Named())
      structure->SetField(*named, Template(field.kind));
    else
      structure->SetField(std::string(field.name.View()), Template(field.kind));
  }
  return structure;
}

// The list lives until the end of the caller's full expression, long enough for the span over it
// to be read here.
std::shared_ptr<MetaStruct> MakeStructure(const std::string& name,
                                          std::initializer_list<FieldDef> table) {
  return MakeStructure(name, std::span<const FieldDef>(table.begin(), table.size()));
}

std::shared_ptr<Fabrik::CallSpec::OutputSpec> ResultSpec(MetaObjectPtr root) {
  auto spec = Fabrik::CallSpec::OutputSpec::New();
  spec->SetRootObject(std::move(root));
  return spec;
}

std::shared_ptr<Fabrik::CallSpec::OutputSpec> BoolResultSpec() {
  return ResultSpec(MetaBool::New());
}

// Each call makes a new specification whose root is a list of Struct with element as the template
// of its items.
std::shared_ptr<Fabrik::CallSpec::OutputSpec> ListResultSpec(std::shared_ptr<MetaStruct> element) {
  return ResultSpec(MetaList::New(Struct, std::move(element)));
}

} // namespace CorvexCli::NetworkNamespace
