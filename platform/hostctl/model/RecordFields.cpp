//===- model/RecordFields.cpp - Keys of a record kept one per column -------===//
#include "model/RecordFields.h"

#include <algorithm>
#include <numeric>
#include <stdexcept>
#include <vector>

namespace Model {
namespace {

// Boolean rows pass their fallback to Bool as a bool, so any nonzero fallback counts as true; the
// result is 0 or 1, which lets both kinds bind as integers.
int64_t Read(const JsonObject& record, const ColumnField& field, int64_t fallback) {
  if (field.kind == ColumnField::Kind::Boolean)
    return record.Bool(field.key, fallback != 0) ? 1 : 0;
  return record.Int(field.key, field.min, field.max, fallback);
}

} // namespace

// Example: rows with columns a and b, prefix "p." and assign set give "p.a = ?, p.b = ?"; an empty
// span gives an empty string.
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

// Three rows give "?, ?, ?", one per column listed by ColumnList for the same span.
std::string ParameterList(std::span<const ColumnField> fields) {
  std::string list;
  for (std::size_t i = 0; i < fields.size(); ++i)
    list += i == 0 ? "?" : ", ?";
  return list;
}

int64_t ReadField(const JsonObject& record, const ColumnField& field) {
  return Read(record, field, field.fallback);
}

int BindFields(const JsonObject& record, std::span<const ColumnField> fields, Statement& statement,
               int first) {
  std::vector<std::size_t> order(fields.size());
  std::iota(order.begin(), order.end(), 0);
  // The sort is stable, so rows with equal check keep table order; checks {1, 0, 0} read rows 1,
  // 2, then 0.
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return fields[a].check < fields[b].check; });
  std::vector<int64_t> values(fields.size());
  // Marks rows already read, so a fallbackFrom naming a later-checked or out-of-range row throws
  // instead of using an unset value.
  std::vector<bool> read(fields.size());
  for (std::size_t i : order) {
    const ColumnField& field = fields[i];
    int64_t fallback = field.fallback;
    if (field.fallbackFrom >= 0) {
      const auto from = static_cast<std::size_t>(field.fallbackFrom);
      // A row can only fall back to a row checked before it.
      if (from >= fields.size() || !read[from])
        throw std::logic_error(std::string("record field ") + field.key +
                               " falls back to a field not read before it");
      fallback = values[from];
    }
    values[i] = Read(record, field, fallback);
    read[i] = true;
  }
  // Values bind in table order, not check order, so parameter positions match ColumnList whatever
  // the checks are.
  for (int64_t value : values)
    statement.Bind(first++, value);
  return first;
}

void PutFields(nlohmann::ordered_json& out, std::span<const ColumnField> fields,
               const Statement& row, int first) {
  for (const ColumnField& field : fields) {
    const int column = first++;
    if (field.kind == ColumnField::Kind::Boolean) {
      const bool value = row.Bool(column);
      // A row with fallbackFrom is always written, because if it were left out, import would take
      // the other row's value rather than this fallback.
      if (!field.omitFallback || field.fallbackFrom >= 0 || value != (field.fallback != 0))
        out[field.key] = value;
    } else {
      const int64_t value = row.Int(column);
      if (!field.omitFallback || field.fallbackFrom >= 0 || value != field.fallback)
        out[field.key] = value;
    }
  }
}

} // namespace Model
