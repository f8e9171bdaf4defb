//===- linux/host/Services.cpp - Resolver, hosts table and IPsec -----------===//
//
// DNS servers and search domains are the netstack's resolv.conf, host
// entries its hosts file, as `ip netns exec` shows them to programs; both are
// rewritten atomically, keeping every line this tool does not manage. IPsec
// SAs and SPs are the kernel's xfrm states and policies; their names, which
// the kernel has no place for, are kept in the state file (State.h).
//
//===----------------------------------------------------------------------===//
#include "Host.h"
#include "Model.h"

#include "HostCtl/Network/IpAddress.h"
#include "HostCtl/Presence.h"
#include "LinuxNet/Files.h"
#include "LinuxNet/Xfrm.h"
#include "State.h"
#include "Steps.h"

#include <algorithm>
#include <cstdio>
#include <functional>

#ifdef OSTRA_SANITIZED
#include <sanitizer/lsan_interface.h>
#endif

namespace LinuxHost {

using namespace HostCtl::Network;
namespace Ops = HostCtl::Backend;

namespace {

/// Checks an edit of a file by making it on a copy: the file's refusal that
/// the entry is there already, or is not there, is the refusal of an
/// object's presence; \p difference tells what an entry there holds
/// otherwise ("" when it is the entry asked for).
template <typename Fn>
void CheckEdit(Fn&& fn, const std::function<std::string()>& difference = {}) {
  try {
    fn();
  } catch (const LinuxNet::Error& e) {
    if (e.Code() == EEXIST)
      HostCtl::Lib::ThrowExists(e.what(), difference ? difference() : std::string());
    if (e.Code() == ENOENT)
      HostCtl::Lib::ThrowMissing(e.what());
    throw HostCtl::Lib::HostCtlException(e.what(), e.Code(), 0);
  }
}

/// The file of netstack \p key a change writes: the host's own namespace's,
/// else that of the named namespace.
struct NetstackFiles {
  Netns& netns;          ///< The netstack.
  std::string own;       ///< Its own file (/etc/netns/NAME/resolv.conf).
  std::string inherited; ///< The file it uses while it has no own one; "" for the host's.
};

NetstackFiles FilesOf(Context& ctx, const std::string& key, bool resolv) {
  Netns& netns = NetstackOf(ctx, key);
  const LinuxNet::Namespace& ns = netns.ns;
  const std::string own = resolv ? ns.ResolvConfPath() : ns.HostsPath();
  // `ip netns exec` mounts /etc/netns/NAME/FILE over /etc/FILE when it is
  // there; a namespace without one uses the machine's.
  return {netns, own, ns.IsOwn() ? std::string() : resolv ? "/etc/resolv.conf" : "/etc/hosts"};
}

/// The file the netstack uses now.
std::string InUse(const NetstackFiles& files) {
  if (files.inherited.empty() || files.netns.kernel->FileExists(files.own))
    return files.own;
  return files.inherited;
}

class Dns final : public Ops::Dns {
public:
  Dns(Context& ctx, const std::string& netstack)
      : ctx_(ctx), files_(FilesOf(ctx, netstack, true)) {}

