//===- linux/host/FirewallState.cpp - What nftables cannot hold ------------===//
//
// One text file, one record a line, fields separated by tabs:
//
//   firewall   ENABLED  PASS                (0 or 1 each)
//   ruleset    ID  ENABLED  ALLOWED-ALL  CLIENTS
//   allowed    ID  TEXT                     (after its ruleset, in order)
//
// Lines starting with '#' are comments; a record that cannot be read is
// skipped, so a damaged line costs that line only. The file is rewritten
// atomically under its directory's lock (LinuxNet::UpdateTextFile).
//
//===----------------------------------------------------------------------===//
#include "Firewall.h"

#include "Host.h"
#include "LinuxNet/Files.h"

#include <arpa/inet.h>
#include <array>
#include <cctype>
#include <cstdlib>
#include <string_view>

namespace LinuxHost {

RulesetState FirewallState::Of(const CatalogueRuleset& ruleset) const {
  for (const RulesetState& state : rulesets)
    if (state.id == ruleset.id)
      return state;
  return {ruleset.id, ruleset.enabled, ruleset.allowedAll, ruleset.clients, ruleset.allowedIps};
}

void FirewallState::Set(const RulesetState& state) {
  for (RulesetState& saved : rulesets)
    if (saved.id == state.id) {
      saved = state;
      return;
    }
  rulesets.push_back(state);
}

RulesetState& FirewallState::Edit(const CatalogueRuleset& ruleset) {
  for (RulesetState& saved : rulesets)
    if (saved.id == ruleset.id)
      return saved;
  rulesets.push_back(Of(ruleset));
  return rulesets.back();
}

std::string FirewallStateFile(const std::string& root, const std::string& namespaceDir) {
  return (namespaceDir.empty() ? root + "/host" : namespaceDir) + "/firewall";
}

namespace {

/// The tab-separated fields of \p line; at most \p N, the count in \p n.
template <std::size_t N>
std::size_t Fields(std::string_view line, std::array<std::string_view, N>& fields) {
  std::size_t n = 0;
  for (;;) {
    std::size_t tab = line.find('\t');
    if (n == N)
      return N + 1; // More fields than any record has.
    fields[n++] = line.substr(0, tab);
    if (tab == std::string_view::npos)
      return n;
    line.remove_prefix(tab + 1);
  }
}

bool Flag(std::string_view field) {
  return field == "1";
}

/// Reads an entry the store wrote: canonical text only (what inet_ntop
/// writes back, networks without host bits), so that nothing else reaches a
/// command; cheaper than ParseAllowedIp for the lists of many thousands.
/// Whether \p text is an IPv4 address as inet_ntop writes it (four decimal
/// numbers to 255 without leading zeros); \p bytes gets its bytes.
bool CanonicalIpv4(const std::string& text, unsigned char* bytes) {
  std::size_t at = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0 && (at >= text.size() || text[at++] != '.'))
      return false;
    std::size_t digits = 0;
    unsigned value = 0;
    while (at < text.size() && isdigit(static_cast<unsigned char>(text[at])) && digits < 4) {
      value = value * 10 + static_cast<unsigned>(text[at++] - '0');
      ++digits;
    }
    if (digits == 0 || digits > 3 || value > 255 || (digits > 1 && text[at - digits] == '0'))
      return false;
    bytes[part] = static_cast<unsigned char>(value);
  }
  return at == text.size();
}

bool ReadEntry(const std::string& text, AllowedIp& entry) {
  const std::size_t slash = text.find('/');
  const std::string address = slash == std::string::npos ? text : text.substr(0, slash);
  const bool v6 = address.find(':') != std::string::npos;
  unsigned char bytes[16];
  char back[INET6_ADDRSTRLEN];
  if (v6 ? inet_pton(AF_INET6, address.c_str(), bytes) != 1 ||
               !inet_ntop(AF_INET6, bytes, back, sizeof back) || address != back
         : !CanonicalIpv4(address, bytes))
    return false;
  if (slash == std::string::npos) {
    entry = {v6 ? AllowedIpKind::Ipv6Address : AllowedIpKind::Ipv4Address, text};
    return true;
  }
  const std::string length = text.substr(slash + 1);
  const int bits = v6 ? 128 : 32;
  if (length.empty() || length.size() > 3 ||
      length.find_first_not_of("0123456789") != std::string::npos ||
      (length.size() > 1 && length[0] == '0'))
    return false;
  const int prefix = atoi(length.c_str());
  if (prefix > bits)
    return false;
  for (int bit = prefix; bit < bits; ++bit)
    if (bytes[bit / 8] & (0x80 >> (bit % 8)))
      return false;
  entry = {v6 ? AllowedIpKind::Ipv6Network : AllowedIpKind::Ipv4Network, text};
  return true;
}

} // namespace

FirewallState FirewallStore::Parse(const std::string& text, bool addresses) {
  FirewallState state;
  std::string_view rest = text;
  std::array<std::string_view, 5> f;
  AllowedIp entry;
  while (!rest.empty()) {
    std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    if (line.empty() || line[0] == '#' || (!addresses && line[0] == 'a'))
      continue;
    const std::size_t n = Fields(line, f);
    if (f[0] == "firewall" && n == 3) {
      state.enabled = Flag(f[1]);
      state.defaultPass = Flag(f[2]);
    } else if (f[0] == "ruleset" && n == 5 && !f[1].empty()) {
      state.rulesets.push_back({std::string(f[1]),
                                Flag(f[2]),
                                Flag(f[3]),
                                strtoll(std::string(f[4]).c_str(), nullptr, 10),
                                {}});
    } else if (f[0] == "allowed" && n == 3 && !state.rulesets.empty() &&
               state.rulesets.back().id == f[1]) {
      if (ReadEntry(std::string(f[2]), entry))
        state.rulesets.back().allowedIps.push_back(entry);
    }
  }
  return state;
}

std::string FirewallStore::Format(const FirewallState& state) {
  std::size_t size = 128;
  for (const RulesetState& ruleset : state.rulesets)
    size += 64 + ruleset.allowedIps.size() * (ruleset.id.size() + 48);
  std::string text;
  text.reserve(size);
  text += "# Kept by ostracli: the firewall state that nftables cannot hold.\n";
  text += std::string("firewall\t") + (state.enabled ? "1" : "0") + "\t" +
          (state.defaultPass ? "1" : "0") + "\n";
  for (const RulesetState& ruleset : state.rulesets) {
    text += "ruleset\t" + ruleset.id + "\t" + (ruleset.enabled ? "1" : "0") + "\t" +
            (ruleset.allowedAll ? "1" : "0") + "\t" + std::to_string(ruleset.clients) + "\n";
    for (const AllowedIp& entry : ruleset.allowedIps) {
      text += "allowed\t";
      text += ruleset.id;
      text += '\t';
      text += entry.text;
      text += '\n';
    }
  }
  return text;
}

FirewallState FirewallStore::Read(bool addresses) const {
  return Parse(Kernel([&] { return LinuxNet::ReadTextFile(path_); }), addresses);
}

void FirewallStore::Update(const std::function<void(FirewallState&)>& edit) const {
  Kernel([&] {
    LinuxNet::UpdateTextFile(path_, [&](const std::string& text) {
      FirewallState state = Parse(text);
      edit(state);
      return Format(state);
    });
  });
}

} // namespace LinuxHost
