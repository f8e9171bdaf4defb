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
#include <cstdlib>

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

std::string FirewallStateDir(const std::string& netns) {
  const char* base = getenv("OSTRACLI_STATE_DIR");
  std::string dir = base && *base ? base : "/var/lib/ostracli";
  return dir + "/" + (netns.empty() ? "host" : "netns-" + netns);
}

namespace {

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    std::size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab == std::string::npos ? tab : tab - start));
    if (tab == std::string::npos)
      return fields;
    start = tab + 1;
  }
}

bool Flag(const std::string& field) {
  return field == "1";
}

/// Reads an entry the store wrote: canonical text only (what inet_ntop
/// writes back, networks without host bits), so that nothing else reaches a
/// command; cheaper than ParseAllowedIp for the lists of many thousands.
bool ReadEntry(const std::string& text, AllowedIp& entry) {
  const std::size_t slash = text.find('/');
  const std::string address = text.substr(0, slash);
  const bool v6 = address.find(':') != std::string::npos;
  unsigned char bytes[16];
  char back[INET6_ADDRSTRLEN];
  if (inet_pton(v6 ? AF_INET6 : AF_INET, address.c_str(), bytes) != 1 ||
      !inet_ntop(v6 ? AF_INET6 : AF_INET, bytes, back, sizeof back) || address != back)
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

FirewallState FirewallStore::Parse(const std::string& text) {
  FirewallState state;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos)
      end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    if (line.empty() || line[0] == '#')
      continue;
    std::vector<std::string> f = Fields(line);
    if (f[0] == "firewall" && f.size() == 3) {
      state.enabled = Flag(f[1]);
      state.defaultPass = Flag(f[2]);
    } else if (f[0] == "ruleset" && f.size() == 5 && !f[1].empty()) {
      state.rulesets.push_back(
          {f[1], Flag(f[2]), Flag(f[3]), strtoll(f[4].c_str(), nullptr, 10), {}});
    } else if (f[0] == "allowed" && f.size() == 3 && !state.rulesets.empty() &&
               state.rulesets.back().id == f[1]) {
      AllowedIp entry;
      if (ReadEntry(f[2], entry))
        state.rulesets.back().allowedIps.push_back(entry);
    }
  }
  return state;
}

std::string FirewallStore::Format(const FirewallState& state) {
  std::string text = "# Kept by ostracli: the firewall state that nftables cannot hold.\n";
  text += std::string("firewall\t") + (state.enabled ? "1" : "0") + "\t" +
          (state.defaultPass ? "1" : "0") + "\n";
  for (const RulesetState& ruleset : state.rulesets) {
    text += "ruleset\t" + ruleset.id + "\t" + (ruleset.enabled ? "1" : "0") + "\t" +
            (ruleset.allowedAll ? "1" : "0") + "\t" + std::to_string(ruleset.clients) + "\n";
    for (const AllowedIp& entry : ruleset.allowedIps)
      text += "allowed\t" + ruleset.id + "\t" + entry.text + "\n";
  }
  return text;
}

FirewallState FirewallStore::Read() const {
  return Parse(Kernel([&] { return LinuxNet::ReadTextFile(path_); }));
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
