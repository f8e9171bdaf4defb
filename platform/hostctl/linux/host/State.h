//===- linux/host/State.h - What the kernel cannot hold --------------------===//
//
// Some of what ostracli shows on a Linux host has no place in the kernel:
// port groups, the names of IPsec SAs and SPs, which of an interface's
// addresses is "its" address. The backend keeps such records in a
// directory of one network namespace:
//
//   /var/lib/ostracli/netns/BOOT-ID/INODE-COOKIE/KIND
//
// BOOT-ID is the kernel's boot id, INODE the namespace's nsfs inode and
// COOKIE its cookie (SO_NETNS_COOKIE), which the kernel never gives twice in
// one boot: a namespace deleted and made again under the same name gets a
// directory of its own and inherits nothing. The first record of a
// namespace removes the directories of earlier boots (whose namespaces are
// all gone) and those of this boot whose inode no namespace has any more.
// Nothing is kept under /etc/netns/NAME, which `ip netns exec` would mount
// over /etc.
//
// Each kind of record has a file of its own, one record a line, fields
// separated by tabs, rewritten atomically under the directory's lock; a
// file without records is removed. A record names the kernel object it
// belongs to (a link by index and name, an xfrm state by its key), and the
// kind's owner drops the records whose object is gone when it reads them.
// To keep a new kind, pick a file name and fields; docs/linux-host.md lists
// the kinds in use.
//
//===----------------------------------------------------------------------===//
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace LinuxNet {
class Namespace;
}

namespace LinuxHost {

/// One record: its fields, none empty or holding a tab or a line break.
using StateRecord = std::vector<std::string>;

/// The records of one namespace.
class StateStore {
public:
  /// Records in \p directory (made on the first write); \p label names the
  /// namespace in a file beside them ("netns:lab1"), for people who look.
  StateStore(std::string directory, std::string label);

  const std::string& Directory() const { return directory_; }
  /// Every record of \p kind; none when there is no file.
  std::vector<StateRecord> Read(const std::string& kind) const;
  /// Under the directory's lock: reads the records of \p kind, lets \p edit
  /// change them and writes them back when they changed. \p edit may throw
  /// to change nothing.
  void Update(const std::string& kind,
              const std::function<void(std::vector<StateRecord>&)>& edit) const;

private:
  std::string directory_; ///< Where the files are.
  std::string label_;     ///< Written to DIRECTORY/namespace.
};

/// The directory of the state of \p ns under \p root
/// (ROOT/netns/BOOT-ID/INODE-COOKIE). Throws LinuxNet::Error when the namespace
/// cannot be told apart from others.
std::string StateDirectory(const std::string& root, LinuxNet::Namespace& ns);
/// The records of the file \p path (none when it is missing).
std::vector<StateRecord> ReadRecords(const std::string& path);
/// Whether \p text can be a field (not empty, no tab or line break).
bool IsStateField(const std::string& text);

} // namespace LinuxHost
