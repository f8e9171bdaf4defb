//===- linux/host/FirewallState.cpp - What nftables cannot hold ------------===//
//
// One text file, one record a line, fields separated by tabs:
//
//   firewall   ENABLED  PASS                (0 or 1 each)
//   ruleset    ID  ENABLED  ALLOWED-ALL  CLIENTS
//   allowed    ID  TEXT                     (after its ruleset, in order)
//   +          ID  TEXT                     (appended: added to ID's list)
//   -          ID  TEXT                     (appended: removed from it)
//
// Lines starting with '#' are comments; a record that cannot be read is
// skipped, so a damaged line costs that line only. A change of one allowed-IP
// list appends its record (one write, one fdatasync) instead of rewriting a
// file of many thousand entries; the appended records are applied in order
// when the file is read, and folded in when the file is next written whole
// (any other change, or once they grow to a quarter of its entries). Files
// written before records were appended hold none and read as they always
// did. Writes run under the directory's lock (LinuxNet::EditTextFile); a
// whole file replaces the old one atomically.
//
//===----------------------------------------------------------------------===//
#include "Firewall.h"

#include "Host.h"
#include "LinuxNet/Files.h"

#include <algorithm>
#include <arpa/inet.h>
#include <array>
#include <cctype>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string_view>
#include <unordered_map>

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

/// Whether \p text is an IPv4 address as inet_ntop writes it (four decimal
/// numbers to 255 without leading zeros); \p bytes gets its bytes.
bool CanonicalIpv4(std::string_view text, unsigned char* bytes) {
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

/// Reads an entry the store wrote: canonical text only (what inet_ntop
/// writes back, networks without host bits), so that nothing else reaches a
/// command; cheaper than ParseAllowedIp for the lists of many thousands.
bool ReadEntry(std::string_view text, AllowedIp& entry) {
  const std::size_t slash = text.find('/');
  const std::string_view address = text.substr(0, slash);
  const bool v6 = address.find(':') != std::string_view::npos;
  unsigned char bytes[16];
  if (v6) {
    const std::string copy(address);
    char back[INET6_ADDRSTRLEN];
    if (inet_pton(AF_INET6, copy.c_str(), bytes) != 1 ||
        !inet_ntop(AF_INET6, bytes, back, sizeof back) || copy != back)
      return false;
  } else if (!CanonicalIpv4(address, bytes)) {
    return false;
  }
  if (slash == std::string_view::npos) {
    entry.kind = v6 ? AllowedIpKind::Ipv6Address : AllowedIpKind::Ipv4Address;
    entry.text.assign(text);
    return true;
  }
  const std::string_view length = text.substr(slash + 1);
  const int bits = v6 ? 128 : 32;
  if (length.empty() || length.size() > 3 ||
      length.find_first_not_of("0123456789") != std::string_view::npos ||
      (length.size() > 1 && length[0] == '0'))
    return false;
  int prefix = 0;
  for (char c : length)
    prefix = prefix * 10 + (c - '0');
  if (prefix > bits)
    return false;
  for (int bit = prefix; bit < bits; ++bit)
    if (bytes[bit / 8] & (0x80 >> (bit % 8)))
      return false;
  entry.kind = v6 ? AllowedIpKind::Ipv6Network : AllowedIpKind::Ipv4Network;
  entry.text.assign(text);
  return true;
}

/// The records appended to one ruleset's list, applied once the file is
/// read: the list is walked once, and only the entries the records name are
/// looked up, so a long list costs no index of its own.
struct Appended {
  std::vector<ListChange> changes; ///< In the file's order.

  void ApplyTo(std::vector<AllowedIp>& list) const {
    constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
    std::unordered_map<std::string_view, std::size_t> at;
    at.reserve(changes.size());
    for (const ListChange& change : changes)
      at.emplace(change.entry.text, kNone);
    for (std::size_t i = 0; i < list.size(); ++i) {
      auto it = at.find(list[i].text);
      if (it != at.end() && it->second == kNone)
        it->second = i;
    }
    bool removed = false;
    for (const ListChange& change : changes) {
      std::size_t& place = at[change.entry.text];
      if (change.add && place == kNone) {
        place = list.size();
        list.push_back(change.entry);
      } else if (!change.add && place != kNone) {
        list[place].text.clear(); // Dropped below.
        place = kNone;
        removed = true;
      }
    }
    if (removed)
      list.erase(std::remove_if(list.begin(), list.end(),
                                [](const AllowedIp& entry) { return entry.text.empty(); }),
                 list.end());
  }
};

/// An entry's kind from its text alone, for texts that are not checked.
AllowedIpKind KindOf(std::string_view text) {
  const bool v6 = text.find(':') != std::string_view::npos;
  const bool network = text.find('/') != std::string_view::npos;
  return v6 ? (network ? AllowedIpKind::Ipv6Network : AllowedIpKind::Ipv6Address)
            : (network ? AllowedIpKind::Ipv4Network : AllowedIpKind::Ipv4Address);
}

/// Whether the entry of \p text is read when only those that may conflict
/// with \p near are: the same entry, and for a network the networks of its
/// family (Conflicts).
bool MayConflict(std::string_view text, const AllowedIp* near) {
  if (!near || text == near->text)
    return true;
  if (near->kind == AllowedIpKind::Ipv4Address || near->kind == AllowedIpKind::Ipv6Address)
    return false;
  const bool v6 = text.find(':') != std::string_view::npos;
  const bool network = text.find('/') != std::string_view::npos;
  return network && (near->kind == (v6 ? AllowedIpKind::Ipv6Network : AllowedIpKind::Ipv4Network));
}

/// Applies \p change to \p list as a record read from the file would.
void ApplyChange(std::vector<AllowedIp>& list, const ListChange& change) {
  auto at = std::find(list.begin(), list.end(), change.entry);
  if (!change.add && at != list.end())
    list.erase(at);
  else if (change.add && at == list.end())
    list.push_back(change.entry);
}

} // namespace

