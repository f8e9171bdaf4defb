//===- linux/host/FirewallTable.h - ostracli's own nftables table ----------===//
//
// `table inet ostracli` holds, for every catalogue ruleset, four sets of its
// allowed addresses (single IPv4 and IPv6 addresses in hash sets, IPv4 and
// IPv6 networks in interval sets), and two base chains at filter priority,
// `input` and `output`, whose policy is the default action. Each chain
// accepts loopback, established and related traffic and IPv6 neighbour
// discovery first; then, while the firewall is disabled, everything (a rule
// with the comment "firewall disabled"); then the rules of every enabled
// ruleset, each with the comment "ruleset ID". A ruleset that allows all
// addresses has one rule per port rule; one with an allowed-IP list has four,
// one per set.
//
// The commands are text in nftables' own language, one command a line; the
// caller runs each group as one transaction (LinuxNet::Nft::Run).
//
//===----------------------------------------------------------------------===//
#pragma once

#include "Firewall.h"
#include "LinuxNet/Nft.h"

#include <set>
#include <string>
#include <vector>

namespace LinuxHost {

/// The table's family and name, as the commands write them.
inline constexpr const char* kTable = "inet ostracli";
inline constexpr const char* kTableFamily = "inet";
inline constexpr const char* kTableName = "ostracli";
/// The comment of the rule that accepts everything while disabled.
inline constexpr const char* kBypassComment = "firewall disabled";

/// The set of \p id's allowed entries of \p kind ("shellAccess_n4").
std::string SetName(const std::string& id, AllowedIpKind kind);
/// The comment that marks the rules of ruleset \p id.
std::string RuleComment(const std::string& id);

/// Declares every ruleset's sets (a no-op for those that exist).
std::string SetCommands(const std::vector<CatalogueRuleset>& catalogue);
/// The rules of both chains, for chains that are empty.
std::string RuleCommands(const std::vector<CatalogueRuleset>& catalogue,
                         const FirewallState& state);
/// Replaces the rules of both chains; sets and their elements stay.
std::string ChainCommands(const std::vector<CatalogueRuleset>& catalogue,
                          const FirewallState& state);
/// Sets the policy of both chains.
std::string PolicyCommands(bool pass);
/// Replaces the whole table: chains, sets with their elements, rules.
std::string TableCommands(const std::vector<CatalogueRuleset>& catalogue,
                          const FirewallState& state);
/// "VERB element inet ostracli SET { ENTRY }" for \p id's set of the entry.
std::string ElementCommand(const char* verb, const std::string& id, const AllowedIp& entry);

/// What the kernel's table says, read from its terse JSON listing.
struct TableView {
  bool loaded = false;             ///< The table exists.
  bool inputChain = false;         ///< The input chain exists.
  bool outputChain = false;        ///< The output chain exists.
  bool pass = true;                ///< The input chain's policy is accept.
  bool bypass = false;             ///< The "firewall disabled" rule is there.
  std::set<std::string> withRules; ///< Rulesets that have rules.
};

/// What the table's chains and rules say.
TableView MakeTableView(const std::vector<LinuxNet::NftChain>& chains,
                        const std::vector<LinuxNet::NftRule>& rules);
/// The entries of the set of \p kind from its elements, in canonical text:
/// the addresses, or the prefixes of an interval set (intervals that are no
/// prefix are left out).
std::vector<AllowedIp> ElementsToAllowedIps(std::vector<LinuxNet::NftElement> elements,
                                            AllowedIpKind kind);
/// A listing without what changes when the same table is built again
/// (handles, the order of set elements), to compare two listings.
std::string NormalizeListing(const std::string& json);

} // namespace LinuxHost
