//===- linux/host/Firewall.cpp - Firewall operations on nftables -----------===//
//
// The system root's firewall operations, the firewall "module" (the table
// itself: loaded while `table inet ostracli` exists) and the rulesets.
// Reads come from the kernel; a change takes the state's lock, checks it,
// applies one nftables transaction built from the new state, and saves the
// state. When the state cannot be saved after the kernel took the change, the
// change is taken back from the kernel, so the two never disagree because of
// ostracli.
//
//===----------------------------------------------------------------------===//
#include "Firewall.h"

#include "FirewallTable.h"
#include "Host.h"
#include "HostCtl/Presence.h"
#include "LinuxNet/Nft.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <string_view>
#include <sys/stat.h>
#include <unordered_set>

namespace LinuxHost {

using HostCtl::Lib::HostCtlException;
using HostCtl::System::FirewallAllowedIps;
using HostCtl::System::FirewallPortRule;
using HostCtl::System::FirewallRuleset;

namespace Ops = HostCtl::Backend;

namespace {

/// The firewall of one namespace, shared by the objects of one root.
class Firewall {
public:
  explicit Firewall(Context& ctx) : ctx_(ctx) {}

  LinuxNet::Nft& Nft() {
    if (!nft_)
      nft_ = Kernel([&] { return std::make_unique<LinuxNet::Nft>(ctx_.ns); });
    return *nft_;
  }

  bool Loaded() {
    return Kernel([&] { return Nft().Table(kTableFamily, kTableName); }) ==
           LinuxNet::NftTableState::Present;
  }

  TableView View() {
    if (!Loaded())
      return {};
    return Kernel([&] {
      return MakeTableView(Nft().Chains(kTableFamily, kTableName),
                           Nft().Rules(kTableFamily, kTableName));
    });
  }

  /// The catalogue, read again only when one of its files changed.
  const std::vector<CatalogueRuleset>& Catalogue() {
    const std::string dir = CatalogueDir();
    std::string signature = dir;
    struct stat st {};
    if (stat(dir.c_str(), &st) == 0)
      signature +=
          ":" + std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
    for (const CatalogueRuleset& ruleset : catalogue_)
      if (stat(ruleset.file.c_str(), &st) == 0)
        signature += ":" + std::to_string(st.st_mtim.tv_sec) + "." +
                     std::to_string(st.st_mtim.tv_nsec) + "." + std::to_string(st.st_size);
    if (signature != signature_ || catalogue_.empty()) {
      catalogue_ = ReadCatalogue(dir);
      signature_ = signature;
    }
    return catalogue_;
  }

  /// The catalogue ruleset \p id (a copy: the catalogue may be read again
  /// while it is used); throws when there is none.
  CatalogueRuleset Find(const std::string& id) {
    for (const CatalogueRuleset& ruleset : Catalogue())
      if (ruleset.id == id)
        return ruleset;
    throw HostCtlException("There is no firewall ruleset with id " + id);
  }

  bool Has(const std::string& id) {
    for (const CatalogueRuleset& ruleset : Catalogue())
      if (ruleset.id == id)
        return true;
    return false;
  }

  FirewallState State(bool addresses = true) { return Store().Read(addresses); }

  /// Whether changes are only planned (a dry run).
  bool DryRun() const { return ctx_.dryRun; }
  /// Records \p line as a step of a dry run.
  void Note(const std::string& line) { ctx_.steps.push_back(line); }
  /// Runs the nft \p commands, one a line; a dry run records them instead.
  void Apply(const std::string& commands) {
    if (commands.empty())
      return;
    if (!ctx_.dryRun) {
      Kernel([&] { Nft().Run(commands); });
      return;
    }
    for (std::size_t pos = 0; pos < commands.size();) {
      std::size_t end = commands.find('\n', pos);
      if (end == std::string::npos)
        end = commands.size();
      if (end > pos)
        Note("nft " + commands.substr(pos, end - pos));
      pos = end + 1;
    }
  }
  /// Where the firewall's state is saved.
  std::string StatePath() { return Store().Path(); }

