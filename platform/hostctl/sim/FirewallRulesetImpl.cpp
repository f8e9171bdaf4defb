//===- FirewallRulesetImpl.cpp - Rulesets of the simulated firewall --------===//
#include "sim/FirewallRulesetImpl.h"

#include "HostCtl/Lib.h"
#include "HostCtl/Presence.h"
#include "model/FirewallModel.h"

namespace Sim {

using HostCtl::Lib::HostCtlException;
using HostCtl::System::FirewallAllowedIps;
using HostCtl::System::FirewallPortRule;
using Model::Statement;
using Model::Store;

namespace {

/// The stored state of one ruleset.
struct RulesetRow {
  bool enabled = false;        ///< Enabled.
  bool allowedAll = false;     ///< Every remote address is allowed.
  bool enableFixed = false;    ///< The enabled state cannot be configured.
  bool allowedIpFixed = false; ///< The allowed-IP setting cannot be configured.
  // Each AddClient adds one and each RemoveClient takes one away; RemoveClient refuses to go below
  // zero, and it disables the ruleset when the count drops from 1 to 0.
  int64_t clients = 0;         ///< Clients using the ruleset.
};

/// Reads the ruleset \p id; throws when the host has no such ruleset.
RulesetRow ReadRow(Store& store, const std::string& id) {
  // The select list must stay in the order of the enum below, because columns are read by that
  // zero-based position, while the one parameter is bound by number from 1.
  Statement row = store.Prepare("SELECT enabled, allowed_all, enable_fixed, allowed_ip_fixed, "
                                "clients FROM fw_ruleset WHERE id = ?");
  enum { kEnabled, kAllowedAll, kEnableFixed, kAllowedIpFixed, kClients };
  row.Bind(1, id);
  // No matching row means the id names no ruleset, so an unknown id becomes a HostCtlException
  // instead of a default RulesetRow.
  if (!row.Step())
    throw HostCtlException("There is no firewall ruleset with id " + id);
  // The braced list fills RulesetRow in its field order, so both must change together.
  return {row.Bool(kEnabled), row.Bool(kAllowedAll), row.Bool(kEnableFixed),
          row.Bool(kAllowedIpFixed), row.Int(kClients)};
}

/// Reads the ruleset in a read transaction, after the operation's fault.
RulesetRow Load(Store& store, const char* operation, const std::string& id) {
  // The fault check comes before any read, so it runs even for an id that names no ruleset.
  store.CheckFault(operation, id);
  // The row is read afresh on every call, so two getters called one after the other can see
  // different states if the ruleset changes between them.
  return store.Read([&] { return ReadRow(store, id); });
}

/// The refusal of a change of \p kind, or nothing when it is allowed.
void Check(const RulesetRow& row, const std::string& id, int kind, bool system) {
  // system lets the caller get past the fixed flags; in this file only CheckConfigurable passes a
  // caller's value, and every other call passes false.
  if (kind == HostCtl::System::FirewallEnabledState) {
    if (row.enableFixed && !system)
      throw HostCtlException("The enabled state of ruleset " + id +
                             " is fixed and cannot be changed");
  } else if (kind == HostCtl::System::FirewallAllowedIpMode) {
    if (row.allowedIpFixed && !system)
      throw HostCtlException("The allowed IP setting of ruleset " + id +
                             " is fixed and cannot be changed");
  } else {
    // An unknown kind is refused even when nothing is fixed, so CheckConfigurable throws for it as
    // well.
    throw HostCtlException("Unknown ruleset property " + std::to_string(kind));
  }
}

// The fixed check and the UPDATE run inside one Write call; ReadRow also makes an unknown id
// throw, whereas the UPDATE alone would match no row and report nothing.
void SetEnabled(Store& store, const char* operation, const std::string& id, bool enabled) {
  store.CheckFault(operation, id);
  store.Write([&] {
    Check(ReadRow(store, id), id, HostCtl::System::FirewallEnabledState, false);
    store.Prepare("UPDATE fw_ruleset SET enabled = ? WHERE id = ?").BindAll(enabled, id).Run();
  });
}

/// Parses an allowed-IP entry or refuses the text.
Model::AllowedIpEntry ParseEntry(const std::string& text) {
  Model::AllowedIpEntry entry;
  // AddAllowedIp and RemoveAllowedIp match on the parsed entry.kind and entry.text, not on the
  // caller's raw text.
  if (!Model::ParseAllowedIp(text, entry))
    throw HostCtlException("Invalid IP address or network: " + text);
  return entry;
}

/// Refuses a change of the allowed-IP list of ruleset \p id.
void CheckListChange(Store& store, const std::string& id) {
  // This runs inside the callers' Write lambdas. The fixed check comes first, so a ruleset that is
  // both fixed and allowing all addresses reports the fixed message.
  RulesetRow row = ReadRow(store, id);
  Check(row, id, HostCtl::System::FirewallAllowedIpMode, false);
  if (row.allowedAll)
    throw HostCtlException("The allowed IP list of ruleset " + id +
                           " cannot be changed while it allows all IP addresses");
}

} // namespace

// The constructor does not check that the ruleset exists; IsValid reports that.
FirewallRulesetImpl::FirewallRulesetImpl(StorePtr store, std::string id)
    : UsesStore(std::move(store)), id_(std::move(id)) {}
FirewallRulesetImpl::~FirewallRulesetImpl() = default;

bool FirewallRulesetImpl::IsValid() const {
  Store& store = HostStore();
  store.CheckFault("IsValid", id_);
  return store.Read([&] {
    // SELECT 1 only tests whether the row exists; unlike the other operations, an unknown id gives
    // false instead of throwing.
    Statement row = store.Prepare("SELECT 1 FROM fw_ruleset WHERE id = ?");
    row.Bind(1, id_);
    return row.Step();
  });
}

bool FirewallRulesetImpl::IsEnabled() const {
  return Load(HostStore(), "IsEnabled", id_).enabled;
}

bool FirewallRulesetImpl::IsAllowedAll() const {
  return Load(HostStore(), "IsAllowedAll", id_).allowedAll;
}

bool FirewallRulesetImpl::IsEnableDisableFixed() const {
  return Load(HostStore(), "IsEnableDisableFixed", id_).enableFixed;
}

bool FirewallRulesetImpl::IsAllowedIpFixed() const {
  return Load(HostStore(), "IsAllowedIpFixed", id_).allowedIpFixed;
}

int64_t FirewallRulesetImpl::GetClientCount() const {
  return Load(HostStore(), "GetClientCount", id_).clients;
}

// This check uses its own read, apart from any later change. Enable, Disable and SetAllowedAll
// repeat the check themselves, with system false.
void FirewallRulesetImpl::CheckConfigurable(int kind, bool system) const {
  Check(Load(HostStore(), "CheckConfigurable", id_), id_, kind, system);
}

void FirewallRulesetImpl::Enable() {
  SetEnabled(HostStore(), "Enable", id_, true);
}

void FirewallRulesetImpl::Disable() {
  SetEnabled(HostStore(), "Disable", id_, false);
}

void FirewallRulesetImpl::SetAllowedAll(bool allowed) {
  Store& store = HostStore();
  store.CheckFault("SetAllowedAll", id_);
  store.Write([&] {
    // The same pattern as SetEnabled, but for the allowed-IP kind; allowed_all can be set whatever
    // entries the list holds.
    Check(ReadRow(store, id_), id_, HostCtl::System::FirewallAllowedIpMode, false);
    store.Prepare("UPDATE fw_ruleset SET allowed_all = ? WHERE id = ?").BindAll(allowed, id_).Run();
  });
}

void FirewallRulesetImpl::AddClient() {
  Store& store = HostStore();
  store.CheckFault("AddClient", id_);
  store.Write([&] {
    // The row is discarded; the call only makes an unknown id throw. There is no fixed check, so
    // enabled is set to 1 even when enableFixed is set.
    ReadRow(store, id_);
    // A client is one of the host's own services: it enables the ruleset even
    // when users cannot.
    store.Prepare("UPDATE fw_ruleset SET clients = clients + 1, enabled = 1 WHERE id = ?")
        .Bind(1, id_)
        .Run();
  });
}

void FirewallRulesetImpl::RemoveClient() {
  Store& store = HostStore();
  store.CheckFault("RemoveClient", id_);
  store.Write([&] {
    // A count of zero is refused with ThrowMissing, so clients never goes negative.
    if (ReadRow(store, id_).clients == 0)
      HostCtl::Lib::ThrowMissing("Ruleset " + id_ + " has no clients");
    // The CASE reads clients as it was before the update. For example, 1 becomes 0 with enabled
    // set to 0, while 3 becomes 2 with enabled left as it was. A ruleset enabled before its first
    // client is disabled when the last client leaves.
    store
        .Prepare("UPDATE fw_ruleset SET clients = clients - 1, "
                 "enabled = CASE WHEN clients = 1 THEN 0 ELSE enabled END WHERE id = ?")
        .Bind(1, id_)
        .Run();
  });
}

std::vector<std::unique_ptr<FirewallPortRule>> FirewallRulesetImpl::GetRules() const {
  Store& store = HostStore();
  store.CheckFault("GetRules", id_);
  std::vector<std::unique_ptr<FirewallPortRule>> rules;
  store.Read([&] {
    // ReadRow makes an unknown ruleset throw instead of returning an empty list; a known ruleset
    // with no rules gives an empty vector.
    ReadRow(store, id_);
    Statement rows = store.Prepare("SELECT port_type, port_begin, port_end, direction, protocol "
                                   "FROM fw_rule WHERE ruleset = ? ORDER BY ord");
    enum { kPortType, kPortBegin, kPortEnd, kDirection, kProtocol };
    rows.Bind(1, id_);
    while (rows.Step()) {
      auto rule = std::make_unique<FirewallPortRule>();
      rule->portType = rows.Int<int32_t>(kPortType);
      rule->portBegin = rows.Int<int32_t>(kPortBegin);
      rule->portEnd = rows.Int<int32_t>(kPortEnd);
      rule->direction = rows.Int<int32_t>(kDirection);
      rule->protocol = rows.Int<int32_t>(kProtocol);
      rules.push_back(std::move(rule));
    }
  });
  return rules;
}

std::unique_ptr<FirewallAllowedIps> FirewallRulesetImpl::GetAllowedIps() const {
  using namespace HostCtl::Network;
  Store& store = HostStore();
  store.CheckFault("GetAllowedIps", id_);
  auto ips = std::make_unique<FirewallAllowedIps>();
  store.Read([&] {
    ReadRow(store, id_);
    Statement rows =
        store.Prepare("SELECT kind, value FROM fw_allowed_ip WHERE ruleset = ? ORDER BY ord");
    enum { kKind, kValue };
    rows.Bind(1, id_);
    while (rows.Step()) {
      std::string value = rows.Text(kValue);
      // Any kind value other than the three named cases, including an unexpected one, is put in
      // ipv6Networks.
      switch (rows.Int(kKind)) {
      case Model::AllowedIpv4Address:
        ips->ipv4Addresses.emplace_back(value);
        break;
      case Model::AllowedIpv4Network:
        ips->ipv4Networks.emplace_back(value);
        break;
      case Model::AllowedIpv6Address:
        ips->ipv6Addresses.emplace_back(value);
        break;
      default:
        ips->ipv6Networks.emplace_back(value);
        break;
      }
    }
  });
  return ips;
}

void FirewallRulesetImpl::AddAllowedIp(const std::string& text) {
  Store& store = HostStore();
  store.CheckFault("AddAllowedIp", id_);
  // Parsing happens after the fault check but before Write, so malformed text is refused without
  // opening a write.
  Model::AllowedIpEntry entry = ParseEntry(text);
  store.Write([&] {
    CheckListChange(store, id_);
    // The duplicate check and the INSERT run in the same Write call.
    Statement exists =
        store.Prepare("SELECT 1 FROM fw_allowed_ip WHERE ruleset = ? AND kind = ? AND value = ?");
    exists.BindAll(id_, static_cast<int>(entry.kind), entry.text);
    if (exists.Step())
      HostCtl::Lib::ThrowExists(entry.text + " is already in the allowed IP list of ruleset " +
                                id_);
    // ?1 is reused in the subquery. The new ord is one past the ruleset's largest: for an empty
    // list max is NULL, coalesce gives -1, and the new ord is 0; ords 0, 1 and 4 give 5, so gaps
    // stay.
    store
        .Prepare("INSERT INTO fw_allowed_ip(ruleset, kind, value, ord) SELECT ?1, ?2, ?3, "
                 "coalesce(max(ord), -1) + 1 FROM fw_allowed_ip WHERE ruleset = ?1")
        .BindAll(id_, static_cast<int>(entry.kind), entry.text)
        .Run();
  });
}

void FirewallRulesetImpl::RemoveAllowedIp(const std::string& text) {
  Store& store = HostStore();
  store.CheckFault("RemoveAllowedIp", id_);
  Model::AllowedIpEntry entry = ParseEntry(text);
  store.Write([&] {
    CheckListChange(store, id_);
    store.Prepare("DELETE FROM fw_allowed_ip WHERE ruleset = ? AND kind = ? AND value = ?")
        .BindAll(id_, static_cast<int>(entry.kind), entry.text)
        .Run();
    // Changes counts the rows the DELETE just removed; zero means no entry of that kind and text.
    if (store.Changes() == 0)
      HostCtl::Lib::ThrowMissing(entry.text + " is not in the allowed IP list of ruleset " + id_);
  });
}

} // namespace Sim
