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

KernelView ParseTableListing(const std::string& json) {
  KernelView view;
  view.loaded = true;
  nlohmann::json doc = nlohmann::json::parse(json, nullptr, false);
  if (!doc.is_object() || !doc.contains("nftables") || !doc["nftables"].is_array())
    return view;
  for (const nlohmann::json& item : doc["nftables"]) {
    if (auto chain = item.find("chain"); chain != item.end() && chain->is_object()) {
      const std::string name = chain->value("name", "");
      if (name == "input") {
        view.inputChain = true;
        view.pass = chain->value("policy", "accept") == "accept";
      } else if (name == "output") {
        view.outputChain = true;
      }
    } else if (auto rule = item.find("rule"); rule != item.end() && rule->is_object()) {
      const std::string comment = rule->value("comment", "");
      const std::string chainName = rule->value("chain", "");
      if (comment == kBypassComment && chainName == "input")
        view.bypass = true;
      else if (comment.rfind("ruleset ", 0) == 0)
        view.withRules.insert(comment.substr(8));
    }
  }
  return view;
}

std::vector<AllowedIp> ParseSetElements(const std::string& json) {
  std::vector<AllowedIp> entries;
  nlohmann::json doc = nlohmann::json::parse(json, nullptr, false);
  if (!doc.is_object() || !doc.contains("nftables") || !doc["nftables"].is_array())
    return entries;
  for (const nlohmann::json& item : doc["nftables"]) {
    auto set = item.find("set");
    if (set == item.end() || !set->is_object() || !set->contains("elem"))
      continue;
    const nlohmann::json& elements = (*set)["elem"];
    if (!elements.is_array())
      continue;
    entries.reserve(elements.size());
    for (const nlohmann::json& element : elements) {
      // An element with a timeout or a comment comes wrapped in "elem".
      const nlohmann::json& value =
          element.is_object() && element.contains("elem") ? element["elem"]["val"] : element;
      std::string text;
      if (value.is_string()) {
        text = value.get<std::string>();
      } else if (value.is_object() && value.contains("prefix")) {
        const nlohmann::json& prefix = value["prefix"];
        if (prefix.contains("addr") && prefix["addr"].is_string() && prefix.contains("len") &&
            prefix["len"].is_number_integer())
          text = prefix["addr"].get<std::string>() + "/" + std::to_string(prefix["len"].get<int>());
      }
      // Ranges that are no prefix were written by someone else; the list
      // has no form for them.
      AllowedIp entry;
      if (!text.empty() && ParseAllowedIp(text, entry))
        entries.push_back(entry);
    }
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