  void RequireLoaded() {
    if (!Loaded())
      throw HostCtlException("The firewall is not loaded on " + ctx_.spec +
                             " (network firewall load builds it)");
  }

  /// A change: under the state's lock, \p edit changes the state and returns
  /// the transaction that puts it in the kernel (or makes the change itself
  /// and returns none) and the commands that take it back, which run when
  /// the state cannot be saved.
  struct Commands {
    std::string apply; ///< One transaction; empty for none.
    std::string undo;  ///< Best effort when the state cannot be saved.
  };
  void Change(
      const std::function<Commands(const std::vector<CatalogueRuleset>&, FirewallState&)>& edit) {
    const std::vector<CatalogueRuleset> catalogue = Catalogue();
    if (ctx_.dryRun) {
      // The edit runs on a copy of the saved state, which stays as it is.
      RequireLoaded();
      FirewallState state = Store().Read();
      const std::string before = FirewallStore::Format(state);
      Commands commands = edit(catalogue, state);
      Apply(commands.apply);
      if (FirewallStore::Format(state) != before)
        Note("write the firewall state " + StatePath());
      return;
    }
    std::string undo;
    bool applied = false;
    try {
      Store().Update([&](FirewallState& state) {
        RequireLoaded();
        Commands commands = edit(catalogue, state);
        if (!commands.apply.empty())
          Kernel([&] { Nft().Run(commands.apply); });
        applied = true;
        undo = commands.undo;
      });
    } catch (...) {
      if (applied && !undo.empty())
        Nft().TryRun(undo);
      throw;
    }
  }

  /// A change of ruleset \p id's allowed-IP list: Change for one list,
  /// whose record is appended to the state (FirewallStore::UpdateList).
  /// \p edit changes the state and the kernel and answers the change of the
  /// list, or none; once it changed the kernel it sets \p undo, which takes
  /// that back when the state cannot be saved.
  /// The list holds only what may conflict with \p entry
  /// (FirewallStore::UpdateList).
  using ListEdit =
      std::function<std::optional<ListChange>(FirewallState&, std::function<void()>& undo)>;
  void ChangeList(const std::string& id, const AllowedIp& entry, const ListEdit& edit) {
    std::function<void()> undo;
    if (ctx_.dryRun) {
      RequireLoaded();
      FirewallState state = Store().ReadOne(id, &entry);
      if (edit(state, undo))
        Note("write the firewall state " + StatePath());
      return;
    }
    try {
      Store().UpdateList(id, &entry, [&](FirewallState& state) {
        RequireLoaded();
        return edit(state, undo);
      });
    } catch (...) {
      if (undo)
        undo();
      throw;
    }
  }

  /// Adds (\p add) or deletes \p entry in its set of ruleset \p id, as one
  /// transaction: 0, EEXIST when adding an entry the set holds, ENOENT when
  /// deleting one it does not hold (or the set is gone). A single address
  /// is one key, sent to the kernel directly; a network is an interval,
  /// which libnftables makes of its two ends.
  int ChangeElement(const std::string& id, const AllowedIp& entry, bool add) {
    if (entry.kind == AllowedIpKind::Ipv4Address || entry.kind == AllowedIpKind::Ipv6Address) {
      const bool v6 = entry.kind == AllowedIpKind::Ipv6Address;
      std::vector<uint8_t> key(v6 ? 16 : 4);
      if (inet_pton(v6 ? AF_INET6 : AF_INET, entry.text.c_str(), key.data()) != 1)
        throw HostCtlException("Invalid IP address or network: " + entry.text);
      const std::string set = SetName(id, entry.kind);
      const int err =
          Kernel([&] { return Nft().ChangeElement(kTableFamily, kTableName, set, key, add); });
      // Adding to a set that someone else deleted: refresh makes it again.
      if (add && err == ENOENT)
        throw HostCtlException(std::string("the set ") + set + " of table " + kTable +
                                   " does not exist (network firewall refresh rebuilds it)",
                               ENOENT, 0);
      return err;
    }
    const std::string command = ElementCommand(add ? "create" : "delete", id, entry);
    if (Nft().TryRun(command))
      return 0;
    const bool held = Nft().TryRun(ElementCommand("get", id, entry));
    if (add == held)
      return add ? EEXIST : ENOENT;
    Kernel([&] { Nft().Run(command); }); // Throws the reason.
    return 0;
  }

