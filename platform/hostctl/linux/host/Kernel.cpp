//===- linux/host/Kernel.cpp - The kernel view over linuxnet ---------------===//
#include "Kernel.h"

#include "LinuxNet/Error.h"
#include "LinuxNet/Files.h"
#include "LinuxNet/Namespace.h"
#include "LinuxNet/Sysctl.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace LinuxHost {

KernelView::~KernelView() = default;

std::optional<LinuxNet::Link> KernelView::FindLink(const std::string& name) {
  if (!LinuxNet::IsValidLinkName(name))
    return std::nullopt;
  for (LinuxNet::Link& link : Links())
    if (link.name == name)
      return std::move(link);
  return std::nullopt;
}

namespace {

class LinuxKernel final : public KernelView {
public:
  explicit LinuxKernel(LinuxNet::Namespace& ns) : ns_(ns) {}

  std::vector<LinuxNet::Link> Links() override { return LinuxNet::ListLinks(ns_); }
  std::optional<LinuxNet::Link> FindLink(const std::string& name) override {
    if (!LinuxNet::IsValidLinkName(name))
      return std::nullopt;
    return LinuxNet::GetLink(ns_, name, false);
  }
  std::vector<LinuxNet::Address> Addresses(LinuxNet::Family family) override {
    return LinuxNet::ListAddresses(ns_, family);
  }
  std::vector<LinuxNet::Route> Routes(LinuxNet::Family family, uint32_t table) override {
    return LinuxNet::ListRoutes(ns_, family, table);
  }
  std::vector<LinuxNet::Neighbour> Neighbours(LinuxNet::Family family) override {
    return LinuxNet::ListNeighbours(ns_, family);
  }
  std::string Sysctl(const std::string& key) override { return LinuxNet::ReadSysctl(ns_, key); }
  std::string ReadFile(const std::string& path) override { return LinuxNet::ReadTextFile(path); }
  bool FileExists(const std::string& path) override {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
  }

  void ChangeLink(const std::string& name, const LinuxNet::LinkChange& change) override {
    LinuxNet::ChangeLink(ns_, name, change);
  }
  void CreateBridge(const std::string& name) override { LinuxNet::CreateBridge(ns_, name); }
  void DeleteLink(const std::string& name) override { LinuxNet::DeleteLink(ns_, name); }
  void AddBridgeVlan(const std::string& port, uint16_t vid) override {
    LinuxNet::AddBridgeVlan(ns_, port, vid);
  }
  void DeleteBridgeVlan(const std::string& port, uint16_t vid) override {
    LinuxNet::DeleteBridgeVlan(ns_, port, vid);
  }
  void AddAddress(const LinuxNet::AddressSpec& spec) override { LinuxNet::AddAddress(ns_, spec); }
  void DeleteAddress(const std::string& device, const LinuxNet::IpPrefix& prefix) override {
    LinuxNet::DeleteAddress(ns_, device, prefix);
  }
  void AddRoute(const LinuxNet::RouteSpec& spec) override { LinuxNet::AddRoute(ns_, spec); }
  void DeleteRoute(const LinuxNet::RouteSpec& spec) override { LinuxNet::DeleteRoute(ns_, spec); }
  void SetNeighbour(const LinuxNet::NeighbourSpec& spec) override {
    LinuxNet::AddNeighbour(ns_, spec, true);
  }
  void DeleteNeighbour(const std::string& device, const LinuxNet::IpAddress& address) override {
    LinuxNet::DeleteNeighbour(ns_, device, address);
  }
  void WriteSysctl(const std::string& key, const std::string& value) override {
    LinuxNet::WriteSysctl(ns_, key, value);
  }
  void EditFile(const std::string& path,
                const std::function<std::string(const std::string&)>& edit) override {
    // A namespace that was deleted gets no files made for it.
    if (!ns_.IsStillNamed())
      throw LinuxNet::Error(ENOENT, "the network namespace " + ns_.Name() + " is gone");
    LinuxNet::UpdateTextFile(path, edit);
  }
  void WriteFile(const std::string& path, const std::string& content) override {
    if (!ns_.IsStillNamed())
      throw LinuxNet::Error(ENOENT, "the network namespace " + ns_.Name() + " is gone");
    LinuxNet::WriteFileAtomically(path, content);
  }
  void RemoveFile(const std::string& path) override {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
      throw LinuxNet::Error(errno, "cannot remove " + path + ": " + std::strerror(errno));
  }

private:
  LinuxNet::Namespace& ns_; ///< Where everything happens.
};

} // namespace

std::unique_ptr<KernelView> MakeKernelView(LinuxNet::Namespace& ns) {
  return std::make_unique<LinuxKernel>(ns);
}

} // namespace LinuxHost
