//===- IpSec.cpp - The kernel's IPsec databases ---------------------------===//
#include "sim/IpSec.h"

#include "HostCtl/Lib.h"
#include "HostCtl/Presence.h"
#include "model/IpServicesModel.h"
#include "model/Store.h"

#include <algorithm>

namespace Sim {

using HostCtl::Lib::HostCtlException;
using HostCtl::Network::IpSecSadParam;
using HostCtl::Network::IpSecSpdParam;
using Model::Statement;
using Model::Store;

IpSec::IpSec(StorePtr store) : UsesStore(std::move(store)) {}
IpSec::~IpSec() = default;

/// Adds an SA. Refuses a duplicate name, a name reserved for key exchange,
/// a destination and SPI already in use, bad addresses and keys of the
/// wrong length for their algorithm.
void IpSec::AddSADConfig(const IpSecSadParam& sa) {
  Store& store = HostStore();
  store.CheckFault("AddSADConfig", sa.name);
  if (sa.name == "auto")
    throw HostCtlException("The SA name auto is reserved for SAs made by key exchange");
  IpSecSadParam added = sa;
  added.state = 1; // A manually keyed SA is mature at once.
  added.lifetime = 0;
  store.Write([&] { Model::IpSvc::InsertSa(store, added); });
}

namespace {

/// Marks the policies bound to SA \p name as having lost their SA.
void OrphanPolicies(Store& store, const std::string& name) {
  store.Prepare("UPDATE ipsvc_ipsec_sp SET sa_name = '', sa_lost = 1 WHERE sa_name = ?")
      .Bind(1, name)
      .Run();
}

} // namespace

/// Removes the SA of that name; the policies bound to it lose their SA.
void IpSec::RemoveSADConfig(const std::string& name) {
  Store& store = HostStore();
  store.CheckFault("RemoveSADConfig", name);
  store.Write([&] {
    if (name != "auto")
      store.Prepare("DELETE FROM ipsvc_ipsec_sa WHERE name = ?").Bind(1, name).Run();
    if (name == "auto" || store.Changes() == 0)
      HostCtl::Lib::ThrowMissing("No SA named " + name + " exists");
    OrphanPolicies(store, name);
  });
}

/// Removes the SA made by key exchange with these addresses and SPI.
void IpSec::RemoveAutoSADConfig(const IpSecSadParam& sa) {
  Store& store = HostStore();
  store.CheckFault("RemoveAutoSADConfig", sa.name);
  std::string source = HostCtl::Network::Ipv6Address(sa.srcAddress).GetStringAddress();
  std::string destination = HostCtl::Network::Ipv6Address(sa.dstAddress).GetStringAddress();
  store.Write([&] {
    store
        .Prepare("DELETE FROM ipsvc_ipsec_sa WHERE name = 'auto' AND source = ? AND destination "
                 "= ? AND spi = ?")
        .BindAll(source, destination, static_cast<int64_t>(sa.spi))
        .Run();
    if (store.Changes() == 0)
      throw HostCtlException("No auto SA from " + source + " to " + destination +
                             " with that SPI exists");
  });
}

/// Removes every SA.
void IpSec::FlushSADConfig() {
  Store& store = HostStore();
  store.CheckFault("FlushSADConfig", "*");
  store.Write([&] {
    store.Exec("UPDATE ipsvc_ipsec_sp SET sa_name = '', sa_lost = 1 WHERE sa_name <> ''");
    store.Exec("DELETE FROM ipsvc_ipsec_sa");
  });
}

/// Every SA, in the order they were added.
void IpSec::GetSADConfigList(std::vector<IpSecSadParam>& list) {
  Store& store = HostStore();
  store.CheckFault("GetSADConfigList", "*");
  store.Read([&] {
    Statement rows = store.Prepare(
        "SELECT name, source, destination, spi, mode, encryption, integrity, encryption_key, "
        "integrity_key, state, lifetime FROM ipsvc_ipsec_sa ORDER BY id");
    enum {
      kName,
      kSource,
      kDestination,
      kSpi,
      kMode,
      kEncryption,
      kIntegrity,
      kEncryptionKey,
      kIntegrityKey,
      kState,
      kLifetime
    };
    while (rows.Step()) {
      IpSecSadParam sa;
      sa.name = rows.Text(kName);
      sa.srcAddress = rows.Text(kSource);
      sa.dstAddress = rows.Text(kDestination);
      sa.spi = rows.Int<uint32_t>(kSpi);
      sa.mode = rows.Int<int>(kMode);
      sa.encryptionAlgorithm = rows.Int<int>(kEncryption);
      sa.integrityAlgorithm = rows.Int<int>(kIntegrity);
      sa.encryptionKey = rows.Text(kEncryptionKey);
      sa.integrityKey = rows.Text(kIntegrityKey);
      sa.state = rows.Int<int>(kState);
      sa.lifetime = rows.Int<uint64_t>(kLifetime);
      list.push_back(std::move(sa));
    }
  });
}

/// Adds an SP. Refuses a duplicate name, a policy with the same selectors
/// and direction, an SA name that no SA has, and ports with a protocol
/// other than tcp or udp.
void IpSec::AddSPDConfig(const IpSecSpdParam& sp) {
  Store& store = HostStore();
  store.CheckFault("AddSPDConfig", sp.name);
  if (sp.saName == "UNKNOWN" || sp.saName == "auto")
    throw HostCtlException("No SA named " + sp.saName + " exists");
  store.Write([&] { Model::IpSvc::InsertSp(store, sp); });
}

void IpSec::RemoveSPDConfig(const std::string& name) {
  Store& store = HostStore();
  store.CheckFault("RemoveSPDConfig", name);
  store.Write([&] {
    store.Prepare("DELETE FROM ipsvc_ipsec_sp WHERE name = ?").Bind(1, name).Run();
    if (store.Changes() == 0)
      HostCtl::Lib::ThrowMissing("No SP named " + name + " exists");
  });
}

void IpSec::FlushSPDConfig() {
  Store& store = HostStore();
  store.CheckFault("FlushSPDConfig", "*");
  store.Write([&] { store.Exec("DELETE FROM ipsvc_ipsec_sp"); });
}

/// Every SP, in the order they were added; an SP whose SA was removed
/// names the SA "UNKNOWN".
void IpSec::GetSPDConfigList(std::vector<IpSecSpdParam>& list) {
  Store& store = HostStore();
  store.CheckFault("GetSPDConfigList", "*");
  store.Read([&] {
    Statement rows = store.Prepare(
        "SELECT name, source, source_prefix, source_port, destination, destination_prefix, "
        "destination_port, protocol, direction, action, mode, sa_name, sa_lost FROM "
        "ipsvc_ipsec_sp ORDER BY id");
    enum {
      kName,
      kSource,
      kSourcePrefix,
      kSourcePort,
      kDestination,
      kDestinationPrefix,
      kDestinationPort,
      kProtocol,
      kDirection,
      kAction,
      kMode,
      kSaName,
      kSaLost
    };
    while (rows.Step()) {
      IpSecSpdParam sp;
      sp.name = rows.Text(kName);
      sp.srcAddress = rows.Text(kSource);
      sp.srcPrefixLength = rows.Int<int>(kSourcePrefix);
      sp.srcPort = rows.Int<uint32_t>(kSourcePort);
      sp.dstAddress = rows.Text(kDestination);
      sp.dstPrefixLength = rows.Int<int>(kDestinationPrefix);
      sp.dstPort = rows.Int<uint32_t>(kDestinationPort);
      sp.ulProto = rows.Int<int>(kProtocol);
      sp.direction = rows.Int<int>(kDirection);
      sp.action = rows.Int<int>(kAction);
      sp.mode = rows.Int<int>(kMode);
      sp.saName = rows.Bool(kSaLost) ? std::string("UNKNOWN") : rows.Text(kSaName);
      list.push_back(std::move(sp));
    }
  });
}

} // namespace Sim
