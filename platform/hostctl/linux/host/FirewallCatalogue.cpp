//===- linux/host/FirewallCatalogue.cpp - The ruleset catalogue ------------===//
//
// One file per ruleset, NAME.ruleset, read in the order of the file names.
// One statement a line; '#' starts a comment; words are separated by blanks:
//
//   ruleset shellAccess                 the label (required, first statement)
//   rule inbound tcp dst 2222           direction, protocol, port type, port
//   rule outbound udp src 9301-9302     or port range
//   enable-fixed no                     users cannot enable or disable it
//   allowed-ip-fixed no                 users cannot change its allowed IPs
//   enabled no                          initial state, until changed
//   allowed-all no
//   clients 0
//   allowed-ip 10.20.0.0/16             repeated, in order
//
// Anything else is refused with the file and the line.
//
//===----------------------------------------------------------------------===//
#include "Firewall.h"

#include "HostCtl/Lib.h"
#include "HostCtl/Network/Address.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <set>
#include <sstream>

#ifndef OSTRA_FIREWALL_DIR
// The catalogue directory used when the build does not define OSTRA_FIREWALL_DIR; CatalogueDir
// falls back to it when the environment variable is unset or empty.
#define OSTRA_FIREWALL_DIR "/etc/ostracli/firewall.d"
#endif

namespace LinuxHost {

using HostCtl::Lib::HostCtlException;
using HostCtl::Network::Ipv4Address;
using HostCtl::Network::Ipv4Network;
using HostCtl::Network::Ipv6Address;
using HostCtl::Network::Ipv6Network;

// A slash decides the branch: texts with one are tried only as networks and texts without one only
// as addresses. Each accepted text is rebuilt through its class, so two spellings of one address
// yield the same text and compare equal with operator==.
bool ParseAllowedIp(const std::string& text, AllowedIp& entry) {
  if (text.find('/') != std::string::npos) {
    if (Ipv4Network::IsValidNetwork(text)) {
      Ipv4Network network(text);
      entry = {
          AllowedIpKind::Ipv4Network,
          Ipv4Network::NetworkOf(network.GetNetwork(), network.GetNetmask()).GetStringAddress()};
      return true;
    }
    if (Ipv6Network::IsValidAddressAndNetmask(text)) {
      Ipv6Network network(text);
      entry = {
          AllowedIpKind::Ipv6Network,
          Ipv6Network::NetworkOf(network.GetAddress(), network.GetNetmask()).GetStringAddress()};
      return true;
    }
    // A text with a slash that is neither kind of network is refused here; it is never retried as
    // an address.
    return false;
  }
  if (Ipv4Address::IsValidAddress(text)) {
    entry = {AllowedIpKind::Ipv4Address, Ipv4Address(text).GetStringAddress()};
    return true;
  }
  if (Ipv6Address::IsValidAddress(text)) {
    entry = {AllowedIpKind::Ipv6Address, Ipv6Address(text).GetStringAddress()};
    return true;
  }
  return false;
}

namespace {} // namespace

// The entries must already be canonical (ParseAllowedIp), because equality is compared on the
// text. Entries of different kinds never conflict, so an address inside a listed network may be
// listed too.
bool Conflicts(const AllowedIp& a, const AllowedIp& b) {
  if (a == b)
    return true;
  if (a.kind != b.kind)
    return false;
  if (a.kind == AllowedIpKind::Ipv4Network) {
    Ipv4Network x(a.text), y(b.text);
    return x.Contains(y.GetNetwork()) || y.Contains(x.GetNetwork());
  }
  if (a.kind == AllowedIpKind::Ipv6Network) {
    Ipv6Network x(a.text), y(b.text);
    return x.Contains(y.GetAddress()) || y.Contains(x.GetAddress());
  }
  // Only two addresses of one family reach this line, and they were unequal above, so they do not
  // conflict.
  return false;
}

std::string CatalogueDir() {
  const char* dir = getenv("OSTRACLI_FIREWALL_DIR");
  return dir && *dir ? dir : OSTRA_FIREWALL_DIR;
}

namespace {

/// Where a statement was read, for its refusal.
struct Place {
  // A reference to the caller's string, so a Place must not outlive the file name it was built
  // from.
  const std::string& file; ///< The file.
  int line;                ///< 1-based line number.
  [[noreturn]] void Fail(const std::string& reason) const {
    throw HostCtlException("firewall catalogue " + file + ":" + std::to_string(line) + ": " +
                           reason);
  }
};

/// A label that is also a valid nftables name in every place it is used.
bool IsLabel(const std::string& id) {
  // A label is 1 to 64 characters: a letter, then letters, digits, '_' or '-'. For example,
  // "shellAccess" passes and "2ssh" fails. The unsigned char casts keep the ctype calls defined
  // for bytes above 127.
  if (id.empty() || id.size() > 64 || !isalpha(static_cast<unsigned char>(id[0])))
    return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-';
  });
}

