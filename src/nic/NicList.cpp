//===- NicList.cpp - network nic list ---------------------------------------===//
//
// Lists every physical NIC with its PCI address, driver, states, speed,
// duplex, MAC address, MTU, description and backing DPU.
//
//===----------------------------------------------------------------------===//
#include "common/CommandDef.h"
#include "nic.h"
#include "nic/PseudoDevice.h"

#include "Fabrik/Call.h"
#include "Fabrik/MetaObj.h"
#include "HostCtl/Lib.h"
#include "HostCtl/Network/NetworkInfo.h"
#include "HostCtl/SmartNic.h"

#include <cstring>
#include <vector>

namespace CorvexCli::NetworkNamespace {

using namespace Fabrik;

namespace {

const std::string kNic = "Nic";
const std::string kName = "Name";
const std::string kPciDevice = "PCI Device";
const std::string kDriver = "Driver";
const std::string kLink = "Link";
const std::string kAdminStatus = "Admin Status";
const std::string kLinkStatus = "Link Status";
const std::string kSpeed = "Speed";
const std::string kDuplex = "Duplex";
const std::string kMacAddress = "MAC Address";
const std::string kMtu = "MTU";
const std::string kDescription = "Description";
const std::string kDpuId = "DPU Id";

const char* UpDown(bool up) {
  return up ? "Up" : "Down";
}

} // namespace

// Splits a pseudo device's description on ':', skipping empty fields. Only a text starting with
// USB-NIC, ACPI-NIC or PhyDev yields names, taking field 1 as vendor and field 2 as device.
// "USB-NIC:VendorA:Dev1" gives VendorA and Dev1, and "USB-NIC::Dev1" gives vendor Dev1 and device
// Unknown. Any other text, or an empty one, leaves both as "Unknown".
void ParsePseudoDevice(const std::string& text, std::string& vendor, std::string& device) {
  vendor = "Unknown";
  device = "Unknown";
  // The description is read as a 127-character text at most.
  char buffer[128];
  // strncpy does not terminate a copy that fills the buffer, hence the explicit null in the last
  // byte; longer text is cut at 127 characters.
  std::strncpy(buffer, text.c_str(), sizeof buffer - 1);
  buffer[sizeof buffer - 1] = '\0';
  std::vector<std::string> fields;
  for (const char* p = buffer; *p;) {
    while (*p == ':')
      ++p;
    const char* start = p;
    while (*p && *p != ':')
      ++p;
    if (p > start)
      fields.emplace_back(start, p);
  }
  if (fields.empty())
    return;
  static const char* const kPrefixes[] = {"USB-NIC", "ACPI-NIC", "PhyDev"};
  for (const char* prefix : kPrefixes) {
    // The prefix is compared only with the start of the text, so "PhyDev2:..." matches as well.
    if (std::strncmp(buffer, prefix, std::strlen(prefix)) == 0) {
      if (fields.size() > 1)
        vendor = fields[1];
      if (fields.size() > 2)
        device = fields[2];
      return;
    }
  }
}

constexpr FieldDef kNicFields[] = {
    {kName, FieldKind::String},        {kPciDevice, FieldKind::String},
    {kDriver, FieldKind::String},      {kLink, FieldKind::String},
    {kAdminStatus, FieldKind::String}, {kLinkStatus, FieldKind::String},
    {kSpeed, FieldKind::Integer},      {kDuplex, FieldKind::String},
    {kMacAddress, FieldKind::String},  {kMtu, FieldKind::Integer},
    {kDescription, FieldKind::String}, {kDpuId, FieldKind::String},
};

static std::shared_ptr<MetaObj::MetaStruct> NicStructure() {
  return MakeStructure(kNic, kNicFields);
}

static void ListNics(const CallSpec::Input& /*input*/, CallSpec::Output& output) {
  try {
    std::unique_ptr<HostCtl::Network::NetworkInfo> info =
        HostCtl::Network::NetworkFactory::GetNetworkInfo();
    // A HostCtlException anywhere in the loop drops the whole list, and only the error message is
    // output.
    auto list = MetaObj::MetaList::New(MetaObj::Struct, NicStructure());
    for (const auto& nic : info->GetPnics(HostCtl::Network::PnicGetAll)) {
      // Null entries from GetPnics are skipped rather than shown.
      if (!nic)
        continue;
      auto row = NicStructure();
      const std::string name = nic->GetName();
      row->SetField(kName, name);
      std::string pci, vendor, device;
      // A NIC without a PCI device shows "Pseudo" and takes its vendor and device names from the
      // pseudo device description.
      if (auto pciDevice = nic->GetPciDevice()) {
        pci = pciDevice->GetAddress();
        vendor = pciDevice->GetVendorName();
        device = pciDevice->GetDeviceName();
      } else {
        pci = "Pseudo";
        ParsePseudoDevice(nic->GetPseudoDeviceDescription(), vendor, device);
      }
      row->SetField(kPciDevice, pci);
      row->SetField(kDriver, nic->GetDriverName());
      row->SetField(kLink, UpDown(nic->IsLinkUp()));
      row->SetField(kAdminStatus, UpDown(nic->IsAdminUp()));
      row->SetField(kLinkStatus, UpDown(nic->IsLinkStatusUp()));
      row->SetField(kSpeed, static_cast<long>(nic->GetSpeed()));
      // Only duplex code 1 shows as Full; every other code shows as Half.
      row->SetField(kDuplex, nic->GetDuplex() == 1 ? "Full" : "Half");
      row->SetField(kMacAddress, nic->GetMacAddress().GetStringAddress());
      row->SetField(kMtu, static_cast<long>(nic->GetMtu()));
      // For PCI devices the names come from the PCI device; for pseudo devices they come from the
      // parsed description.
      row->SetField(kDescription, vendor + " " + device);
      std::string dpu = "N/A";
      if (auto smartNic = HostCtl::SmartNic::SmartNicInfo::GetSmartNicByPnic(name))
        dpu = smartNic->GetId();
      row->SetField(kDpuId, dpu);
      list->Add(row);
    }
    output.SetRootObject(list);
  } catch (const HostCtl::Lib::HostCtlException& e) {
    output.AddErrorMessage(std::string("Unable to list NICs.  Error was ") + e.what());
  }
}

// Link and DPU Id are filled in every row but are not among these default table columns.
constexpr TextRef kNicColumns[] = {kName,  kPciDevice, kDriver,     kAdminStatus, kLinkStatus,
                                   kSpeed, kDuplex,    kMacAddress, kMtu,         kDescription};
constexpr OutputDefault kNicListOutput[] = {{{"fields:", kNic}, {}, kNicColumns}};

constexpr CommandDef kNicListCommand = {
    .description = "This command will list the Physical NICs currently installed and loaded on the "
                   "system.",
    .formatter = "table",
    .output = kNicListOutput,
    .result = ResultDef::ListOf(NicStructure),
    .run = ListNics,
};
CORVEX_DEFINE_COMMAND(NicList, kNicListCommand)

} // namespace CorvexCli::NetworkNamespace
