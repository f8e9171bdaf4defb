//===- LinuxNet/Nft.h - nftables of a namespace, through libnftables ------===//
//
// nftables is driven through libnftables in-process, with its native command
// language: a buffer of commands is one netlink batch, so the kernel applies
// all of it or none of it. Listings come back in libnftables' JSON form.
//
// libnftables is loaded with dlopen the first time a change or a listing is
// run, so that a process which never touches the firewall pays nothing for
// it, and a machine without the library fails with one line that names it
// instead of refusing to load the Linux host at all.
//
// Reads that must stay cheap however large a set grows (chains, rules with
// their comments, the elements of one set) are nf_tables dumps made
// directly over netlink, without libnftables: its listings build an
// expression tree and a JSON document per element. So is the addition or
// deletion of one element of a set of single keys: libnftables would load
// with its libraries and fetch its cache of the table's sets first, which
// costs a change of one address more than the kernel's transaction.
//
//===----------------------------------------------------------------------===//
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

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

/// A chain of a table, as the kernel dumps it.
struct NftChain {
  std::string name;   ///< The chain's name.
  bool base = false;  ///< Hooked into the stack (it has a hook and a policy).
  bool accept = true; ///< A base chain's policy: accept (else drop).
};

/// A rule of a table, as the kernel dumps it.
struct NftRule {
  std::string chain;   ///< The chain it is in.
  uint64_t handle = 0; ///< Its handle.
  std::string comment; ///< Its comment; "" for none.
};

/// An element of a set: its key in network byte order. Interval sets hold
/// each interval as its first key and, flagged as its end, the key after
/// its last (none for an interval that runs to the last key).
struct NftElement {
  std::vector<uint8_t> key; ///< The key's bytes.
  bool intervalEnd = false; ///< The end of an interval.
};

/// A libnftables context bound to one namespace. Not shared between threads.
class Nft {
public:
  /// A context whose every request reaches the nftables of \p ns. Run,
  /// TryRun and ListJson throw Error(ENOENT) "the firewall needs
  /// libnftables.so.1 (Debian package libnftables1): ..." when the library
  /// cannot be loaded.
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
  /// The chains of table \p table of \p family.
  std::vector<NftChain> Chains(const std::string& family, const std::string& table);
  /// The rules of every chain of the table, chain by chain in order.
  std::vector<NftRule> Rules(const std::string& family, const std::string& table);
  /// The elements of set \p set of the table; Error(ENOENT) when there is
  /// no such set.
  std::vector<NftElement> SetElements(const std::string& family, const std::string& table,
                                      const std::string& set);

  /// Adds (\p add) or deletes the element \p key (network byte order) of
  /// set \p set of the table, as one transaction sent directly over netlink
  /// (no libnftables): for the sets of single keys, where an element is its
  /// key. 0 when done; EEXIST when adding an element the set holds; ENOENT
  /// when deleting one it does not hold, or when there is no such set. Other
  /// refusals throw Error, those of nftables itself as Run does.
  int ChangeElement(const std::string& family, const std::string& table, const std::string& set,
                    const std::vector<uint8_t>& key, bool add);

  struct Impl;

private:
  std::unique_ptr<Impl> impl_; ///< Library context and the namespace.
};

} // namespace LinuxNet