// Only the exact, lower-case words are accepted. Fail is noreturn, so the function needs no final
// return.
bool ReadBool(const Place& at, const std::string& key, const std::string& word) {
  if (word == "yes" || word == "true")
    return true;
  if (word == "no" || word == "false")
    return false;
  at.Fail(key + ": '" + word + "' is not yes or no");
}

int32_t ReadPort(const Place& at, const std::string& text) {
  // Allowing at most five digits keeps strtol from overflowing, and the range check below then
  // refuses values such as "99999". "0" is accepted.
  if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
    at.Fail("'" + text + "' is not a port (0 to 65535)");
  long port = strtol(text.c_str(), nullptr, 10);
  if (port > 65535)
    at.Fail("'" + text + "' is not a port (0 to 65535)");
  return static_cast<int32_t>(port);
}

/// "rule DIRECTION PROTOCOL PORTTYPE PORT[-PORT]".
CatalogueRule ReadRule(const Place& at, const std::vector<std::string>& words) {
  if (words.size() != 5)
    at.Fail("a rule is: rule inbound|outbound tcp|udp dst|src PORT[-PORT]");
  CatalogueRule rule;
  if (words[1] == "inbound")
    rule.direction = 0;
  else if (words[1] == "outbound")
    rule.direction = 1;
  else
    at.Fail("unknown direction '" + words[1] + "'; expected inbound or outbound");
  if (words[2] == "tcp")
    rule.protocol = 0;
  else if (words[2] == "udp")
    rule.protocol = 1;
  else
    at.Fail("unknown protocol '" + words[2] + "'; expected tcp or udp");
  if (words[3] == "dst")
    rule.portType = 1;
  else if (words[3] == "src")
    rule.portType = 0;
  else
    at.Fail("unknown port type '" + words[3] + "'; expected dst or src");
  // The text is split at the first dash. "9301-9302" gives 9301 to 9302, and "80" gives 80 to 80.
  // "-80" fails on its empty first part, and "1-2-3" fails because "2-3" is not all digits.
  const std::string& ports = words[4];
  std::size_t dash = ports.find('-');
  rule.portBegin = ReadPort(at, ports.substr(0, dash));
  rule.portEnd = dash == std::string::npos ? rule.portBegin : ReadPort(at, ports.substr(dash + 1));
  // Equal ends make a single-port rule and are allowed.
  if (rule.portEnd < rule.portBegin)
    at.Fail("the port range " + ports + " ends before it begins");
  return rule;
}

} // namespace