  void Refresh() override {}
  void AddUserNameServer(const IpAddress& address) override {
    Edit("add the DNS server " + address.GetStringAddress(),
         [&](LinuxNet::ResolvConf& conf) { conf.AddNameserver(address.GetStringAddress()); });
  }
  void RemoveNameServer(const IpAddress& address) override {
    Edit("remove the DNS server " + address.GetStringAddress(),
         [&](LinuxNet::ResolvConf& conf) { conf.RemoveNameserver(address.GetStringAddress()); });
  }
  void RemoveNameServers() override {
    Edit("remove every DNS server",
         [](LinuxNet::ResolvConf& conf) { conf.RemoveAllNameservers(); });
  }
  std::vector<std::string> GetNameServers() override { return Load().Nameservers(); }
  void AddUserSearchDomain(const std::string& domain) override {
    Edit("add the search domain " + domain,
         [&](LinuxNet::ResolvConf& conf) { conf.AddSearchDomain(domain); });
  }
  void RemoveSearchDomain(const std::string& domain) override {
    Edit("remove the search domain " + domain,
         [&](LinuxNet::ResolvConf& conf) { conf.RemoveSearchDomain(domain); });
  }
  std::string GetSearchDomainsString() override {
    std::string text;
    for (const std::string& domain : Load().SearchDomains())
      text += (text.empty() ? "" : " ") + domain;
    return text;
  }
  /// Every change is written as it is made.
  void SaveConfig() override {}

private:
  LinuxNet::ResolvConf Load() {
    return Kernel(
        [&] { return LinuxNet::ResolvConf::Parse(files_.netns.kernel->ReadFile(InUse(files_))); });
  }
  /// Checks the edit on the file in use first, so that a refusal changes
  /// nothing, then makes it as a step.
  template <typename Fn> void Edit(const std::string& what, Fn fn) {
    LinuxNet::ResolvConf check = Load();
    CheckEdit([&] { fn(check); });
    Plan plan;
    Steps::EditFile(
        plan, *files_.netns.kernel, files_.own, what + " in " + files_.own,
        [fn](const std::string& text) {
          LinuxNet::ResolvConf conf = LinuxNet::ResolvConf::Parse(text);
          fn(conf);
          return conf.Text();
        },
        files_.inherited);
    ctx_.Run(std::move(plan));
  }
  Context& ctx_;        ///< The host.
  NetstackFiles files_; ///< The resolv.conf.
};

/// Whether \p text is a loopback address: its entries are the system's own
/// ("localhost", "ip6-localhost"), neither listed nor changed.
bool IsSystemAddress(const std::string& text) {
  auto address = LinuxNet::IpAddress::TryParse(text);
  if (!address)
    return text.rfind("127.", 0) == 0;
  const auto& b = address->bytes;
  if (address->family == LinuxNet::Family::Ipv4)
    return b[0] == 127;
  const bool mapped = std::all_of(b.begin(), b.begin() + 10, [](uint8_t x) { return x == 0; }) &&
                      b[10] == 0xff && b[11] == 0xff;
  if (mapped)
    return b[12] == 127;
  return std::all_of(b.begin(), b.begin() + 15, [](uint8_t x) { return x == 0; }) && b[15] == 1;
}

class Hosts final : public Ops::HostsTable {
public:
  explicit Hosts(Context& ctx) : ctx_(ctx), files_(FilesOf(ctx, kDefaultNetstack, false)) {}

