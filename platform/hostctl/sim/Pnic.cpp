//===- Pnic.cpp - Identity, link and admin state of a physical NIC --------===//
#include "sim/Pnic.h"

#include "HostCtl/Lib.h"
#include "model/Store.h"

namespace Sim {

using HostCtl::Lib::HostCtlException;
using Model::Statement;
using Model::Store;

namespace {

// Holds its own copies of the three strings, so it stays valid after the Pnic that made it is
// gone.
class PciDeviceImpl : public HostCtl::Network::PciDevice {
public:
  PciDeviceImpl(std::string address, std::string vendor, std::string device)
      : address_(std::move(address)), vendor_(std::move(vendor)), device_(std::move(device)) {}
  std::string GetVendorName() const override { return vendor_; }
  std::string GetDeviceName() const override { return device_; }
  std::string GetAddress() const override { return address_; }

private:
  std::string address_; ///< PCI address.
  std::string vendor_;  ///< Vendor name.
  std::string device_;  ///< Device name.
};

} // namespace

namespace {

/// The columns of a NIC's basic state, as ReadPnicRow reads them.
#define PNIC_COLUMNS                                                                               \
  "name, pci_address, vendor, device, pseudo_desc, driver, admin_up, link_up, speed, duplex, "     \
  "mac, mtu FROM pnic "
// Must list the columns in the order of PNIC_COLUMNS, whose trailing "FROM pnic " lets callers
// append WHERE or ORDER BY.
enum PnicColumn {
  kName,
  kPciAddress,
  kVendor,
  kDevice,
  kPseudoDesc,
  kDriver,
  kAdminUp,
  kLinkUp,
  kSpeed,
  kDuplex,
  kMac,
  kMtu
};

/// One row of PNIC_COLUMNS.
PnicData ReadPnicRow(const Statement& row) {
  PnicData data;
  data.name = row.Text(kName);
  // A NULL pci_address marks a NIC with no PCI function. The address text is still read, but
  // callers use it only when hasPci is set.
  data.hasPci = !row.IsNull(kPciAddress);
  data.pciAddress = row.Text(kPciAddress);
  data.vendor = row.Text(kVendor);
  data.device = row.Text(kDevice);
  data.pseudoDevice = row.Text(kPseudoDesc);
  data.driver = row.Text(kDriver);
  data.adminUp = row.Bool(kAdminUp);
  data.carrier = row.Bool(kLinkUp);
  data.speed = row.Int<uint32_t>(kSpeed);
  data.duplex = row.Int<uint32_t>(kDuplex);
  data.mac = row.Text(kMac);
  data.mtu = row.Int<uint32_t>(kMtu);
  return data;
}

} // namespace

// The caller supplies the transaction. On a miss, \p data is not touched.
bool LoadPnicData(Store& store, const std::string& name, PnicData& data) {
  Statement row = store.Prepare("SELECT " PNIC_COLUMNS "WHERE name = ?");
  row.Bind(1, name);
  if (!row.Step())
    return false;
  data = ReadPnicRow(row);
  return true;
}

std::vector<PnicData> ListPnicData(Store& store) {
  std::vector<PnicData> nics;
  Statement rows = store.Prepare("SELECT " PNIC_COLUMNS "ORDER BY ord");
  while (rows.Step())
    nics.push_back(ReadPnicRow(rows));
  return nics;
}

// Nothing is read here; the first accessor loads the row through Data() and throws then if the NIC
// does not exist.
Pnic::Pnic(StorePtr store, std::string name) : UsesStore(std::move(store)), stale_(true) {
  data_.name = std::move(name);
}

Pnic::Pnic(StorePtr store, PnicData data)
    : UsesStore(std::move(store)), data_(std::move(data)), stale_(false) {}

Pnic::~Pnic() = default;

bool Pnic::IsValidPnic(Store& store, const std::string& name) {
  return store.Read([&] {
    Statement row = store.Prepare("SELECT 1 FROM pnic WHERE name = ?");
    row.Bind(1, name);
    return row.Step();
  });
}

// Reads into the mutable cache under the "GetPnic" fault name. stale_ is cleared only after a
// successful read, so a failed lookup throws again on the next access.
const PnicData& Pnic::Data() const {
  if (stale_) {
    Store& store = HostStore();
    store.CheckFault("GetPnic", data_.name);
    bool found = store.Read([&] { return LoadPnicData(store, data_.name, data_); });
    if (!found)
      throw HostCtlException("There is no physical NIC named " + data_.name + " on this host");
    stale_ = false;
  }
  return data_;
}

// Only marks the cache; the read happens at the next accessor.
void Pnic::Refresh() {
  stale_ = true;
}

// Reads the cached name without calling Data(), so it works even for a name the host does not
// have.
std::string Pnic::GetName() const {
  return data_.name;
}

std::unique_ptr<HostCtl::Network::PciDevice> Pnic::GetPciDevice() const {
  const PnicData& data = Data();
  if (!data.hasPci)
    return nullptr;
  return std::make_unique<PciDeviceImpl>(data.pciAddress, data.vendor, data.device);
}

uint32_t Pnic::GetDuplex() const {
  return Data().duplex;
}

bool Pnic::IsLinkUp() const {
  const PnicData& data = Data();
  // Link counts as up only when the NIC is both administratively up and has carrier.
  return data.adminUp && data.carrier;
}

bool Pnic::IsLinkStatusUp() const {
  return Data().carrier;
}

bool Pnic::IsAdminUp() const {
  return Data().adminUp;
}

uint32_t Pnic::GetSpeed() const {
  const PnicData& data = Data();
  // Reports 0 unless the link is up. For example, admin down with carrier and a stored speed of
  // 10000 returns 0.
  return data.adminUp && data.carrier ? data.speed : 0;
}

std::string Pnic::GetDriverName() const {
  return Data().driver;
}

HostCtl::Network::MacAddress Pnic::GetMacAddress() const {
  return HostCtl::Network::MacAddress(Data().mac);
}

uint32_t Pnic::GetMtu() const {
  return Data().mtu;
}

std::string Pnic::GetPseudoDeviceDescription() const {
  return Data().pseudoDevice;
}

void Pnic::SetAdminStatus(bool up) {
  Store& store = HostStore();
  store.CheckFault("SetAdminStatus", data_.name);
  store.Write([&] {
    Statement update = store.Prepare("UPDATE pnic SET admin_up = ? WHERE name = ?");
    update.BindAll(up, data_.name).Run();
    // The UPDATE leaves zero rows changed only when the name matches no NIC. The throw happens
    // inside the write transaction.
    if (store.Changes() == 0)
      throw HostCtlException("There is no physical NIC named " + data_.name + " on this host");
  });
  // Data() rereads the whole row at the next accessor.
  stale_ = true;
}

} // namespace Sim