FirewallState FirewallStore::Parse(const std::string& text, bool addresses) {
  return ParseText(text, addresses, nullptr, nullptr, nullptr, true);
}

FirewallState FirewallStore::ParseText(const std::string& text, bool addresses,
                                       const std::string* only, const AllowedIp* near,
                                       Extent* extent, bool checked) {
  FirewallState state;
  std::string_view rest = text;
  std::array<std::string_view, 5> f;
  AllowedIp entry;
  // By the place of their ruleset in the state: the records appended to
  // each list.
  std::vector<Appended> appended;
  // Reads an entry: checked, or taken as it is.
  auto read = [&](std::string_view field) {
    if (checked)
      return ReadEntry(field, entry);
    entry.kind = KindOf(field);
    entry.text.assign(field);
    return true;
  };
  while (!rest.empty()) {
    std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    // A last line without its newline is an append that did not finish (a
    // file written whole always ends with one): it may be cut short
    // anywhere, even inside an address, so it is not read.
    if (end == std::string_view::npos && (line[0] == '+' || line[0] == '-'))
      break;
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    if (line.empty() || line[0] == '#')
      continue;
    if (line[0] == 'a' || line[0] == '+' || line[0] == '-') {
      if (extent)
        ++(line[0] == 'a' ? extent->base : extent->appended);
      if (!addresses)
        continue;
      // The entries of other rulesets, or that a change of one entry needs
      // not see, are passed over before the line is split: the lists may be
      // many thousand lines long.
      if (only) {
        const std::size_t id = line[0] == 'a' ? 8 : 2;
        if (line.size() <= id + only->size() || line[id + only->size()] != '\t' ||
            line.compare(id, only->size(), *only) != 0 ||
            !MayConflict(line.substr(id + only->size() + 1), near))
          continue;
      }
    }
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
      appended.emplace_back();
    } else if (f[0] == "allowed" && n == 3 && !state.rulesets.empty() &&
               state.rulesets.back().id == f[1]) {
      if ((!only || *only == f[1]) && MayConflict(f[2], near) && read(f[2]))
        state.rulesets.back().allowedIps.push_back(entry);
    } else if ((f[0] == "+" || f[0] == "-") && n == 3 && (!only || *only == f[1]) &&
               MayConflict(f[2], near)) {
      // An appended change of the list of a ruleset recorded before it.
      std::size_t r = state.rulesets.size();
      while (r > 0 && state.rulesets[r - 1].id != f[1])
        --r;
      if (r == 0)
        continue;
      if (f[0] == "-")
        appended[r - 1].changes.push_back({false, {KindOf(f[2]), std::string(f[2])}});
      else if (read(f[2]))
        appended[r - 1].changes.push_back({true, entry});
    }
  }
  for (std::size_t r = 0; r < appended.size(); ++r)
    if (!appended[r].changes.empty())
      appended[r].ApplyTo(state.rulesets[r].allowedIps);
  return state;
}