CatalogueRuleset ParseRulesetFile(const std::string& file, const std::string& text) {
  CatalogueRuleset ruleset;
  ruleset.file = file;
  // Keys that may appear at most once. 'rule' and 'allowed-ip' repeat and are never recorded.
  std::set<std::string> seen;
  std::istringstream lines(text);
  int number = 0;
  for (std::string line; std::getline(lines, line);) {
    ++number;
    Place at{file, number};
    // The comment is cut before splitting; when there is no '#', npos keeps the whole line.
    line = line.substr(0, line.find('#'));
    std::istringstream split(line);
    std::vector<std::string> words;
    for (std::string word; split >> word;)
      words.push_back(word);
    // Blank and comment-only lines are skipped but still counted, so reported line numbers match
    // the file.
    if (words.empty())
      continue;
    const std::string& key = words[0];
    // The id is set only after a valid 'ruleset' statement, so every statement before it is
    // refused.
    if (ruleset.id.empty() && key != "ruleset")
      at.Fail("the first statement must be 'ruleset NAME'");
    // Duplicates are caught before dispatch, so a second 'ruleset' is refused as given twice
    // instead of replacing the label.
    if (key != "rule" && key != "allowed-ip" && !seen.insert(key).second)
      at.Fail("'" + key + "' is given twice");
    if (key == "rule") {
      ruleset.rules.push_back(ReadRule(at, words));
      continue;
    }
    // Every statement other than 'rule' takes exactly one value, so value below is never empty.
    if (words.size() != 2)
      at.Fail("'" + key + "' takes one value");
    const std::string& value = words[1];
    if (key == "ruleset") {
      if (!IsLabel(value))
        at.Fail("'" + value +
                "' is not a ruleset label (a letter, then letters, digits, '_' or '-'; at most "
                "64)");
      ruleset.id = value;
      ruleset.line = number;
    } else if (key == "enable-fixed") {
      ruleset.enableFixed = ReadBool(at, key, value);
    } else if (key == "allowed-ip-fixed") {
      ruleset.allowedIpFixed = ReadBool(at, key, value);
    } else if (key == "enabled") {
      ruleset.enabled = ReadBool(at, key, value);
    } else if (key == "allowed-all") {
      ruleset.allowedAll = ReadBool(at, key, value);
    } else if (key == "clients") {
      // Up to six digits keeps the count within 999999, and the all-digits check excludes signs.
      if (value.size() > 6 || value.find_first_not_of("0123456789") != std::string::npos)
        at.Fail("clients: '" + value + "' is not a count (0 to 999999)");
      ruleset.clients = strtol(value.c_str(), nullptr, 10);
    } else if (key == "allowed-ip") {
      AllowedIp entry;
      if (!ParseAllowedIp(value, entry))
        at.Fail("'" + value + "' is not an IPv4 or IPv6 address or network");
      // Each entry is checked against all earlier ones, so the initial list stays free of
      // duplicates and overlapping networks in file order.
      for (const AllowedIp& other : ruleset.allowedIps)
        if (Conflicts(entry, other))
          at.Fail(entry == other ? entry.text + " is listed twice"
                                 : entry.text + " overlaps " + other.text);
      ruleset.allowedIps.push_back(entry);
    } else {
      at.Fail("unknown statement '" + key + "'");
    }
  }
  if (ruleset.id.empty())
    throw HostCtlException("firewall catalogue " + file + ": no 'ruleset NAME' statement");
  // This rule needs the whole file, since 'clients' and 'enabled' may come in either order.
  if (ruleset.clients > 0 && !ruleset.enabled)
    throw HostCtlException("firewall catalogue " + file +
                           ": a ruleset with clients is enabled ('enabled yes')");
  return ruleset;
}

std::vector<CatalogueRuleset> ReadCatalogue(const std::string& dir) {
  DIR* d = opendir(dir.c_str());
  if (!d)
    throw HostCtlException("the firewall catalogue " + dir + " cannot be read: " + strerror(errno));
  std::vector<std::string> names;
  while (dirent* entry = readdir(d)) {
    std::string name = entry->d_name;
    const std::string suffix = ".ruleset";
    // Only names longer than the suffix, ending in ".ruleset" and not starting with '.' are taken.
    // A file named just ".ruleset" and hidden files are skipped.
    if (name.size() > suffix.size() && name[0] != '.' &&
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
      names.push_back(name);
  }
  closedir(d);
  // Sorting by byte order makes the catalogue order independent of the order in which readdir
  // returns entries.
  std::sort(names.begin(), names.end());
  std::vector<CatalogueRuleset> rulesets;
  for (const std::string& name : names) {
    const std::string path = dir + "/" + name;
    std::ifstream in(path);
    if (!in)
      throw HostCtlException("the firewall catalogue file " + path +
                             " cannot be read: " + strerror(errno));
    std::ostringstream text;
    text << in.rdbuf();
    // The full path is passed as the file name, so messages name the exact file.
    CatalogueRuleset ruleset = ParseRulesetFile(path, text.str());
    // A repeated label aborts the whole read. The message gives the later file's 'ruleset' line
    // and names the earlier file.
    for (const CatalogueRuleset& other : rulesets)
      if (other.id == ruleset.id)
        throw HostCtlException("firewall catalogue " + path + ":" + std::to_string(ruleset.line) +
                               ": the ruleset " + ruleset.id + " is defined in " + other.file +
                               " already");
    rulesets.push_back(std::move(ruleset));
  }
  return rulesets;
}

} // namespace LinuxHost
