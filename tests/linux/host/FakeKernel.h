//===- tests/linux/host/FakeKernel.h - A kernel made of records ------------===//
//
// FakeKernel replays records a test sets up (links, addresses, routes,
// neighbours, settings, files) and keeps the kernel's rules that the
// backend's plans depend on: a primary IPv4 address takes its secondaries
// along unless promote_secondaries is on, a link's last IPv4 address takes
// its IPv4 routes and neighbours along, a link set down loses its IPv6
// addresses, routes and neighbours, a gateway must be on a subnet of its
// device, a new MAC address flushes the link's neighbours, and a route's
// destination and metric are its key. Every change is
// logged in ip's words; one can be made to fail.
//
// A NIC's driver is a Driver record per link: what the record leaves unset
// is what the driver lacks (EOPNOTSUPP, in the kernel library's words).
// Driver changes are logged in ethtool's words ("ethtool -G vmnic1 rx 512")
// and keep the rules the NIC operations meet: wake-on-LAN modes outside the
// supported ones, an EEPROM write with the wrong magic or past the end, and
// a fixed feature, an unknown speed or duplex, and an empty EEPROM write
// are refused (EINVAL).
//
//===----------------------------------------------------------------------===//
#pragma once

#include "Kernel.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace LinuxHostTest {

/// What one link's driver answers; unset parts are not supported.
struct Driver {
  std::optional<LinuxNet::DriverInfo> info;
  std::optional<LinuxNet::LinkSettings> settings;
  std::optional<std::vector<LinuxNet::Feature>> features;
  std::optional<LinuxNet::Channels> channels;
  std::optional<LinuxNet::Rings> rings;
  std::optional<LinuxNet::Coalesce> coalesce;
  std::optional<LinuxNet::Pause> pause;
  std::optional<LinuxNet::WakeOnLan> wakeOnLan;
  std::optional<uint32_t> messageLevel;
  std::optional<std::vector<uint8_t>> eeprom;
  uint32_t eepromMagic = 0; ///< The key a write must give.
  std::optional<LinuxNet::RegisterDump> registers;
  std::optional<LinuxNet::SelfTestResult> selfTest;
  std::optional<std::vector<std::pair<std::string, uint64_t>>> stats;
  std::optional<LinuxNet::DcbInfo> dcb;
};

class FakeKernel final : public LinuxHost::KernelView {
public:
  std::vector<LinuxNet::Link> links;
  std::vector<LinuxNet::Address> addresses;
  std::vector<LinuxNet::Route> routes;
  std::vector<LinuxNet::Neighbour> neighbours;
  std::map<std::string, std::string> sysctls;
  std::map<std::string, std::string> files;
  /// The drivers by link name; a link without one supports nothing.
  std::map<std::string, Driver> drivers;
  /// Every change made, in order ("route add", "address del", ...).
  std::vector<std::string> calls;
  /// The first change whose call line starts with this fails (EINVAL).
  std::string failOn;
  /// Every change whose call line starts with one of these fails (EINVAL).
  std::vector<std::string> failAlways;

  // --- Building the records.
  LinuxNet::Link& AddLink(const std::string& name, const std::string& kind = "veth");
  /// Adds an address as `ip address add` does (and its connected route).
  void Address(const std::string& device, const std::string& prefix, uint32_t flags = 0);
  /// Adds a route as `ip route add` does ("default via 10.2.0.1 dev vmnic1").
  void Route(const std::string& destination, const std::string& gateway, const std::string& device,
             uint32_t metric = 0, uint8_t protocol = 4, uint8_t type = 1);
  void Neighbour(const std::string& device, const std::string& address);
  int IndexOf(const std::string& name) const;

