//===- model/RecordFields.cpp - Keys of a record kept one per column -------===//
#include "model/RecordFields.h"

namespace Model {

std::string ColumnList(std::span<const ColumnField> fields, const char* prefix, bool assign) {
  std::string list;
  for (const ColumnField& field : fields) {
    if (!list.empty())
      list += ", ";
    list += prefix;
    list += field.column;
    if (assign)
      list += " = ?";
  }
  return list;
}

int BindFields(const JsonObject& record, std::span<const ColumnField> fields, Statement& statement,
               int first) {
  for (const ColumnField& field : fields) {
    if (field.kind == ColumnField::Kind::Boolean)
      statement.Bind(first++, record.Bool(field.key, field.fallback != 0));
    else
      statement.Bind(first++, record.Int(field.key, field.min, field.max, field.fallback));
  }
  return first;
}

void PutFields(nlohmann::ordered_json& out, std::span<const ColumnField> fields,
               const Statement& row, int first) {
  for (const ColumnField& field : fields) {
    if (field.kind == ColumnField::Kind::Boolean)
      out[field.key] = row.Bool(first++);
    else
      out[field.key] = row.Int(first++);
  }
}

} // namespace Model
