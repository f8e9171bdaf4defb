//===- linux/host/Firewall.h - The host firewall on nftables ---------------===//
//
// The firewall of a Linux host is one nftables table of ostracli's own,
// `table inet ostracli`, built from two sources:
//
//   - the ruleset catalogue (FirewallCatalogue.cpp): one file per ruleset in
//     /etc/ostracli/firewall.d, with its port rules, which of its properties
//     users may change, and its initial state;
//   - the firewall state (FirewallState.cpp): what nftables cannot hold, or
//     must be rebuilt from after the table is deleted: the firewall's enabled
//     flag and default action, and per ruleset its enabled flag, allow-all
//     flag, clients and allowed addresses, in the order they were added.
//
// What the commands show is read back from the kernel (Firewall.cpp), so a
// ruleset shown enabled has its rules in the table and an allowed address
// shown is an element of its set. docs/linux-firewall.md has the mapping.
//
//===----------------------------------------------------------------------===//
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace LinuxHost {

/// Kinds of allowed-IP entries, in the order the allowed-IP list shows them
/// within each family (addresses, then networks).
enum class AllowedIpKind { Ipv4Address, Ipv4Network, Ipv6Address, Ipv6Network };

/// An allowed address or network in its canonical text (networks with the
/// host bits cleared, "address/length").
struct AllowedIp {
  AllowedIpKind kind = AllowedIpKind::Ipv4Address; ///< What the text names.
  std::string text;                                ///< Canonical text.
  bool operator==(const AllowedIp& other) const { return kind == other.kind && text == other.text; }
};

/// Parses a single IPv4 or IPv6 address or an IPv4 or IPv6 network; false
/// for anything else.
bool ParseAllowedIp(const std::string& text, AllowedIp& entry);
/// Whether \p a and \p b cannot both be on one list: the same entry, or two
/// networks of one family that share addresses (nftables keeps networks as
/// intervals, which must not overlap). An address inside a listed network
/// may be listed too.
bool Conflicts(const AllowedIp& a, const AllowedIp& b);

/// One port rule of a catalogue ruleset, coded as FirewallPortRule codes it.
struct CatalogueRule {
  int32_t portType = 1;  ///< 1 destination port, 0 source port.
  int32_t portBegin = 0; ///< First port.
  int32_t portEnd = 0;   ///< Last port.
  int32_t direction = 0; ///< 0 inbound, 1 outbound.
  int32_t protocol = 0;  ///< 0 TCP, 1 UDP.
};

/// A ruleset of the catalogue: its definition and its initial state.
struct CatalogueRuleset {
  std::string id;                    ///< Label.
  std::string file;                  ///< The file that defines it (messages).
  int line = 0;                      ///< The line of its 'ruleset' statement.
  std::vector<CatalogueRule> rules;  ///< In the file's order.
  bool enableFixed = false;          ///< Users cannot enable or disable it.
  bool allowedIpFixed = false;       ///< Users cannot change its allowed IPs.
  bool enabled = false;              ///< Initially enabled.
  bool allowedAll = true;            ///< Initially allows every address.
  int64_t clients = 0;               ///< Initial client count.
  std::vector<AllowedIp> allowedIps; ///< Initial allowed-IP list.
};

/// The catalogue directory: $OSTRACLI_FIREWALL_DIR when set, else the
/// installed one (/etc/ostracli/firewall.d on a /usr install).
std::string CatalogueDir();
/// Parses one ruleset file's \p text; \p file names it in messages. Throws
/// HostCtlException "FILE:LINE: reason" for anything malformed.
CatalogueRuleset ParseRulesetFile(const std::string& file, const std::string& text);
/// Every "*.ruleset" file of \p dir in the order of their names. Refuses a
/// missing directory, a malformed file and a label defined twice.
std::vector<CatalogueRuleset> ReadCatalogue(const std::string& dir);

/// The saved state of one ruleset.
struct RulesetState {
  std::string id;                    ///< Label.
  bool enabled = false;              ///< Enabled.
  bool allowedAll = true;            ///< Allows every address.
  int64_t clients = 0;               ///< Clients using it.
  std::vector<AllowedIp> allowedIps; ///< In the order they were added.
};

/// The saved state of the firewall. Rulesets that were never changed are
/// missing; they have their catalogue's initial state.
struct FirewallState {
  bool enabled = true;                ///< The firewall's enabled flag.
  bool defaultPass = false;           ///< Default action PASS (else DROP).
  std::vector<RulesetState> rulesets; ///< Changed rulesets.

  /// The state of \p ruleset: the saved one, else its initial state.
  RulesetState Of(const CatalogueRuleset& ruleset) const;
  /// Records \p state, replacing the saved state of its ruleset.
  void Set(const RulesetState& state);
  /// The saved state of \p ruleset, added from its initial state when it
  /// has none, to be changed in place.
  RulesetState& Edit(const CatalogueRuleset& ruleset);
};

/// The firewall state file. The process's own namespace (\p namespaceDir
/// "") keeps it in ROOT/host, across reboots, as a host's firewall
/// configuration is kept; a namespace named by --host netns:NAME keeps it in
/// \p namespaceDir, the state directory of that namespace's life (State.h),
/// so that a namespace made again under the same name starts afresh.
std::string FirewallStateFile(const std::string& root, const std::string& namespaceDir);

/// One entry added to or removed from a ruleset's allowed-IP list.
struct ListChange {
  bool add = true; ///< Added (else removed).
  AllowedIp entry; ///< The entry.
};

/// The firewall state file. Reads are plain; an update takes the
/// directory's lock, and either replaces the file atomically or appends the
/// record of one allowed-IP list change to it.
class FirewallStore {
public:
  explicit FirewallStore(std::string path) : path_(std::move(path)) {}
  /// The saved state; a missing file is the initial state. Without
  /// \p addresses the allowed-IP lists are left empty (and not read).
  FirewallState Read(bool addresses = true) const;
  /// The saved state with the allowed-IP list of ruleset \p id alone (as
  /// ParseOne reads it).
  FirewallState ReadOne(const std::string& id, const AllowedIp* near = nullptr) const;
  /// The saved allowed-IP list of ruleset \p id, or none when the file does
  /// not hold the ruleset, with its entries as they are written, unchecked:
  /// to order entries read from the kernel, which a text that is not
  /// canonical never matches.
  std::optional<std::vector<AllowedIp>> ListOrder(const std::string& id) const;
  /// Under the lock: reads the state, lets \p edit change it, and writes it
  /// back when it changed. \p edit may throw to change nothing.
  void Update(const std::function<void(FirewallState&)>& edit) const;
  /// Update for a change of the allowed-IP list of ruleset \p id alone:
  /// \p edit gets the state with that list only (ReadOne), changes that
  /// ruleset and nothing else, and answers the entry added or removed, or
  /// none when the list stayed as it was. With \p near, the list holds
  /// only the entries that may conflict with it (itself, and for a network
  /// the networks of its family), which is all a change of one entry needs
  /// and spares reading a long list. The record of the change is appended
  /// when the file holds the ruleset already; otherwise the file is written
  /// whole.
  void UpdateList(const std::string& id, const AllowedIp* near,
                  const std::function<std::optional<ListChange>(FirewallState&)>& edit) const;

  /// Records of the file, counted when it is read.
  struct Extent {
    std::size_t base = 0;     ///< Allowed entries written whole.
    std::size_t appended = 0; ///< Appended list changes.
  };
  /// Appended records at which the file is written whole at the least.
  static constexpr std::size_t kAppendedMin = 128;
  /// Whether one more record may be appended to a file of \p extent.
  static bool AppendFits(const Extent& extent);

  /// The state's text and back (tests).
  static std::string Format(const FirewallState& state);
  static FirewallState Parse(const std::string& text, bool addresses = true);
  /// Parse with the allowed-IP list of ruleset \p id alone (with \p near,
  /// only its entries that may conflict with that one); counts the records
  /// into \p extent when given.
  static FirewallState ParseOne(const std::string& text, const std::string& id,
                                Extent* extent = nullptr, const AllowedIp* near = nullptr);
  /// The appended record of \p change of ruleset \p id's list.
  static std::string Record(const std::string& id, const ListChange& change);
  /// The state file.
  const std::string& Path() const { return path_; }

private:
  /// Without \p checked, entries are taken as they are written.
  static FirewallState ParseText(const std::string& text, bool addresses, const std::string* only,
                                 const AllowedIp* near, Extent* extent, bool checked);

  std::string path_; ///< The state file.
};

} // namespace LinuxHost