  // --- KernelView.
  std::vector<LinuxNet::Link> Links() override { return links; }
  std::vector<LinuxNet::Address> Addresses(LinuxNet::Family family) override;
  std::vector<LinuxNet::Route> Routes(LinuxNet::Family family, uint32_t table) override;
  std::vector<LinuxNet::Neighbour> Neighbours(LinuxNet::Family family) override;
  std::string Sysctl(const std::string& key) override;
  std::string ReadFile(const std::string& path) override;
  bool FileExists(const std::string& path) override { return files.count(path) != 0; }
  void ChangeLink(const std::string& name, const LinuxNet::LinkChange& change) override;
  void CreateBridge(const std::string& name) override;
  void DeleteLink(const std::string& name) override;
  void AddBridgeVlan(const std::string& port, uint16_t vid) override;
  void DeleteBridgeVlan(const std::string& port, uint16_t vid) override;
  void AddAddress(const LinuxNet::AddressSpec& spec) override;
  void DeleteAddress(const std::string& device, const LinuxNet::IpPrefix& prefix) override;
  void AddRoute(const LinuxNet::RouteSpec& spec) override;
  void DeleteRoute(const LinuxNet::RouteSpec& spec) override;
  void SetNeighbour(const LinuxNet::NeighbourSpec& spec) override;
  void DeleteNeighbour(const std::string& device, const LinuxNet::IpAddress& address) override;
  void WriteSysctl(const std::string& key, const std::string& value) override;
  void EditFile(const std::string& path,
                const std::function<std::string(const std::string&)>& edit) override;
  void WriteFile(const std::string& path, const std::string& content) override;
  void RemoveFile(const std::string& path) override;
  LinuxNet::DriverInfo GetDriverInfo(const std::string& dev) override;
  LinuxNet::LinkSettings GetLinkSettings(const std::string& dev) override;
  void SetLinkSettings(const std::string& dev, const LinuxNet::LinkSettingsChange& change) override;
  void RestartNegotiation(const std::string& dev) override;
  std::vector<LinuxNet::Feature> GetFeatures(const std::string& dev) override;
  void SetFeatures(const std::string& dev,
                   const std::vector<std::pair<std::string, bool>>& changes) override;
  void SetOffload(const std::string& dev, LinuxNet::OffloadGroup group, bool on) override;
  LinuxNet::Channels GetChannels(const std::string& dev) override;
  void SetChannels(const std::string& dev, const LinuxNet::Channels& change) override;
  LinuxNet::Rings GetRings(const std::string& dev) override;
  void SetRings(const std::string& dev, const LinuxNet::Rings& change) override;
  LinuxNet::Coalesce GetCoalesce(const std::string& dev) override;
  void SetCoalesce(const std::string& dev, const LinuxNet::Coalesce& change) override;
  LinuxNet::Pause GetPause(const std::string& dev) override;
  void SetPause(const std::string& dev, const LinuxNet::Pause& change) override;
  LinuxNet::WakeOnLan GetWakeOnLan(const std::string& dev) override;
  void SetWakeOnLan(const std::string& dev, uint32_t modes) override;
  uint32_t GetMessageLevel(const std::string& dev) override;
  void SetMessageLevel(const std::string& dev, uint32_t level) override;
  std::vector<uint8_t> ReadEeprom(const std::string& dev, uint32_t offset,
                                  uint32_t length) override;
  void WriteEeprom(const std::string& dev, uint32_t magic, uint32_t offset,
                   const std::vector<uint8_t>& data) override;
  LinuxNet::RegisterDump DumpRegisters(const std::string& dev) override;
  LinuxNet::SelfTestResult RunSelfTest(const std::string& dev, bool offline) override;
  std::vector<std::pair<std::string, uint64_t>> GetDriverStats(const std::string& dev) override;
  LinuxNet::DcbInfo GetDcb(const std::string& dev) override;

  /// The ethtool names of the coalescing parameters beside their members.
  static const std::vector<std::pair<const char*, std::optional<uint32_t> LinuxNet::Coalesce::*>>&
  CoalesceNames();

private:
  /// \p dev's record of \p what; throws EOPNOTSUPP when the driver lacks it.
  template <typename T>
  T& Supported(const std::string& dev, std::optional<T> Driver::*part, const char* what);

  /// Logs \p line and fails when it is the one to fail.
  void Call(const std::string& line);
  /// What the kernel drops with the link's last IPv4 address.
  void DropIpv4(int index);
  int nextIndex_ = 1;
};

} // namespace LinuxHostTest
