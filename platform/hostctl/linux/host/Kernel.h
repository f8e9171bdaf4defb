//===- linux/host/Kernel.h - What the backend reads and changes ------------===//
//
// KernelView is the backend's whole view of one network namespace: the
// reads its mapping rules work on (links, addresses, routes of every table,
// neighbours, settings, the resolver and hosts files) and the changes its
// steps make. The Linux host uses the one over linuxnet (MakeKernelView);
// unit tests give the backend a fake that replays records, so that the
// mapping rules and the step lists run without root.
//
// A NIC's driver settings (ethtool) and its DCB state are in the view too,
// so that the NIC operations run on records. IPsec and namespace management
// are not: the operations that use them call linuxnet directly, and only on
// the real host.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "LinuxNet/Addresses.h"
#include "LinuxNet/Dcb.h"
#include "LinuxNet/Ethtool.h"
#include "LinuxNet/Links.h"
#include "LinuxNet/Neighbours.h"
#include "LinuxNet/Routes.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace LinuxNet {
class Namespace;
}

namespace LinuxHost {

/// One namespace as the backend sees it. Every read is of the kernel's
/// state at the time of the call; every change throws LinuxNet::Error with
/// the kernel's reason.
class KernelView {
public:
  virtual ~KernelView();

  // --- Reads.
  virtual std::vector<LinuxNet::Link> Links() = 0;
  /// The link named \p name, or nullopt (also for a name no link can have).
  virtual std::optional<LinuxNet::Link> FindLink(const std::string& name);
  virtual std::vector<LinuxNet::Address> Addresses(LinuxNet::Family family) = 0;
  /// The routes of \p table (LinuxNet::kAllTables: of every table).
  virtual std::vector<LinuxNet::Route> Routes(LinuxNet::Family family, uint32_t table) = 0;
  virtual std::vector<LinuxNet::Neighbour> Neighbours(LinuxNet::Family family) = 0;
  /// A net.* setting; throws when the namespace has no such setting.
  virtual std::string Sysctl(const std::string& key) = 0;
  /// The content of a file; "" for a missing one.
  virtual std::string ReadFile(const std::string& path) = 0;
  /// Whether \p path exists (a dangling symbolic link counts).
  virtual bool FileExists(const std::string& path) = 0;

  // --- Changes.
  virtual void ChangeLink(const std::string& name, const LinuxNet::LinkChange& change) = 0;
  virtual void CreateBridge(const std::string& name) = 0;
  virtual void DeleteLink(const std::string& name) = 0;
  virtual void AddBridgeVlan(const std::string& port, uint16_t vid) = 0;
  virtual void DeleteBridgeVlan(const std::string& port, uint16_t vid) = 0;
  virtual void AddAddress(const LinuxNet::AddressSpec& spec) = 0;
  virtual void DeleteAddress(const std::string& device, const LinuxNet::IpPrefix& prefix) = 0;
  virtual void AddRoute(const LinuxNet::RouteSpec& spec) = 0;
  virtual void DeleteRoute(const LinuxNet::RouteSpec& spec) = 0;
  /// Adds or replaces the entry.
  virtual void SetNeighbour(const LinuxNet::NeighbourSpec& spec) = 0;
  virtual void DeleteNeighbour(const std::string& device, const LinuxNet::IpAddress& address) = 0;
  virtual void WriteSysctl(const std::string& key, const std::string& value) = 0;
  /// Under the directory's lock: reads the file and writes what \p edit
  /// makes of it when that differs (atomically, keeping owner and mode).
  virtual void EditFile(const std::string& path,
                        const std::function<std::string(const std::string&)>& edit) = 0;
  /// Writes the file atomically, making it and its directory if need be.
  virtual void WriteFile(const std::string& path, const std::string& content) = 0;
  /// Removes the file (a missing one is no error).
  virtual void RemoveFile(const std::string& path) = 0;

  // --- A NIC's driver (ethtool) and DCB, as the LinuxNet functions of the
  // same names; what a driver lacks throws EOPNOTSUPP.
  virtual LinuxNet::DriverInfo GetDriverInfo(const std::string& dev) = 0;
  virtual LinuxNet::LinkSettings GetLinkSettings(const std::string& dev) = 0;
  virtual void SetLinkSettings(const std::string& dev,
                               const LinuxNet::LinkSettingsChange& change) = 0;
  virtual void RestartNegotiation(const std::string& dev) = 0;
  virtual std::vector<LinuxNet::Feature> GetFeatures(const std::string& dev) = 0;
  virtual void SetFeatures(const std::string& dev,
                           const std::vector<std::pair<std::string, bool>>& changes) = 0;
  virtual void SetOffload(const std::string& dev, LinuxNet::OffloadGroup group, bool on) = 0;
  virtual LinuxNet::Channels GetChannels(const std::string& dev) = 0;
  virtual void SetChannels(const std::string& dev, const LinuxNet::Channels& change) = 0;
  virtual LinuxNet::Rings GetRings(const std::string& dev) = 0;
  virtual void SetRings(const std::string& dev, const LinuxNet::Rings& change) = 0;
  virtual LinuxNet::Coalesce GetCoalesce(const std::string& dev) = 0;
  virtual void SetCoalesce(const std::string& dev, const LinuxNet::Coalesce& change) = 0;
  virtual LinuxNet::Pause GetPause(const std::string& dev) = 0;
  virtual void SetPause(const std::string& dev, const LinuxNet::Pause& change) = 0;
  virtual LinuxNet::WakeOnLan GetWakeOnLan(const std::string& dev) = 0;
  virtual void SetWakeOnLan(const std::string& dev, uint32_t modes) = 0;
  virtual uint32_t GetMessageLevel(const std::string& dev) = 0;
  virtual void SetMessageLevel(const std::string& dev, uint32_t level) = 0;
  virtual std::vector<uint8_t> ReadEeprom(const std::string& dev, uint32_t offset,
                                          uint32_t length) = 0;
  virtual void WriteEeprom(const std::string& dev, uint32_t magic, uint32_t offset,
                           const std::vector<uint8_t>& data) = 0;
  virtual LinuxNet::RegisterDump DumpRegisters(const std::string& dev) = 0;
  virtual LinuxNet::SelfTestResult RunSelfTest(const std::string& dev, bool offline) = 0;
  virtual std::vector<std::pair<std::string, uint64_t>> GetDriverStats(const std::string& dev) = 0;
  virtual LinuxNet::DcbInfo GetDcb(const std::string& dev) = 0;
};

/// The view of \p ns through linuxnet; \p ns must outlive it.
std::unique_ptr<KernelView> MakeKernelView(LinuxNet::Namespace& ns);

} // namespace LinuxHost
