//===- model/RecordFields.h - Keys of a record kept one per column ---------===//
//
// Many keys of a host description's record are a boolean or an integer kept
// as is in one column of the record's row. A part lists those as a table of
// ColumnField rows, and import and export both read the table: the key, the
// column, the accepted range and the value when absent are written once.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "model/JsonRead.h"
#include "model/Store.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <span>
#include <string>

namespace Model {

/// One key of a record kept as is in one column of its row.
struct ColumnField {
  enum class Kind { Boolean, Integer };
  const char* key;      ///< Key in the description.
  const char* column;   ///< Column of the row.
  Kind kind;            ///< JSON type of the value.
  int64_t min = 0;      ///< Lowest accepted integer.
  int64_t max = 1;      ///< Highest accepted integer.
  int64_t fallback = 0; ///< Value when the key is absent (0 or 1 for a boolean).

  static constexpr ColumnField Boolean(const char* key, const char* column, bool fallback) {
    return {key, column, Kind::Boolean, 0, 1, fallback ? 1 : 0};
  }
  static constexpr ColumnField Integer(const char* key, const char* column, int64_t min,
                                       int64_t max, int64_t fallback) {
    return {key, column, Kind::Integer, min, max, fallback};
  }
};

/// "p.a = ?, p.b = ?" (with \p assign) or "p.a, p.b" of the columns of
/// \p fields, p being \p prefix.
std::string ColumnList(std::span<const ColumnField> fields, const char* prefix = "",
                       bool assign = false);

/// Reads each of \p fields from \p record, in order, checking its type and
/// range (ImportError names the key), and binds it to the parameters of
/// \p statement from \p first on. Returns the index after the last.
int BindFields(const JsonObject& record, std::span<const ColumnField> fields, Statement& statement,
               int first);

/// Writes each of \p fields into \p out from the columns of \p row from
/// \p first on, in order.
void PutFields(nlohmann::ordered_json& out, std::span<const ColumnField> fields,
               const Statement& row, int first);

} // namespace Model