  void AddEntryFromUser(const std::string& ip, const std::string& hostname,
                        const std::vector<std::string>& aliases,
                        const std::string& comment) override {
    if (IsSystemAddress(ip))
      Refuse(ip + " is a loopback address: its entries are the system's own (localhost), which "
                  "the hosts listing leaves out; an entry for it could be neither listed nor "
                  "removed");
    std::vector<std::string> names = {hostname};
    names.insert(names.end(), aliases.begin(), aliases.end());
    Edit(
        "add the hosts entry " + ip + " " + hostname,
        [names, ip, comment](LinuxNet::HostsFile& file) { file.Add(ip, names, comment); },
        [&]() -> std::string {
          for (const LinuxNet::HostsEntry& entry : Load().Entries()) {
            if (entry.address != ip || entry.names.empty() || entry.names[0] != hostname)
              continue;
            std::string held, asked;
            for (std::size_t i = 1; i < entry.names.size(); ++i)
              held += (held.empty() ? "" : " ") + entry.names[i];
            for (const std::string& alias : aliases)
              asked += (asked.empty() ? "" : " ") + alias;
            std::string difference =
                HostCtl::Lib::Differs("alias list", "\"" + held + "\"", "\"" + asked + "\"");
            return difference.empty()
                       ? HostCtl::Lib::Differs("comment", "\"" + entry.comment + "\"",
                                               "\"" + comment + "\"")
                       : difference;
          }
          return "another entry holds that name";
        });
  }
  void RemoveEntryFromUser(const std::string& ip, const std::string& hostname) override {
    if (IsSystemAddress(ip))
      Refuse("The entry " + ip + " " + hostname + " is a system entry and cannot be removed");
    Edit("remove the hosts entry " + ip + " " + hostname,
         [ip, hostname](LinuxNet::HostsFile& file) { file.Remove(ip, hostname); });
  }
  std::vector<std::shared_ptr<TvkCtl::Network::HostsFileEntry>> GetEntriesFromConfig() override {
    std::vector<std::shared_ptr<TvkCtl::Network::HostsFileEntry>> entries;
    for (const LinuxNet::HostsEntry& entry : Load().Entries()) {
      if (IsSystemAddress(entry.address) || entry.names.empty())
        continue;
      std::vector<std::string> aliases(entry.names.begin() + 1, entry.names.end());
      entries.push_back(std::make_shared<TvkCtl::Network::HostsFileEntry>(
          entry.address, entry.names[0], std::move(aliases), entry.comment));
    }
    return entries;
  }

private:
  LinuxNet::HostsFile Load() {
    return Kernel(
        [&] { return LinuxNet::HostsFile::Parse(files_.netns.kernel->ReadFile(InUse(files_))); });
  }
  template <typename Fn>
  void Edit(const std::string& what, Fn fn, const std::function<std::string()>& difference = {}) {
    LinuxNet::HostsFile check = Load();
    CheckEdit([&] { fn(check); }, difference);
    Plan plan;
    Steps::EditFile(
        plan, *files_.netns.kernel, files_.own, what + " in " + files_.own,
        [fn](const std::string& text) {
          LinuxNet::HostsFile file = LinuxNet::HostsFile::Parse(text);
          fn(file);
          return file.Text();
        },
        files_.inherited);
    ctx_.Run(std::move(plan));
  }
  Context& ctx_;        ///< The host.
  NetstackFiles files_; ///< The hosts file.
};

// --- IPsec.

/// Kernel names of the algorithms, by the host library's codes.
const char* const kCiphers[] = {"ecb(cipher_null)", "cbc(des3_ede)", "cbc(aes)"};
const char* const kIntegrity[] = {"hmac(sha1)", "hmac(sha256)"};
/// Upper-layer protocols by code: any, TCP, UDP, ICMPv6.
const uint8_t kProtocols[] = {0, 6, 17, 58};

/// Key bytes of "0x..." hex or ASCII text.
std::vector<uint8_t> KeyBytes(const std::string& text) {
  if (text.rfind("0x", 0) != 0 && text.rfind("0X", 0) != 0)
    return {text.begin(), text.end()};
  std::vector<uint8_t> bytes;
  for (std::size_t i = 2; i + 1 < text.size(); i += 2)
    bytes.push_back(static_cast<uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
  return bytes;
}

template <std::size_t N> int CodeOf(const char* const (&names)[N], const std::string& name) {
  for (std::size_t i = 0; i < N; ++i)
    if (name == names[i])
      return static_cast<int>(i);
  return -1;
}

std::string SaKey(const LinuxNet::IpAddress& destination, uint32_t spi, uint8_t protocol) {
  char spiText[16];
  std::snprintf(spiText, sizeof spiText, "0x%x", spi);
  return destination.ToString() + " " + spiText + " " + std::to_string(protocol);
}
std::string SpKey(const LinuxNet::XfrmSelector& s, uint8_t direction) {
  return std::to_string(direction) + " " + s.source.ToString() + " " +
         std::to_string(s.sourcePort) + " " + s.destination.ToString() + " " +
         std::to_string(s.destinationPort) + " " + std::to_string(s.protocol);
}

class IpSec final : public Ops::IpSec {
public:
  explicit IpSec(Context& ctx) : ctx_(ctx) {}

  void AddSADConfig(const IpSecSadParam& sa) override {
    CheckName(sa.name);
    if (const LinuxNet::XfrmState* held = HeldState(sa.name))
      ThrowInUse(sa.name, [&] { return Model::SaDifference(*held, StateOf(sa)); });
    LinuxNet::XfrmState state = StateOf(sa);
    std::string key = SaKey(state.destination, state.spi, state.protocol);
    Plan plan;
    AddState(plan, state);
    Remember(plan, "sa", sa.name, key);
    Run(std::move(plan));
  }
  /// The state an add of \p sa makes; refuses codes the host has no
  /// algorithm for.
  static LinuxNet::XfrmState StateOf(const IpSecSadParam& sa) {
    LinuxNet::XfrmState state;
    state.source = Parse(sa.srcAddress);
    state.destination = Parse(sa.dstAddress);
    state.spi = sa.spi;
    state.mode = sa.mode == 1 ? LinuxNet::XfrmTunnel : LinuxNet::XfrmTransport;
    if (sa.encryptionAlgorithm < 0 || sa.encryptionAlgorithm > 2 || sa.integrityAlgorithm < 0 ||
        sa.integrityAlgorithm > 1)
      Refuse("Invalid IPsec algorithm code");
    state.encryption = {kCiphers[sa.encryptionAlgorithm], KeyBytes(sa.encryptionKey), 0};
    state.integrity = {kIntegrity[sa.integrityAlgorithm], KeyBytes(sa.integrityKey), 0};
    state.hardLifetime = sa.lifetime;
    return state;
  }
  void RemoveSADConfig(const std::string& name) override {
    for (const LinuxNet::XfrmState& state : States())
      if (NameOf("sa", SaKey(state.destination, state.spi, state.protocol), "spi-") == name)
        return Delete({state}, {});
    HostCtl::Lib::ThrowMissing("There is no security association named " + name);
  }
  void RemoveAutoSADConfig(const IpSecSadParam& sa) override {
    LinuxNet::IpAddress destination = Parse(sa.dstAddress);
    for (const LinuxNet::XfrmState& state : States())
      if (state.destination == destination && state.spi == sa.spi &&
          state.source == Parse(sa.srcAddress))
        return Delete({state}, {});
    Refuse("There is no security association with SPI " + std::to_string(sa.spi));
  }
  void FlushSADConfig() override { Delete(States(), {}); }
  /// A state that this tool did not add is named after its SPI, "spi-0x...".
  void GetSADConfigList(std::vector<IpSecSadParam>& list) override {
    list.clear();
    for (const LinuxNet::XfrmState& state : States()) {
      IpSecSadParam& sa = list.emplace_back();
      sa.name = NameOf("sa", SaKey(state.destination, state.spi, state.protocol), "spi-");
      sa.srcAddress = state.source.ToString();
      sa.dstAddress = state.destination.ToString();
      sa.spi = state.spi;
      sa.mode = state.mode == LinuxNet::XfrmTunnel ? 1 : 0;
      sa.encryptionAlgorithm = std::max(0, CodeOf(kCiphers, state.encryption.name));
      sa.integrityAlgorithm = std::max(0, CodeOf(kIntegrity, state.integrity.name));
      sa.state = 1; // The kernel lists mature states only.
      sa.lifetime = state.hardLifetime;
    }
  }
  void AddSPDConfig(const IpSecSpdParam& sp) override {
    CheckName(sp.name);
    if (const LinuxNet::XfrmPolicy* held = HeldPolicy(sp.name))
      ThrowInUse(sp.name, [&] { return Model::SpDifference(*held, PolicyOf(sp)); });
    LinuxNet::XfrmPolicy policy = PolicyOf(sp);
    std::string key = SpKey(policy.selector, policy.direction);
    Plan plan;
    AddPolicy(plan, policy);
    Remember(plan, "sp", sp.name, key);
    Run(std::move(plan));
  }
  /// The policy an add of \p sp makes; refuses codes the host has none
  /// for and an SA name that names no SA.
  LinuxNet::XfrmPolicy PolicyOf(const IpSecSpdParam& sp) {
    LinuxNet::XfrmPolicy policy;
    policy.selector.source = {Parse(sp.srcAddress), static_cast<uint8_t>(sp.srcPrefixLength)};
    policy.selector.destination = {Parse(sp.dstAddress), static_cast<uint8_t>(sp.dstPrefixLength)};
    policy.selector.sourcePort = static_cast<uint16_t>(sp.srcPort);
    policy.selector.destinationPort = static_cast<uint16_t>(sp.dstPort);
    if (sp.ulProto < 0 || sp.ulProto > 3 || sp.direction < 0 || sp.direction > 1 || sp.action < 0 ||
        sp.action > 2)
      Refuse("Invalid IPsec policy code");
    policy.selector.protocol = kProtocols[sp.ulProto];
    policy.direction = sp.direction == 0 ? LinuxNet::XfrmIn : LinuxNet::XfrmOut;
    policy.action = sp.action == 1 ? LinuxNet::XfrmBlock : LinuxNet::XfrmAllow;
    if (sp.action == 2) {
      LinuxNet::XfrmTemplate& t = policy.templates.emplace_back();
      t.mode = sp.mode == 1 ? LinuxNet::XfrmTunnel : LinuxNet::XfrmTransport;
      if (!sp.saName.empty()) {
        bool found = false;
        for (const LinuxNet::XfrmState& state : States())
          if (NameOf("sa", SaKey(state.destination, state.spi, state.protocol), "spi-") ==
              sp.saName) {
            t.spi = state.spi;
            t.source = state.source;
            t.destination = state.destination;
            found = true;
          }
        if (!found)
          Refuse("There is no security association named " + sp.saName);
      }
    }
    return policy;
  }
  void RemoveSPDConfig(const std::string& name) override {
    for (const LinuxNet::XfrmPolicy& policy : Policies())
      if (PolicyName(policy) == name)
        return Delete({}, {policy});
    HostCtl::Lib::ThrowMissing("There is no security policy named " + name);
  }
  void FlushSPDConfig() override { Delete({}, Policies()); }
  /// A policy that this tool did not add is named after the kernel's index,
  /// "index-N". Forwarding policies have no direction code and are left out.
  void GetSPDConfigList(std::vector<IpSecSpdParam>& list) override {
    list.clear();
    for (const LinuxNet::XfrmPolicy& policy : Policies()) {
      IpSecSpdParam& sp = list.emplace_back();
      sp.name = PolicyName(policy);
      sp.srcAddress = AddressText(policy.selector.source.address);
      sp.srcPrefixLength = policy.selector.source.length;
      sp.srcPort = policy.selector.sourcePort;
      sp.dstAddress = AddressText(policy.selector.destination.address);
      sp.dstPrefixLength = policy.selector.destination.length;
      sp.dstPort = policy.selector.destinationPort;
      auto proto =
          std::find(std::begin(kProtocols), std::end(kProtocols), policy.selector.protocol);
      // A protocol the model has no code for (GRE, ESP, ...) is shown empty,
      // never as "any".
      sp.ulProto = proto == std::end(kProtocols) ? -1 : static_cast<int>(proto - kProtocols);
      sp.direction = policy.direction == LinuxNet::XfrmIn ? 0 : 1;
      sp.action = policy.action == LinuxNet::XfrmBlock ? 1 : policy.templates.empty() ? 0 : 2;
      sp.mode =
          policy.templates.empty() ? 2 : (policy.templates[0].mode == LinuxNet::XfrmTunnel ? 1 : 0);
      if (!policy.templates.empty() && policy.templates[0].spi != 0)
        for (const LinuxNet::XfrmState& state : States())
          if (state.spi == policy.templates[0].spi)
            sp.saName = NameOf("sa", SaKey(state.destination, state.spi, state.protocol), "spi-");
    }
  }

private:
  static LinuxNet::IpAddress Parse(const std::string& text) {
    return Kernel([&] { return LinuxNet::IpAddress::Parse(text); });
  }
  static std::string AddressText(const LinuxNet::IpAddress& address) {
    return address.IsSet() ? address.ToString() : "::";
  }
  std::vector<LinuxNet::XfrmState> States() {
    return Kernel([&] { return LinuxNet::ListXfrmStates(ctx_.ns); });
  }
  std::vector<LinuxNet::XfrmPolicy> Policies() {
#ifdef OSTRA_SANITIZED
    // libnl-xfrm 3.7 leaks the selector addresses of every policy it parses
    // (docs/linux-host.md); a sanitized command host must not report that.
    __lsan::ScopedDisabler libnlLeaks;
#endif
    std::vector<LinuxNet::XfrmPolicy> all =
        Kernel([&] { return LinuxNet::ListXfrmPolicies(ctx_.ns); });
    std::erase_if(all,
                  [](const LinuxNet::XfrmPolicy& p) { return p.direction == LinuxNet::XfrmFwd; });
    return all;
  }
  std::string PolicyName(const LinuxNet::XfrmPolicy& policy) {
    std::string name = NameOf("sp", SpKey(policy.selector, policy.direction), "");
    return name.empty() ? "index-" + std::to_string(policy.index) : name;
  }
  /// The recorded name of the object with \p key; else \p prefix and the
  /// key's second word (the SPI), or "" without a prefix.
  std::string NameOf(const char* kind, const std::string& key, const char* prefix) {
    if (!records_)
      records_ = std::make_pair(ctx_.host->State().Read(std::string("ipsec-sa")),
                                ctx_.host->State().Read(std::string("ipsec-sp")));
    for (const StateRecord& record : std::string(kind) == "sa" ? records_->first : records_->second)
      if (record.size() == 2 && record[1] == key)
        return record[0];
    if (!*prefix)
      return "";
    std::size_t start = key.find(' ') + 1;
    return prefix + key.substr(start, key.find(' ', start) - start);
  }
  static void CheckName(const std::string& name) {
    if (!IsStateField(name) || name.find(' ') != std::string::npos)
      Refuse("Invalid name \"" + name + "\"");
  }
  /// The SA listed under \p name (kept in heldStates_), or null.
  const LinuxNet::XfrmState* HeldState(const std::string& name) {
    heldStates_ = States();
    for (const LinuxNet::XfrmState& state : heldStates_)
      if (NameOf("sa", SaKey(state.destination, state.spi, state.protocol), "spi-") == name)
        return &state;
    return nullptr;
  }
  /// The policy listed under \p name (kept in heldPolicies_), or null.
  const LinuxNet::XfrmPolicy* HeldPolicy(const std::string& name) {
    heldPolicies_ = Policies();
    for (const LinuxNet::XfrmPolicy& policy : heldPolicies_)
      if (PolicyName(policy) == name)
        return &policy;
    return nullptr;
  }
  /// Refuses an add whose name an object of its kind has: as one that
  /// exists, with what \p difference finds the add asks otherwise. An add
  /// that the host would refuse anyway is no add of that object: it is
  /// refused plainly.
  [[noreturn]] static void ThrowInUse(const std::string& name,
                                      const std::function<std::string()>& difference) {
    const std::string message = "The name " + name + " is in use";
    std::string differs;
    try {
      differs = difference();
    } catch (const HostCtl::Lib::HostCtlException&) {
      Refuse(message);
    }
    HostCtl::Lib::ThrowExists(message, differs);
  }
  /// Keeps \p name for the object of \p key. A record of the same key or
  /// name is one whose object is gone (the name is in use by no listed
  /// object): it is replaced.
  void Remember(Plan& plan, const char* kind, const std::string& name, const std::string& key) {
    auto previous = std::make_shared<std::vector<StateRecord>>();
    Steps::EditState(
        plan, ctx_.host->State(), std::string("ipsec-") + kind,
        "keep the name " + name + " of the " + (std::string(kind) == "sa" ? "SA " : "SP ") + key,
        [name, key, previous](std::vector<StateRecord>& records) {
          *previous = records;
          std::erase_if(records, [&](const StateRecord& r) {
            return r.size() != 2 || r[1] == key || r[0] == name;
          });
          records.push_back({name, key});
        },
        [previous](std::vector<StateRecord>& records) { records = *previous; });
  }
  void Forget(Plan& plan, const char* kind, const std::string& key) {
    auto previous = std::make_shared<std::vector<StateRecord>>();
    Steps::EditState(
        plan, ctx_.host->State(), std::string("ipsec-") + kind, "forget the name of " + key,
        [key, previous](std::vector<StateRecord>& records) {
          *previous = records;
          std::erase_if(records,
                        [&](const StateRecord& r) { return r.size() == 2 && r[1] == key; });
        },
        [previous](std::vector<StateRecord>& records) { records = *previous; });
  }
  void AddState(Plan& plan, const LinuxNet::XfrmState& state) {
    LinuxNet::Namespace& ns = ctx_.ns;
    plan.Add(
        "ip xfrm state add dst " + state.destination.ToString() + " spi " + SpiText(state.spi),
        [&ns, state] { LinuxNet::AddXfrmState(ns, state); },
        "ip xfrm state del dst " + state.destination.ToString() + " spi " + SpiText(state.spi),
        [&ns, state] {
          LinuxNet::DeleteXfrmState(ns, state.destination, state.spi, state.protocol);
        });
  }
  void AddPolicy(Plan& plan, const LinuxNet::XfrmPolicy& policy) {
    LinuxNet::Namespace& ns = ctx_.ns;
    plan.Add(
        "ip xfrm policy add " + PolicyText(policy),
        [&ns, policy] { LinuxNet::AddXfrmPolicy(ns, policy); },
        "ip xfrm policy del " + PolicyText(policy),
        [&ns, policy] { LinuxNet::DeleteXfrmPolicy(ns, policy.selector, policy.direction); });
  }
  /// Deletes \p states and \p policies (and forgets their names) in one
  /// plan; taking a step back adds the object again as it was listed.
  void Delete(const std::vector<LinuxNet::XfrmState>& states,
              const std::vector<LinuxNet::XfrmPolicy>& policies) {
    Plan plan;
    LinuxNet::Namespace& ns = ctx_.ns;
    for (const LinuxNet::XfrmState& state : states) {
      plan.Add(
          "ip xfrm state del dst " + state.destination.ToString() + " spi " + SpiText(state.spi),
          [&ns, state] {
            LinuxNet::DeleteXfrmState(ns, state.destination, state.spi, state.protocol);
          },
          "ip xfrm state add dst " + state.destination.ToString() + " spi " + SpiText(state.spi),
          [&ns, state] { LinuxNet::AddXfrmState(ns, state); });
      Forget(plan, "sa", SaKey(state.destination, state.spi, state.protocol));
    }
    for (const LinuxNet::XfrmPolicy& policy : policies) {
      plan.Add(
          "ip xfrm policy del " + PolicyText(policy),
          [&ns, policy] { LinuxNet::DeleteXfrmPolicy(ns, policy.selector, policy.direction); },
          "ip xfrm policy add " + PolicyText(policy),
          [&ns, policy] { LinuxNet::AddXfrmPolicy(ns, policy); });
      Forget(plan, "sp", SpKey(policy.selector, policy.direction));
    }
    Run(std::move(plan));
  }
  void Run(Plan plan) {
    records_.reset();
    ctx_.Run(std::move(plan));
  }
  static std::string SpiText(uint32_t spi) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", spi);
    return text;
  }
  static std::string PolicyText(const LinuxNet::XfrmPolicy& policy) {
    const LinuxNet::XfrmSelector& s = policy.selector;
    return "src " + s.source.ToString() + " dst " + s.destination.ToString() + " dir " +
           (policy.direction == LinuxNet::XfrmIn    ? "in"
            : policy.direction == LinuxNet::XfrmOut ? "out"
                                                    : "fwd");
  }

  Context& ctx_; ///< The host.
  /// The names of SAs and SPs, read once.
  std::optional<std::pair<std::vector<StateRecord>, std::vector<StateRecord>>> records_;
  std::vector<LinuxNet::XfrmState> heldStates_;    ///< HeldState's listing.
  std::vector<LinuxNet::XfrmPolicy> heldPolicies_; ///< HeldPolicy's listing.
};

} // namespace

std::unique_ptr<Ops::Dns> MakeDns(Context& ctx, const std::string& netstack) {
  return std::make_unique<Dns>(ctx, netstack);
}
std::unique_ptr<Ops::HostsTable> MakeHostsTable(Context& ctx) {
  return std::make_unique<Hosts>(ctx);
}
std::unique_ptr<Ops::IpSec> MakeIpSec(Context& ctx) {
  return std::make_unique<IpSec>(ctx);
}

} // namespace LinuxHost