  /// ChangeElement, best effort: what takes a change back.
  void TryChangeElement(const std::string& id, const AllowedIp& entry, bool add) {
    try {
      ChangeElement(id, entry, add);
    } catch (...) {
      // The change's own failure is the one reported.
    }
  }

  /// Replaces the rules of the chains with those of the edited state.
  void ChangeRules(const std::function<void(FirewallState&)>& edit) {
    Change([&](const std::vector<CatalogueRuleset>& catalogue, FirewallState& state) {
      Commands commands;
      commands.undo = ChainCommands(catalogue, state);
      edit(state);
      commands.apply = ChainCommands(catalogue, state);
      return commands;
    });
  }

  /// Rebuilds the table from the catalogue and the state; says so on
  /// standard error when the kernel held something else.
  void Rebuild(bool onlyWhenLoaded) {
    // Unloaded, refresh has nothing to rebuild, and reads nothing.
    if (onlyWhenLoaded && !Loaded())
      return;
    const std::vector<CatalogueRuleset> catalogue = Catalogue();
    if (ctx_.dryRun) {
      Apply(TableCommands(catalogue, Store().Read()));
      return;
    }
    Store().Update([&](FirewallState& state) {
      const bool loaded = Loaded();
      if (!loaded && onlyWhenLoaded)
        return;
      const std::string listing = std::string("list table ") + kTable;
      std::string before =
          loaded ? NormalizeListing(Kernel([&] { return Nft().ListJson(listing, false); })) : "";
      Kernel([&] { Nft().Run(TableCommands(catalogue, state)); });
      std::string after = NormalizeListing(Kernel([&] { return Nft().ListJson(listing, false); }));
      if (loaded && before != after)
        fprintf(stderr,
                "ostracli: the firewall table in the kernel of %s differed from the ruleset "
                "catalogue and the saved state; it was rebuilt from them\n",
                ctx_.spec.c_str());
    });
  }

  /// The elements of \p id's sets that the kernel holds, in the order the
  /// state has them, then those the state does not know.
  std::vector<AllowedIp> KernelAllowedIps(const CatalogueRuleset& ruleset) {
    if (!Loaded())
      return {};
    std::vector<AllowedIp> kernel;
    for (int kind = 0; kind < 4; ++kind) {
      const auto setKind = static_cast<AllowedIpKind>(kind);
      std::vector<LinuxNet::NftElement> elements;
      try {
        elements = Nft().SetElements(kTableFamily, kTableName, SetName(ruleset.id, setKind));
      } catch (const LinuxNet::Error& e) {
        if (e.Code() != ENOENT)
          throw HostCtlException(e.what(), e.Code(), 0);
        continue; // A set deleted by someone else holds nothing.
      }
      std::vector<AllowedIp> entries = ElementsToAllowedIps(std::move(elements), setKind);
      kernel.insert(kernel.end(), entries.begin(), entries.end());
    }
    // The texts are views of the kernel's entries, which stay in place.
    std::unordered_set<std::string_view> present;
    present.reserve(kernel.size());
    for (const AllowedIp& entry : kernel)
      present.insert(entry.text);
    // Never changed, a ruleset has its catalogue's list.
    std::vector<AllowedIp> saved = Store().ListOrder(ruleset.id).value_or(ruleset.allowedIps);
    std::vector<AllowedIp> ordered;
    ordered.reserve(kernel.size());
    for (AllowedIp& entry : saved)
      if (present.erase(entry.text))
        ordered.push_back(std::move(entry));
    // An entry leaves the set before its text is moved away.
    for (AllowedIp& entry : kernel)
      if (present.erase(entry.text))
        ordered.push_back(std::move(entry));
    return ordered;
  }

private:
  /// The saved state's file, found on first use.
  const FirewallStore& Store() {
    if (!store_)
      store_.emplace(FirewallStateFile(
          StateRoot(), ctx_.netns.empty() ? std::string() : ctx_.host->State().Directory()));
    return *store_;
  }

