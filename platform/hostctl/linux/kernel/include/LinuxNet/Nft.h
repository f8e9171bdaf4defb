//===- LinuxNet/Nft.h - nftables of a namespace, through libnftables ------===//
//
// nftables is driven through libnftables in-process, with its native command
// language: a buffer of commands is one netlink batch, so the kernel applies
// all of it or none of it. Listings come back in libnftables' JSON form.
//
// libnftables is loaded with dlopen the first time a namespace's nftables is
// used, so that a process which never touches the firewall pays nothing for
// it, and a machine without the library fails with one line that names it
// instead of refusing to load the Linux host at all.
//
//===----------------------------------------------------------------------===//
#pragma once

#include <memory>
#include <string>

namespace LinuxNet {

class Namespace;

/// The name of the shared library that is loaded on first use.
inline constexpr const char* kNftablesLibrary = "libnftables.so.1";

/// Whether nftables can be used in a namespace, as the kernel answers a
/// request for one table.
enum class NftTableState {
  Present, ///< The table exists.
  Absent,  ///< nf_tables answers; the table does not exist.
};

/// A libnftables context bound to one namespace. Not shared between threads.
class Nft {
public:
  /// A context whose every request reaches the nftables of \p ns. Throws
  /// Error(ENOENT) "the firewall needs libnftables.so.1 (Debian package
  /// libnftables1): ..." when the library cannot be loaded.
  explicit Nft(Namespace& ns);
  ~Nft();
  Nft(const Nft&) = delete;
  Nft& operator=(const Nft&) = delete;

  /// Runs \p commands (nft syntax, one command a line) as one transaction.
  /// A refusal throws Error with libnftables' reason, or, when the kernel
  /// refuses nftables itself, with one line that says why (no CAP_NET_ADMIN,
  /// no nf_tables in the kernel).
  void Run(const std::string& commands);
  /// Runs \p commands; false (and nothing thrown) when they are refused.
  bool TryRun(const std::string& commands);
  /// Runs the list command \p command and returns its JSON text. \p terse
  /// leaves the elements of sets out.
  std::string ListJson(const std::string& command, bool terse);
  /// Whether table \p name of \p family ("inet", "ip", ...) exists, asked of
  /// the kernel directly (no libnftables needed). Throws as Run does when the
  /// kernel refuses nftables.
  NftTableState Table(const std::string& family, const std::string& name);

  struct Impl;

private:
  std::unique_ptr<Impl> impl_; ///< Library context and the namespace.
};

} // namespace LinuxNet
