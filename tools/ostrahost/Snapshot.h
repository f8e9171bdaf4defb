//===- Snapshot.h - Whole-host snapshots of a simulated host ---------------===//
//
// A snapshot is a copy of a host state file, kept beside the host in the
// directory PATH.snapshots as NAME.db. Saving copies the host under its read
// lock into a file made aside and linked into place whole; restoring copies a
// snapshot back into the host in one write transaction of the host, so other
// processes wait on the host's lock as they do for any change, and a process
// killed at any moment leaves the host as it was or as the snapshot holds it.
//
//===----------------------------------------------------------------------===//
#pragma once

#include <string>
#include <vector>

namespace OstraHost {

/// The directory that holds the snapshots of the host at \p hostPath.
std::string SnapshotDirectory(const std::string& hostPath);

/// Why \p name cannot name a snapshot (empty, longer than 64 bytes, holding
/// '/' or a control character, starting with '.'); "" when it can.
std::string SnapshotNameProblem(const std::string& name);

/// Saves the host at \p hostPath as snapshot \p name; refuses a name in use.
void SaveSnapshot(const std::string& hostPath, const std::string& name);

/// Replaces the host at \p hostPath by snapshot \p name. A snapshot of an
/// older layout is brought to the current one first.
void RestoreSnapshot(const std::string& hostPath, const std::string& name);

/// The names of the host's snapshots, sorted.
std::vector<std::string> ListSnapshots(const std::string& hostPath);

/// Deletes snapshot \p name of the host at \p hostPath.
void DeleteSnapshot(const std::string& hostPath, const std::string& name);

} // namespace OstraHost
