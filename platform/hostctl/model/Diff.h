//===- model/Diff.h - The difference between two host descriptions ---------===//
//
// Compares two hosts in the terms of the host description: objects are
// matched by their identity in their collection (a name, or the fields that
// key them), never by position, so that reordering is no difference. Objects
// of a nested collection ("vswitches.portgroups") are matched under their
// parent's identity.
//
// The top-level collections go through a temporary SQLite store ordered by
// identity, so that two hosts of millions of routes compare in bounded
// memory: neither side is ever held whole. Sides are loaded one after the
// other, which lets the simulated host load the host after a change, roll
// the change back and load the host before it from the same connection.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "HostCtl/Changes.h"
#include "model/Part.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace Model {

class Store;

/// The part of a host that a change may have altered, so that describing the
/// change reads only that: the top-level keys of the description to
/// compare, the parts that export them (all that write to those keys), for
/// collections read row by row, the ids of the rows written, and the rows
/// written by table, by which parts export only the objects of their large
/// collections that those rows belong to (port groups, VMs).
struct DescribeScope {
  std::set<std::string> keys;                       ///< Keys compared.
  std::vector<const Part*> parts;                   ///< Parts exported, in list order.
  std::map<std::string, std::vector<int64_t>> rows; ///< Collection -> ids of its rows read.
  ChangedRows changed;                              ///< Rows written, by table.
};

/// The fields that identify an object of \p collection ("routes",
/// "vswitches.portgroups"); null for a collection whose elements have no
/// identity (compared as one value of their parent).
const std::vector<std::string>* IdentityFields(const std::string& collection);

/// One comparison of a host before (side 0) and after (side 1).
class HostDiff {
public:
  /// Receives each change as it is found.
  using Emit = std::function<void(const HostCtl::Change&)>;

  HostDiff();
  ~HostDiff();
  HostDiff(const HostDiff&) = delete;
  HostDiff& operator=(const HostDiff&) = delete;

  /// Loads \p side from the host in \p store (inside one read of it): the
  /// whole host, or only what \p scope names (the caller knows that nothing
  /// else changed; both sides must then be loaded with the same scope).
  void LoadStore(int side, Store& store, const DescribeScope* scope = nullptr);
  /// Loads \p side from the host description in \p file, checking it as
  /// import does (throws ImportError naming the bad field).
  void LoadFile(int side, std::FILE* file);

  /// Compares the sides; each change goes to \p emit in host-description
  /// order (collections in the order of the description, objects by
  /// identity). Returns the number of changes.
  std::size_t Run(const Emit& emit);

  /// Runs and collects the changes.
  HostCtl::ChangeReport Report();

private:
  struct Spill;
  /// Keeps \p host as \p side: its collections go to the spill.
  void Keep(int side, nlohmann::ordered_json host);
  std::unique_ptr<Spill> spill_;      ///< Top-level collections of both sides.
  nlohmann::ordered_json rest_[2];    ///< Each side without its collections.
  std::vector<std::string> order_;    ///< Top-level keys in description order.
  std::set<std::string> collections_; ///< Top-level keys held in the spill.
};

} // namespace Model
