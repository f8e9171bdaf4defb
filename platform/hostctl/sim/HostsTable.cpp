//===- HostsTable.cpp - The host's name table -----------------------------===//
#include "sim/HostsTable.h"

#include "HostCtl/Lib.h"
#include "HostCtl/Misc.h"
#include "HostCtl/Network/IpAddress.h"
#include "HostCtl/Presence.h"
#include "model/IpServicesModel.h"
#include "model/Store.h"

#include <cctype>

namespace Sim {

using HostCtl::Lib::HostCtlException;
using Model::Statement;
using Model::Store;

HostsTable::HostsTable(StorePtr store) : UsesStore(std::move(store)) {}
HostsTable::~HostsTable() = default;

/// Adds a user entry. Refuses a malformed address, host name or alias, a
/// comment of more than one line, and an entry whose address and host name
/// are already in the table.
void HostsTable::AddEntryFromUser(const std::string& ip, const std::string& hostname,
                                  const std::vector<std::string>& aliases,
                                  const std::string& comment) {
  Store& store = HostStore();
  store.CheckFault("AddEntryFromUser", hostname);
  store.Write(
      [&] { Model::IpSvc::InsertHostsEntry(store, ip, hostname, aliases, comment, false); });
}

/// Removes the user entry of that address and host name; refuses when there
/// is none (or it is a system entry).
void HostsTable::RemoveEntryFromUser(const std::string& ip, const std::string& hostname) {
  Store& store = HostStore();
  store.CheckFault("RemoveEntryFromUser", hostname);
  const HostCtl::Network::IpAddress parsed = Model::IpSvc::HostsAddress(ip);
  const std::string address = parsed.GetStringAddress();
  store.Write([&] {
    Statement row = store.Prepare(
        "SELECT id, system FROM ipsvc_hosts WHERE address = ? AND hostname = ? COLLATE NOCASE");
    enum { kId, kSystem };
    Model::IpSvc::BindAddress(row, 1, parsed);
    row.Bind(2, hostname);
    if (!row.Step())
      HostCtl::Lib::ThrowMissing("No entry for " + address + " " + hostname + " exists");
    if (row.Bool(kSystem))
      throw HostCtlException("The entry for " + address + " " + hostname +
                             " is a system entry and cannot be removed");
    int64_t id = row.Int(kId);
    store.Prepare("DELETE FROM ipsvc_hosts WHERE id = ?").Bind(1, id).Run();
  });
}

/// The user entries in the order they were added.
std::vector<std::shared_ptr<HostsFileEntry>> HostsTable::GetEntriesFromConfig() {
  Store& store = HostStore();
  store.CheckFault("GetEntriesFromConfig", "*");
  std::vector<std::shared_ptr<HostsFileEntry>> entries;
  store.Read([&] {
    Statement rows = store.Prepare("SELECT address, hostname, aliases, comment FROM ipsvc_hosts "
                                   "WHERE system = 0 ORDER BY id");
    enum { kAddress, kHostname, kAliases, kComment };
    while (rows.Step())
      entries.push_back(std::make_shared<HostsFileEntry>(
          Model::IpSvc::AddressText(rows, kAddress), rows.Text(kHostname),
          HostCtl::Misc::StringTokenize(rows.Text(kAliases), " "), rows.Text(kComment)));
  });
  return entries;
}

} // namespace Sim