  Context& ctx_;                            ///< The backend's context.
  std::optional<FirewallStore> store_;      ///< The saved state, once found.
  std::unique_ptr<LinuxNet::Nft> nft_;      ///< Made on first use.
  std::vector<CatalogueRuleset> catalogue_; ///< Last catalogue read.
  std::string signature_;                   ///< What it was read from.
};

/// Refusals of a ruleset change, in the simulated host's words.
void CheckConfigurableIn(const CatalogueRuleset& ruleset, int kind, bool system) {
  if (kind == HostCtl::System::FirewallEnabledState) {
    if (ruleset.enableFixed && !system)
      throw HostCtlException("The enabled state of ruleset " + ruleset.id +
                             " is fixed and cannot be changed");
  } else if (kind == HostCtl::System::FirewallAllowedIpMode) {
    if (ruleset.allowedIpFixed && !system)
      throw HostCtlException("The allowed IP setting of ruleset " + ruleset.id +
                             " is fixed and cannot be changed");
  } else {
    throw HostCtlException("Unknown ruleset property " + std::to_string(kind));
  }
}

/// The value of an IPv4 address in canonical text (as the kernel's
/// elements and the state's entries are read): four decimal numbers.
/// Cheaper than parsing it again, for lists of many thousand.
uint32_t CanonicalIpv4Value(const std::string& text) {
  uint32_t value = 0;
  unsigned part = 0;
  for (char c : text) {
    if (c == '.') {
      value = value << 8 | part;
      part = 0;
    } else {
      part = part * 10 + static_cast<unsigned>(c - '0');
    }
  }
  return value << 8 | part;
}

AllowedIp ParseEntry(const std::string& text) {
  AllowedIp entry;
  if (!ParseAllowedIp(text, entry))
    throw HostCtlException("Invalid IP address or network: " + text);
  return entry;
}

class Ruleset final : public FirewallRuleset {
public:
  Ruleset(std::shared_ptr<Firewall> fw, std::string id) : fw_(std::move(fw)), id_(std::move(id)) {}

  std::string GetRulesetId() const override { return id_; }
  bool IsValid() const override { return fw_->Has(id_); }
  bool IsEnabled() const override {
    fw_->Find(id_);
    return fw_->View().withRules.count(id_) > 0;
  }
  bool IsAllowedAll() const override { return fw_->State(false).Of(fw_->Find(id_)).allowedAll; }
  bool IsEnableDisableFixed() const override { return fw_->Find(id_).enableFixed; }
  bool IsAllowedIpFixed() const override { return fw_->Find(id_).allowedIpFixed; }
  int64_t GetClientCount() const override { return fw_->State(false).Of(fw_->Find(id_)).clients; }
  void CheckConfigurable(int kind, bool system) const override {
    CheckConfigurableIn(fw_->Find(id_), kind, system);
  }

  std::vector<std::unique_ptr<FirewallPortRule>> GetRules() const override {
    std::vector<std::unique_ptr<FirewallPortRule>> rules;
    for (const CatalogueRule& rule : fw_->Find(id_).rules)
      rules.push_back(std::make_unique<FirewallPortRule>(FirewallPortRule{
          rule.portType, rule.portBegin, rule.portEnd, rule.direction, rule.protocol}));
    return rules;
  }

  std::unique_ptr<FirewallAllowedIps> GetAllowedIps() const override {
    auto ips = std::make_unique<FirewallAllowedIps>();
    for (const AllowedIp& entry : fw_->KernelAllowedIps(fw_->Find(id_))) {
      switch (entry.kind) {
      case AllowedIpKind::Ipv4Address:
        ips->ipv4Addresses.emplace_back(CanonicalIpv4Value(entry.text));
        break;
      case AllowedIpKind::Ipv4Network:
        ips->ipv4Networks.emplace_back(entry.text);
        break;
      case AllowedIpKind::Ipv6Address:
        ips->ipv6Addresses.emplace_back(entry.text);
        break;
      case AllowedIpKind::Ipv6Network:
        ips->ipv6Networks.emplace_back(entry.text);
        break;
      }
    }
    return ips;
  }

