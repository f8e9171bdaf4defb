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
//===----------------------------------------------------------------------===//
#pragma once

#include "Kernel.h"

#include <map>
#include <string>
#include <vector>

namespace LinuxHostTest {

class FakeKernel final : public LinuxHost::KernelView {
public:
  std::vector<LinuxNet::Link> links;
  std::vector<LinuxNet::Address> addresses;
  std::vector<LinuxNet::Route> routes;
  std::vector<LinuxNet::Neighbour> neighbours;
  std::map<std::string, std::string> sysctls;
  std::map<std::string, std::string> files;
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

private:
  /// Logs \p line and fails when it is the one to fail.
  void Call(const std::string& line);
  /// What the kernel drops with the link's last IPv4 address.
  void DropIpv4(int index);
  int nextIndex_ = 1;
};

} // namespace LinuxHostTest
