//===- sim/Pnic.h - A physical NIC of the simulated host ------------------===//
//
// Pnic reads the NIC's basic state once and keeps it until Refresh() or a
// change through this object; every other record is read from the host when
// asked. Each area implements its operations in its own source file.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "HostCtl/Network/Pnic.h"
#include "HostCtl/Network/Switching.h"
#include "backend/Backend.h"
#include "sim/HostStore.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Model {
class Store;
} // namespace Model

namespace Sim {

/// The basic state of a physical NIC.
struct PnicData {
  std::string name;         ///< NIC name, such as vmnic0.
  bool hasPci = false;      ///< The NIC has a PCI function.
  std::string pciAddress;   ///< PCI address, when hasPci.
  std::string vendor;       ///< PCI vendor name.
  std::string device;       ///< PCI device name.
  std::string pseudoDevice; ///< Description of a NIC without PCI function.
  std::string driver;       ///< Driver name.
  bool adminUp = false;     ///< Administratively up.
  bool carrier = false;     ///< The PHY has carrier.
  uint32_t speed = 0;       ///< Mbps.
  uint32_t duplex = 0;      ///< 1 full, 2 half.
  std::string mac;          ///< MAC address text.
  uint32_t mtu = 0;         ///< MTU.
};

/// Reads the basic state of NIC \p name into \p data; false when the host has
/// no such NIC (inside a transaction).
bool LoadPnicData(Model::Store& store, const std::string& name, PnicData& data);
/// The basic state of every NIC of the host, in the host's order (inside a
/// transaction).
std::vector<PnicData> ListPnicData(Model::Store& store);

class Pnic : public HostCtl::Backend::Pnic, private UsesStore {
public:
  /// A NIC looked up by name; operations on a name that is no NIC of the host
  /// throw HostCtlException.
  Pnic(StorePtr store, std::string name);
  Pnic(StorePtr store, PnicData data);
  ~Pnic() override;

  /// Whether the host has a physical NIC of that name.
  static bool IsValidPnic(Model::Store& store, const std::string& name);
  /// The name of hardware capability bit \p bit ("" for a bit with no name).
  static std::string GetHwCapName(Model::Store& store, int bit);

#define HOST_OP HOST_OP_OVERRIDE
#include "backend/Pnic.def"

protected:
  /// The basic state, read from the host when stale; throws HostCtlException
  /// when the host has no NIC of this name.
  const PnicData& Data() const;

private:
  mutable PnicData data_; ///< Cached basic state.
  mutable bool stale_;    ///< data_ must be read again.
};

} // namespace Sim
