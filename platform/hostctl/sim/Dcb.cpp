//===- Dcb.cpp - DCB state of a physical NIC ------------------------------===//
//
// Every operation checks for a declared fault named after it, then reads the
// NIC's DCB record in a read transaction.
//
//===----------------------------------------------------------------------===//
#include "sim/Dcb.h"

#include "HostCtl/Lib.h"
#include "model/NicHwModel.h"

namespace Sim {

using HostCtl::Lib::HostCtlException;
using Model::Store;
using namespace HostCtl::Network;

namespace {

/// The DCB state of \p nic in \p store after the fault check of \p operation.
Model::DcbState ReadDcb(Store& store, const char* operation, const std::string& nic) {
  store.CheckFault(operation, nic);
  return store.Read([&] {
    if (!Model::NicHwPnicExists(store, nic))
      throw HostCtlException("There is no physical NIC named " + nic + " on this host");
    std::string text;
    if (!Model::LoadNicHwRecord(store, nic, "dcb", text))
      throw HostCtlException(nic + " does not support DCB");
    Model::DcbState state;
    try {
      Model::Decode(nlohmann::ordered_json::parse(text), nic + ".dcb", state);
    } catch (const std::exception& e) {
      throw HostCtlException("The stored DCB record of " + nic + " is damaged: " + e.what());
    }
    return state;
  });
}

} // namespace

Dcb::Dcb(StorePtr store, std::string nic) : UsesStore(std::move(store)), nic_(std::move(nic)) {}
Dcb::~Dcb() = default;

/// A HostCtl::Network::DcbMode code.
uint32_t Dcb::GetMode() const {
  return ReadDcb(HostStore(), "GetMode", nic_).mode;
}

bool Dcb::IsEnabled() const {
  return ReadDcb(HostStore(), "IsEnabled", nic_).enabled;
}

DcbCapabilities Dcb::GetCapabilities() const {
  return ReadDcb(HostStore(), "GetCapabilities", nic_).caps;
}

bool Dcb::IsPfcEnabled() const {
  return ReadDcb(HostStore(), "IsPfcEnabled", nic_).pfcEnabled;
}

/// PFC enable bit per priority (bit i = priority i).
uint8_t Dcb::GetPfcConfig() const {
  return ReadDcb(HostStore(), "GetPfcConfig", nic_).pfcConfig;
}

DcbIeeeEtsConfig Dcb::GetIeeeEtsConfig() const {
  return ReadDcb(HostStore(), "GetIeeeEtsConfig", nic_).ets;
}

DcbIeeePfcConfig Dcb::GetIeeePfcConfig() const {
  return ReadDcb(HostStore(), "GetIeeePfcConfig", nic_).pfc;
}

std::vector<DcbAppInfo> Dcb::GetAppInfo() const {
  return ReadDcb(HostStore(), "GetAppInfo", nic_).apps;
}

} // namespace Sim