  void Enable() override { SetEnabled(true); }
  void Disable() override { SetEnabled(false); }

  void AddClient() override {
    const CatalogueRuleset& ruleset = fw_->Find(id_);
    // A client is one of the host's own services: it enables the ruleset
    // even when users cannot.
    fw_->ChangeRules([&](FirewallState& state) {
      RulesetState rs = state.Of(ruleset);
      ++rs.clients;
      rs.enabled = true;
      state.Set(rs);
    });
  }

  void RemoveClient() override {
    const CatalogueRuleset& ruleset = fw_->Find(id_);
    fw_->ChangeRules([&](FirewallState& state) {
      RulesetState rs = state.Of(ruleset);
      if (rs.clients == 0)
        HostCtl::Lib::ThrowMissing("Ruleset " + id_ + " has no clients");
      if (--rs.clients == 0)
        rs.enabled = false;
      state.Set(rs);
    });
  }

  void SetAllowedAll(bool allowed) override {
    const CatalogueRuleset& ruleset = fw_->Find(id_);
    CheckConfigurableIn(ruleset, HostCtl::System::FirewallAllowedIpMode, false);
    fw_->ChangeRules([&](FirewallState& state) {
      RulesetState rs = state.Of(ruleset);
      rs.allowedAll = allowed;
      state.Set(rs);
    });
  }

  void AddAllowedIp(const std::string& text) override {
    const CatalogueRuleset& ruleset = fw_->Find(id_);
    AllowedIp entry = ParseEntry(text);
    fw_->ChangeList(id_, entry, [&](FirewallState& state, std::function<void()>& undo) {
      RulesetState& rs = CheckListChange(ruleset, state);
      bool saved = false;
      for (const AllowedIp& other : rs.allowedIps) {
        if (other == entry)
          saved = true;
        else if (Conflicts(entry, other))
          throw HostCtlException(entry.text + " overlaps " + other.text +
                                 " in the allowed IP list of ruleset " + id_);
      }
      const std::string held = entry.text + " is already in the allowed IP list of ruleset " + id_;
      // The kernel refuses an element it holds already; that refusal is the
      // answer whatever the state says. A dry run asks it instead.
      if (fw_->DryRun()) {
        if (fw_->Nft().TryRun(ElementCommand("get", id_, entry)))
          HostCtl::Lib::ThrowExists(held);
        fw_->Apply(ElementCommand("create", id_, entry));
      } else {
        if (fw_->ChangeElement(id_, entry, true) == EEXIST)
          HostCtl::Lib::ThrowExists(held);
        undo = [this, entry] { fw_->TryChangeElement(id_, entry, false); };
      }
      std::optional<ListChange> change;
      if (!saved) {
        rs.allowedIps.push_back(entry);
        change = ListChange{true, entry};
      }
      return change;
    });
  }

  void RemoveAllowedIp(const std::string& text) override {
    const CatalogueRuleset& ruleset = fw_->Find(id_);
    AllowedIp entry = ParseEntry(text);
    fw_->ChangeList(id_, entry, [&](FirewallState& state, std::function<void()>& undo) {
      RulesetState& rs = CheckListChange(ruleset, state);
      const std::size_t before = rs.allowedIps.size();
      rs.allowedIps.erase(std::remove(rs.allowedIps.begin(), rs.allowedIps.end(), entry),
                          rs.allowedIps.end());
      const bool saved = rs.allowedIps.size() != before;
      bool inKernel = false;
      if (fw_->DryRun()) {
        inKernel = fw_->Nft().TryRun(ElementCommand("get", id_, entry));
        if (inKernel)
          fw_->Apply(ElementCommand("delete", id_, entry));
      } else if (fw_->ChangeElement(id_, entry, false) == 0) {
        inKernel = true;
        undo = [this, entry] { fw_->TryChangeElement(id_, entry, true); };
      }
      // Missing from the kernel: the state forgets it too, or it was on
      // neither list.
      if (!inKernel && !saved)
        HostCtl::Lib::ThrowMissing(entry.text + " is not in the allowed IP list of ruleset " + id_);
      std::optional<ListChange> change;
      if (saved)
        change = ListChange{false, entry};
      return change;
    });
  }

private:
  void SetEnabled(bool enabled) {
    const CatalogueRuleset& ruleset = fw_->Find(id_);
    CheckConfigurableIn(ruleset, HostCtl::System::FirewallEnabledState, false);
    fw_->ChangeRules([&](FirewallState& state) {
      RulesetState rs = state.Of(ruleset);
      rs.enabled = enabled;
      state.Set(rs);
    });
  }

