//===- linux/host/FirewallRules.cpp - The table built from the state -------===//
//
// The nftables commands that build `table inet ostracli` from the catalogue
// and the state, and the reading of that table back from the kernel. Every
// name in a command is a catalogue label (checked when the catalogue is read)
// or fixed here, and every address is an AllowedIp's canonical text, so no
// text from elsewhere reaches the command language.
//
//===----------------------------------------------------------------------===//
#include "FirewallTable.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <arpa/inet.h>

namespace LinuxHost {

namespace {

const char* const kSuffixes[] = {"a4", "n4", "a6", "n6"};
const char* const kSetTypes[] = {"type ipv4_addr;", "type ipv4_addr; flags interval;",
                                 "type ipv6_addr;", "type ipv6_addr; flags interval;"};

std::string Ports(const CatalogueRule& rule) {
  return rule.portBegin == rule.portEnd
             ? std::to_string(rule.portBegin)
             : std::to_string(rule.portBegin) + "-" + std::to_string(rule.portEnd);
}

/// The rules of one enabled ruleset, as "add rule" commands.
void AddRulesetRules(std::string& out, const CatalogueRuleset& ruleset, const RulesetState& state) {
  const std::string comment = " accept comment \"" + RuleComment(ruleset.id) + "\"\n";
  for (const CatalogueRule& rule : ruleset.rules) {
    const bool inbound = rule.direction == 0;
    const std::string chain =
        std::string("add rule ") + kTable + (inbound ? " input " : " output ");
    const std::string port = std::string(rule.protocol == 0 ? "tcp " : "udp ") +
                             (rule.portType == 1 ? "dport " : "sport ") + Ports(rule);
    if (state.allowedAll) {
      out += chain + port + comment;
      continue;
    }
    // The remote end: the source of what comes in, the destination of what
    // goes out.
    const char* remote = inbound ? "saddr @" : "daddr @";
    for (int kind = 0; kind < 4; ++kind)
      out += chain + (kind < 2 ? "ip " : "ip6 ") + remote +
             SetName(ruleset.id, static_cast<AllowedIpKind>(kind)) + " " + port + comment;
  }
}

const char* const kAlways[] = {
    // Loopback, the replies of connections already accepted, and IPv6
    // neighbour discovery, without which no IPv6 address is reachable.
    "%s ct state established,related accept\n",
    "%s icmpv6 type { nd-neighbor-solicit, nd-neighbor-advert, nd-router-solicit, "
    "nd-router-advert } accept\n",
};

} // namespace

std::string SetName(const std::string& id, AllowedIpKind kind) {
  return id + "_" + kSuffixes[static_cast<int>(kind)];
}

std::string RuleComment(const std::string& id) {
  return "ruleset " + id;
}

std::string SetCommands(const std::vector<CatalogueRuleset>& catalogue) {
  std::string out;
  for (const CatalogueRuleset& ruleset : catalogue)
    for (int kind = 0; kind < 4; ++kind)
      out += std::string("add set ") + kTable + " " +
             SetName(ruleset.id, static_cast<AllowedIpKind>(kind)) + " { " + kSetTypes[kind] +
             " }\n";
  return out;
}

std::string RuleCommands(const std::vector<CatalogueRuleset>& catalogue,
                         const FirewallState& state) {
  std::string out;
  for (const char* chain : {"input", "output"}) {
    const std::string head = std::string("add rule ") + kTable + " " + chain;
    out += head + (chain[0] == 'i' ? " iifname \"lo\" accept\n" : " oifname \"lo\" accept\n");
    for (const char* always : kAlways) {
      std::string line = always;
      line.replace(line.find("%s"), 2, head);
      out += line;
    }
    if (!state.enabled)
      out += head + " accept comment \"" + kBypassComment + "\"\n";
  }
  for (const CatalogueRuleset& ruleset : catalogue) {
    RulesetState rs = state.Of(ruleset);
    if (rs.enabled)
      AddRulesetRules(out, ruleset, rs);
  }
  return out;
}

std::string ChainCommands(const std::vector<CatalogueRuleset>& catalogue,
                          const FirewallState& state) {
  // The sets are declared again (a no-op for those that exist), so that a
  // ruleset added to the catalogue since the table was built has them.
  std::string out = SetCommands(catalogue);
  for (const char* chain : {"input", "output"})
    out += std::string("flush chain ") + kTable + " " + chain + "\n";
  return out + RuleCommands(catalogue, state);
}

std::string PolicyCommands(bool pass) {
  std::string out;
  for (const char* chain : {"input", "output"})
    out += std::string("chain ") + kTable + " " + chain + " { policy " +
           (pass ? "accept" : "drop") + "; }\n";
  return out;
}

std::string TableCommands(const std::vector<CatalogueRuleset>& catalogue,
                          const FirewallState& state) {
  // Declaring the table first makes the delete valid when it is missing;
  // the batch replaces it whole.
  std::string out =
      std::string("table ") + kTable + "\ndelete table " + kTable + "\nadd table " + kTable + "\n";
  const char* policy = state.defaultPass ? "accept" : "drop";
  for (const char* chain : {"input", "output"})
    out += std::string("add chain ") + kTable + " " + chain + " { type filter hook " + chain +
           " priority filter; policy " + policy + "; }\n";
  out += SetCommands(catalogue);
  for (const CatalogueRuleset& ruleset : catalogue) {
    RulesetState rs = state.Of(ruleset);
    for (int kind = 0; kind < 4; ++kind) {
      std::string elements;
      for (const AllowedIp& entry : rs.allowedIps)
        if (static_cast<int>(entry.kind) == kind)
          elements += (elements.empty() ? "" : ", ") + entry.text;
      if (!elements.empty())
        out += std::string("add element ") + kTable + " " +
               SetName(ruleset.id, static_cast<AllowedIpKind>(kind)) + " { " + elements + " }\n";
    }
  }
  return out + RuleCommands(catalogue, state);
}

std::string ElementCommand(const char* verb, const std::string& id, const AllowedIp& entry) {
  return std::string(verb) + " element " + kTable + " " + SetName(id, entry.kind) + " { " +
         entry.text + " }";
}

TableView MakeTableView(const std::vector<LinuxNet::NftChain>& chains,
                        const std::vector<LinuxNet::NftRule>& rules) {
  TableView view;
  view.loaded = true;
  for (const LinuxNet::NftChain& chain : chains) {
    if (chain.name == "input") {
      view.inputChain = true;
      view.pass = chain.accept;
    } else if (chain.name == "output") {
      view.outputChain = true;
    }
  }
  for (const LinuxNet::NftRule& rule : rules) {
    if (rule.comment == kBypassComment && rule.chain == "input")
      view.bypass = true;
    else if (rule.comment.rfind("ruleset ", 0) == 0)
      view.withRules.insert(rule.comment.substr(8));
  }
  return view;
}

namespace {

std::string KeyText(const std::vector<uint8_t>& key) {
  char text[INET6_ADDRSTRLEN] = "";
  if (key.size() != 4) {
    inet_ntop(AF_INET6, key.data(), text, sizeof text);
    return text;
  }
  // Written by hand, as inet_ntop writes it: a set of many thousand
  // addresses is listed, and inet_ntop's sprintf was most of that.
  char* end = text;
  for (std::size_t i = 0; i < 4; ++i) {
    const unsigned byte = key[i];
    if (i > 0)
      *end++ = '.';
    if (byte >= 100)
      *end++ = static_cast<char>('0' + byte / 100);
    if (byte >= 10)
      *end++ = static_cast<char>('0' + byte / 10 % 10);
    *end++ = static_cast<char>('0' + byte % 10);
  }
  return std::string(text, end);
}

/// \p key plus one at the last bit of a \p length-bit prefix; false when
/// that carries out of the key.
bool NextPrefix(std::vector<uint8_t>& key, int length) {
  int bit = length - 1;
  int carry = 1 << (7 - bit % 8);
  for (int i = bit / 8; i >= 0 && carry; --i) {
    int sum = key[i] + carry;
    key[i] = static_cast<uint8_t>(sum);
    carry = sum >> 8;
  }
  return carry == 0;
}

bool HostBitsClear(const std::vector<uint8_t>& key, int length) {
  for (std::size_t bit = static_cast<std::size_t>(length); bit < key.size() * 8; ++bit)
    if (key[bit / 8] & (0x80 >> (bit % 8)))
      return false;
  return true;
}

/// The prefix whose addresses are [first, end) (end empty: to the last
/// address), or "" when the interval is no prefix.
std::string IntervalPrefix(const std::vector<uint8_t>& first, const std::vector<uint8_t>* end) {
  const int bits = static_cast<int>(first.size() * 8);
  for (int length = 0; length <= bits; ++length) {
    if (!HostBitsClear(first, length))
      continue;
    std::vector<uint8_t> next = first;
    bool inside = length > 0 ? NextPrefix(next, length) : false;
    if (end ? (inside && next == *end) : !inside)
      return KeyText(first) + "/" + std::to_string(length);
  }
  return "";
}

} // namespace

std::vector<AllowedIp> ElementsToAllowedIps(std::vector<LinuxNet::NftElement> elements,
                                            AllowedIpKind kind) {
  std::vector<AllowedIp> entries;
  entries.reserve(elements.size());
  const std::size_t size =
      kind == AllowedIpKind::Ipv4Address || kind == AllowedIpKind::Ipv4Network ? 4 : 16;
  auto keep = [&](std::string text) {
    // Ranges that are no prefix were written by someone else; the list has
    // no form for them.
    if (!text.empty())
      entries.push_back({kind, std::move(text)});
  };
  elements.erase(
      std::remove_if(elements.begin(), elements.end(),
                     [&](const LinuxNet::NftElement& e) { return e.key.size() != size; }),
      elements.end());
  if (kind == AllowedIpKind::Ipv4Address || kind == AllowedIpKind::Ipv6Address) {
    for (const LinuxNet::NftElement& element : elements)
      keep(KeyText(element.key));
    return entries;
  }
  // An interval's first key, then the key after its last one (flagged),
  // whatever order the kernel dumps them in.
  std::sort(elements.begin(), elements.end(),
            [](const LinuxNet::NftElement& a, const LinuxNet::NftElement& b) {
              return a.key != b.key ? a.key < b.key : a.intervalEnd && !b.intervalEnd;
            });
  for (std::size_t i = 0; i < elements.size(); ++i) {
    if (elements[i].intervalEnd)
      continue;
    const bool closed = i + 1 < elements.size() && elements[i + 1].intervalEnd;
    keep(IntervalPrefix(elements[i].key, closed ? &elements[i + 1].key : nullptr));
  }
  return entries;
}

std::string NormalizeListing(const std::string& json) {
  nlohmann::json doc = nlohmann::json::parse(json, nullptr, false);
  if (!doc.is_object() || !doc.contains("nftables") || !doc["nftables"].is_array())
    return json;
  nlohmann::json items = nlohmann::json::array();
  for (nlohmann::json item : doc["nftables"]) {
    if (item.contains("metainfo"))
      continue;
    for (auto& [kind, object] : item.items()) {
      if (!object.is_object())
        continue;
      object.erase("handle");
      if (object.contains("elem") && object["elem"].is_array()) {
        std::vector<std::string> texts;
        for (const nlohmann::json& element : object["elem"])
          texts.push_back(element.dump());
        std::sort(texts.begin(), texts.end());
        object["elem"] = texts;
      }
    }
    items.push_back(item);
  }
  return items.dump();
}

} // namespace LinuxHost
