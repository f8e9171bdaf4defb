//===- HostCtl/Changes.h - What a change did to a host ---------------------===//
//
// A change to a host, described in the terms of the host description
// (docs/host-state.md): objects added, removed, or with a field changed.
// The simulated host reports its changes this way; the Linux host, which
// changes the kernel step by step, reports the steps it would take instead.
//
//===----------------------------------------------------------------------===//
#pragma once

#include <string>
#include <vector>

namespace HostCtl {

/// One object added or removed, or one field of an object changed.
struct Change {
  enum class Op { Add, Remove, Modify };
  Op op = Op::Modify;
  std::string kind;   ///< Collection of the host description: "routes", "vswitches.portgroups", ...
  std::string key;    ///< The object's identity in it: its name or key fields, as text.
  std::string field;  ///< Modify: the field; Add/Remove: "".
  std::string before; ///< Modify/Remove: the old value (Remove: the object as compact JSON).
  std::string after;  ///< Modify/Add: the new value (Add: the object as compact JSON).
};

/// What a command, a batch or a comparison changed or would change.
struct ChangeReport {
  std::vector<Change> changes;    ///< Simulated host and diffs: in host-description order.
  std::vector<std::string> steps; ///< Linux host: the kernel changes, one per line, in ip/bridge/file terms.
  bool Empty() const { return changes.empty() && steps.empty(); }
};

/// The report for people: "+ KIND KEY", "- KIND KEY", "~ KIND KEY FIELD: BEFORE -> AFTER",
/// then each step on a line of its own; "" when empty. Values longer than 64 characters are
/// cut as error messages cut them.
std::string RenderChanges(const ChangeReport& report);
/// The report as JSON: {"changes":[{"op":"add|remove|modify","kind":..,"key":..,
/// "field":..,"before":..,"after":..}],"steps":[..]}, one line, fields left out when empty.
std::string RenderChangesJson(const ChangeReport& report);

} // namespace HostCtl
