//===- Dns.cpp - Resolver configuration of one netstack -------------------===//
#include "sim/Dns.h"

#include "HostCtl/Lib.h"
#include "HostCtl/Presence.h"
#include "model/IpServicesModel.h"
#include "model/Store.h"

#include <algorithm>
#include <cctype>

namespace Sim {

using HostCtl::Lib::HostCtlException;
using Model::Store;

namespace {

bool SameDomain(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

} // namespace

Dns::Dns(StorePtr store, std::string netstackKey)
    : UsesStore(std::move(store)), netstack_(std::move(netstackKey)) {}

/// Reads the stored configuration again; refuses a netstack that does not
/// exist. Changes not yet saved are kept.
void Dns::Refresh() {
  Store& store = HostStore();
  store.CheckFault("DnsConfigRefresh", netstack_);
  std::vector<std::string> servers;
  std::vector<std::string> domains;
  store.Read([&] { Model::IpSvc::LoadDns(store, netstack_, servers, domains); });
  for (const Change& change : changes_)
    Apply(change, servers, domains);
  servers_ = std::move(servers);
  domains_ = std::move(domains);
  loaded_ = true;
}

void Dns::Apply(const Change& change, std::vector<std::string>& servers,
                std::vector<std::string>& domains) const {
  switch (change.kind) {
  case Change::AddServer:
    if (std::find(servers.begin(), servers.end(), change.value) != servers.end())
      HostCtl::Lib::ThrowExists("The DNS server " + change.value +
                                " is already configured for netstack " + netstack_);
    servers.push_back(change.value);
    break;
  case Change::RemoveServer: {
    auto it = std::find(servers.begin(), servers.end(), change.value);
    if (it == servers.end())
      HostCtl::Lib::ThrowMissing("The DNS server " + change.value +
                                 " is not configured for netstack " + netstack_);
    servers.erase(it);
    break;
  }
  case Change::RemoveAllServers:
    servers.clear();
    break;
  case Change::AddDomain:
    if (std::any_of(domains.begin(), domains.end(),
                    [&](const std::string& d) { return SameDomain(d, change.value); }))
      HostCtl::Lib::ThrowExists("The search domain " + change.value +
                                " is already configured for netstack " + netstack_);
    domains.push_back(change.value);
    break;
  case Change::RemoveDomain: {
    auto it = std::find_if(domains.begin(), domains.end(),
                           [&](const std::string& d) { return SameDomain(d, change.value); });
    if (it == domains.end())
      HostCtl::Lib::ThrowMissing("The search domain " + change.value +
                                 " is not configured for netstack " + netstack_);
    domains.erase(it);
    break;
  }
  }
}

bool Dns::Has(bool domain, const std::string& value) {
  // The latest change not yet saved that concerns the value decides; else the
  // store, by index, so that adding to a long list costs no more than to a
  // short one.
  for (auto it = changes_.rbegin(); it != changes_.rend(); ++it) {
    switch (it->kind) {
    case Change::AddServer:
    case Change::RemoveServer:
      if (!domain && it->value == value)
        return it->kind == Change::AddServer;
      break;
    case Change::RemoveAllServers:
      if (!domain)
        return false;
      break;
    case Change::AddDomain:
    case Change::RemoveDomain:
      if (domain && SameDomain(it->value, value))
        return it->kind == Change::AddDomain;
      break;
    }
  }
  Store& store = HostStore();
  return store.Read([&] { return Model::IpSvc::HasDnsEntry(store, netstack_, domain, value); });
}

void Dns::Record(Change change) {
  bool domain = change.kind == Change::AddDomain || change.kind == Change::RemoveDomain;
  if (change.kind == Change::RemoveAllServers) {
    Has(false, ""); // Refuses a missing netstack.
  } else if (bool present = Has(domain, change.value);
             change.kind == Change::AddServer || change.kind == Change::AddDomain) {
    if (present)
      HostCtl::Lib::ThrowExists(std::string(domain ? "The search domain " : "The DNS server ") +
                                change.value + " is already configured for netstack " + netstack_);
  } else if (!present) {
    HostCtl::Lib::ThrowMissing(std::string(domain ? "The search domain " : "The DNS server ") +
                               change.value + " is not configured for netstack " + netstack_);
  }
  changes_.push_back(std::move(change));
  loaded_ = false;
}

/// Appends a server; refuses one already in the list.
void Dns::AddUserNameServer(const HostCtl::Network::IpAddress& address) {
  HostStore().CheckFault("AddUserNameServer", netstack_);
  Record({Change::AddServer, address.GetStringAddress()});
}

/// Removes a server; refuses one not in the list.
void Dns::RemoveNameServer(const HostCtl::Network::IpAddress& address) {
  HostStore().CheckFault("RemoveNameServer", netstack_);
  Record({Change::RemoveServer, address.GetStringAddress()});
}

/// Removes every server.
void Dns::RemoveNameServers() {
  HostStore().CheckFault("RemoveNameServers", netstack_);
  Record({Change::RemoveAllServers, ""});
}

/// The servers in order of use.
std::vector<std::string> Dns::GetNameServers() {
  HostStore().CheckFault("GetNameServers", netstack_);
  if (!loaded_)
    Refresh();
  return servers_;
}

/// Appends a search domain; refuses a malformed or duplicate one.
void Dns::AddUserSearchDomain(const std::string& domain) {
  HostStore().CheckFault("AddUserSearchDomain", netstack_);
  Model::IpSvc::CheckSearchDomain(domain);
  Record({Change::AddDomain, domain});
}

/// Removes a search domain; refuses one not in the list.
void Dns::RemoveSearchDomain(const std::string& domain) {
  HostStore().CheckFault("RemoveSearchDomain", netstack_);
  Record({Change::RemoveDomain, domain});
}

/// The search domains in search order, separated by blanks.
std::string Dns::GetSearchDomainsString() {
  HostStore().CheckFault("GetSearchDomainsString", netstack_);
  if (!loaded_)
    Refresh();
  std::string text;
  for (const std::string& domain : domains_)
    text += (text.empty() ? "" : " ") + domain;
  return text;
}

/// Writes the changes made through this object.
void Dns::SaveConfig() {
  Store& store = HostStore();
  store.CheckFault("SaveConfig", netstack_);
  if (changes_.empty())
    return;
  // Each change is checked again against the stored configuration and
  // applied as one row operation.
  store.Write([&] {
    namespace IpSvc = Model::IpSvc;
    for (const Change& change : changes_) {
      const bool domain = change.kind == Change::AddDomain || change.kind == Change::RemoveDomain;
      if (change.kind == Change::RemoveAllServers) {
        IpSvc::ClearDnsServers(store, netstack_);
        continue;
      }
      const bool present = IpSvc::HasDnsEntry(store, netstack_, domain, change.value);
      const bool add = change.kind == Change::AddServer || change.kind == Change::AddDomain;
      const char* what = domain ? "The search domain " : "The DNS server ";
      if (add && present)
        HostCtl::Lib::ThrowExists(what + change.value + " is already configured for netstack " +
                                  netstack_);
      if (!add && !present)
        HostCtl::Lib::ThrowMissing(what + change.value + " is not configured for netstack " +
                                   netstack_);
      if (add)
        IpSvc::AppendDnsEntry(store, netstack_, domain, change.value);
      else
        IpSvc::RemoveDnsEntry(store, netstack_, domain, change.value);
    }
  });
  changes_.clear();
  loaded_ = false;
}

} // namespace Sim