FirewallState FirewallStore::ParseOne(const std::string& text, const std::string& id,
                                      Extent* extent, const AllowedIp* near) {
  return ParseText(text, true, &id, near, extent, true);
}

std::optional<std::vector<AllowedIp>> FirewallStore::ListOrder(const std::string& id) const {
  FirewallState state = ParseText(Kernel([&] { return LinuxNet::ReadTextFile(path_); }), true, &id,
                                  nullptr, nullptr, false);
  for (RulesetState& ruleset : state.rulesets)
    if (ruleset.id == id)
      return std::move(ruleset.allowedIps);
  return std::nullopt;
}

std::string FirewallStore::Record(const std::string& id, const ListChange& change) {
  return std::string(change.add ? "+" : "-") + "\t" + id + "\t" + change.entry.text + "\n";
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

FirewallState FirewallStore::ReadOne(const std::string& id, const AllowedIp* near) const {
  return ParseOne(Kernel([&] { return LinuxNet::ReadTextFile(path_); }), id, nullptr, near);
}

bool FirewallStore::AppendFits(const Extent& extent) {
  // Appended records cost every read of the file; rewritten whole once they
  // are a quarter of its entries, the file stays within 1.25 times its
  // size, and a change writes a few records' worth on average.
  return extent.appended < kAppendedMin + extent.base / 4;
}

void FirewallStore::UpdateList(
    const std::string& id, const AllowedIp* near,
    const std::function<std::optional<ListChange>(FirewallState&)>& edit) const {
  Kernel([&] {
    LinuxNet::EditTextFile(path_, [&](const std::string& text) {
      Extent extent;
      FirewallState state = ParseOne(text, id, &extent, near);
      auto saved = [&](const FirewallState& s) -> const RulesetState* {
        for (const RulesetState& ruleset : s.rulesets)
          if (ruleset.id == id)
            return &ruleset;
        return nullptr;
      };
      const bool recorded = saved(state) != nullptr;
      const std::optional<ListChange> change = edit(state);
      if (recorded && !change)
        return LinuxNet::FileEdit{};
      if (recorded && AppendFits(extent))
        return LinuxNet::FileEdit{LinuxNet::FileEdit::Append, Record(id, *change)};
      // Time to fold the appended records in, or the ruleset's first
      // record: the file is written whole, with every list read now. The
      // edited list is whole only when it came from the catalogue.
      const RulesetState* edited = saved(state);
      if (!edited)
        return LinuxNet::FileEdit{};
      FirewallState whole = Parse(text);
      if (!recorded || !near) {
        whole.Set(*edited);
      } else {
        for (RulesetState& ruleset : whole.rulesets)
          if (ruleset.id == id)
            ApplyChange(ruleset.allowedIps, *change);
      }
      return LinuxNet::FileEdit{LinuxNet::FileEdit::Replace, Format(whole)};
    });
  });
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
