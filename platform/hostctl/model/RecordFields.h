//===- model/RecordFields.h - Keys of a record kept one per column ---------===//
//
// Many keys of a host description's record are a boolean or an integer kept
// as is in one column of the record's row. A part lists those as a table of
// ColumnField rows, and import and export both read the table: the key, the
// column, the accepted range and the value when absent are written once.
//
// Export writes the keys in the table's order. Import checks them in the
// table's order too, unless a row says otherwise (CheckedAt): a description
// with several bad values is refused naming the first one checked, and a
// table may keep an order of checks older than its order of keys.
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
  /// When not negative: the value when the key is absent is the one read
  /// for this earlier row of the same table, not \c fallback.
  int fallbackFrom = -1;
  /// Export leaves the key out when the value is \c fallback.
  bool omitFallback = false;
  /// Import checks the rows of a table by ascending \c check, rows of equal
  /// \c check in the table's order.
  int check = 0;

  static constexpr ColumnField Boolean(const char* key, const char* column, bool fallback) {
    return {key, column, Kind::Boolean, 0, 1, fallback ? 1 : 0};
  }
  static constexpr ColumnField Integer(const char* key, const char* column, int64_t min,
                                       int64_t max, int64_t fallback) {
    return {key, column, Kind::Integer, min, max, fallback};
  }
  /// This row, taking the value of row \p row of its table when absent.
  constexpr ColumnField FallingBackTo(int row) const {
    ColumnField field = *this;
    field.fallbackFrom = row;
    return field;
  }
  /// This row, left out of export when its value is the fallback.
  constexpr ColumnField OmittedWhenFallback() const {
    ColumnField field = *this;
    field.omitFallback = true;
    return field;
  }
  /// This row, checked at \p order among the rows of its table.
  constexpr ColumnField CheckedAt(int order) const {
    ColumnField field = *this;
    field.check = order;
    return field;
  }
};

/// "p.a = ?, p.b = ?" (with \p assign) or "p.a, p.b" of the columns of
/// \p fields, p being \p prefix.
std::string ColumnList(std::span<const ColumnField> fields, const char* prefix = "",
                       bool assign = false);

/// "?, ?" with one parameter per row of \p fields, for the VALUES of an
/// INSERT that lists them with ColumnList.
std::string ParameterList(std::span<const ColumnField> fields);

/// Reads \p field from \p record, checking its type and range (ImportError
/// names the key). A row that falls back to another row of its table takes
/// its plain \c fallback here.
int64_t ReadField(const JsonObject& record, const ColumnField& field);

/// Reads each of \p fields from \p record in the order of their checks,
/// checking its type and range (ImportError names the key), and binds them
/// to the parameters of \p statement from \p first on in the table's order.
/// Returns the index after the last.
int BindFields(const JsonObject& record, std::span<const ColumnField> fields, Statement& statement,
               int first);

/// Writes each of \p fields into \p out from the columns of \p row from
/// \p first on, in order.
void PutFields(nlohmann::ordered_json& out, std::span<const ColumnField> fields,
               const Statement& row, int first);

} // namespace Model