  /// The ruleset's state, when its allowed-IP list may be changed.
  RulesetState& CheckListChange(const CatalogueRuleset& ruleset, FirewallState& state) {
    CheckConfigurableIn(ruleset, HostCtl::System::FirewallAllowedIpMode, false);
    RulesetState& rs = state.Edit(ruleset);
    if (rs.allowedAll)
      throw HostCtlException("The allowed IP list of ruleset " + id_ +
                             " cannot be changed while it allows all IP addresses");
    return rs;
  }

  std::shared_ptr<Firewall> fw_; ///< The namespace's firewall.
  std::string id_;               ///< The ruleset's label.
};

class System final : public Ops::System {
public:
  explicit System(Context& ctx) : fw_(std::make_shared<Firewall>(ctx)) {}

  bool IsFirewallEnabled() override {
    TableView view = fw_->View();
    return view.loaded && !view.bypass;
  }
  bool GetFirewallDefaultAction() override {
    TableView view = fw_->View();
    return !view.loaded || view.pass;
  }
  bool AreFirewallFiltersActive() override { return fw_->Loaded(); }

  void SetFirewallEnabled(bool enabled) override {
    fw_->ChangeRules([&](FirewallState& state) { state.enabled = enabled; });
  }

  void SetFirewallDefaultAction(bool pass) override {
    fw_->Change([&](const std::vector<CatalogueRuleset>&, FirewallState& state) {
      Firewall::Commands commands{PolicyCommands(pass), PolicyCommands(state.defaultPass)};
      state.defaultPass = pass;
      return commands;
    });
  }

  void LoadFirewallRulesets() override { fw_->Rebuild(true); }

  void DestroyFirewallFilters() override {
    // The filters are the table; deleting the rules alone would leave a
    // drop policy with nothing accepted.
    if (fw_->Loaded())
      fw_->Apply(std::string("delete table ") + kTable);
  }

  std::vector<std::unique_ptr<FirewallRuleset>> GetFirewallRulesets() override {
    std::vector<std::unique_ptr<FirewallRuleset>> rulesets;
    for (const CatalogueRuleset& ruleset : fw_->Catalogue())
      rulesets.push_back(std::make_unique<Ruleset>(fw_, ruleset.id));
    return rulesets;
  }

  std::unique_ptr<FirewallRuleset> GetFirewallRulesetById(const std::string& id) override {
    return std::make_unique<Ruleset>(fw_, id);
  }

private:
  std::shared_ptr<Firewall> fw_; ///< The namespace's firewall.
};

/// The firewall "module": loaded while the table exists.
class Module final : public Ops::Module {
public:
  explicit Module(Context& ctx) : fw_(ctx) {}
  bool IsLoaded() override { return fw_.Loaded(); }
  void Refresh() override {}
  /// Builds the table when it is missing; a loaded one stays as it is.
  void Load(const std::string& /*options*/, bool /*force*/) override {
    if (!fw_.Loaded())
      fw_.Rebuild(false);
  }
  void Unload() override {
    if (fw_.Loaded())
      fw_.Apply(std::string("delete table ") + kTable);
  }

private:
  Firewall fw_; ///< The namespace's firewall.
};

} // namespace

std::unique_ptr<Ops::System> MakeSystem(Context& ctx) {
  return std::make_unique<System>(ctx);
}

std::unique_ptr<Ops::Module> MakeFirewallModule(Context& ctx) {
  return std::make_unique<Module>(ctx);
}

} // namespace LinuxHost
