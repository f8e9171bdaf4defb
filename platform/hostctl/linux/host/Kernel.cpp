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

// The destructor is defaulted out of line so the base class has a virtual destructor in one place;
// views are owned and destroyed through std::unique_ptr<KernelView>, as MakeKernelView returns
// them.
KernelView::~KernelView() = default;

// The default lookup, used by any view that does not override it, checks the name first so that a
// name no link can have returns nullopt without listing. Otherwise it lists every link and takes
// the first whose name matches exactly.
std::optional<LinuxNet::Link> KernelView::FindLink(const std::string& name) {
  if (!LinuxNet::IsValidLinkName(name))
    return std::nullopt;
  // Links() returns a temporary vector that lives until the loop ends, so moving the matched
  // element out is sound. With duplicate names, the earliest one in the list wins.
  for (LinuxNet::Link& link : Links())
    if (link.name == name)
      return std::move(link);
  return std::nullopt;
}

namespace {

// It holds only a reference to the namespace and no state of its own. Each override passes ns_ to
// the linuxnet call of the same role and lets its LinuxNet::Error propagate unchanged.
class LinuxKernel final : public KernelView {
public:
  explicit LinuxKernel(LinuxNet::Namespace& ns) : ns_(ns) {}

  std::vector<LinuxNet::Link> Links() override { return LinuxNet::ListLinks(ns_); }
  // This overrides the base lookup so that only the one named link is fetched instead of listing
  // all links. The same name check keeps the base behaviour for names no link can have.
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
  // The path is read as given, with no use of ns_, so the caller picks the file that belongs to
  // this namespace.
  std::string ReadFile(const std::string& path) override { return LinuxNet::ReadTextFile(path); }
  bool FileExists(const std::string& path) override {
    struct stat st {};
    // lstat does not follow a symbolic link, so a dangling link still counts as existing, as the
    // header says. Any lstat failure, not only ENOENT, is reported as false.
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
  // SetNeighbour calls AddNeighbour with true, while the header promises add-or-replace.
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
    // The name check comes before UpdateTextFile, so nothing is read, locked or written once the
    // namespace is gone. The caller sees ENOENT instead.
    LinuxNet::UpdateTextFile(path, edit);
  }
  // This has the same guard as EditFile, because an atomic write can create the file and its
  // directory.
  void WriteFile(const std::string& path, const std::string& content) override {
    if (!ns_.IsStillNamed())
      throw LinuxNet::Error(ENOENT, "the network namespace " + ns_.Name() + " is gone");
    LinuxNet::WriteFileAtomically(path, content);
  }
  // RemoveFile has no namespace check: removing creates nothing, and a missing file is accepted
  // anyway.
  void RemoveFile(const std::string& path) override {
    // ENOENT is ignored, so removing a file twice, or one never written, succeeds. Any other errno
    // is thrown with the path and the system's message.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
      throw LinuxNet::Error(errno, "cannot remove " + path + ": " + std::strerror(errno));
  }

  // From here the driver and DCB calls forward as they are. A driver lacking an operation makes
  // the linuxnet call throw EOPNOTSUPP, which reaches the caller unchanged.
  LinuxNet::DriverInfo GetDriverInfo(const std::string& dev) override {
    return LinuxNet::GetDriverInfo(ns_, dev);
  }
  LinuxNet::LinkSettings GetLinkSettings(const std::string& dev) override {
    return LinuxNet::GetLinkSettings(ns_, dev);
  }
  void SetLinkSettings(const std::string& dev,
                       const LinuxNet::LinkSettingsChange& change) override {
    LinuxNet::SetLinkSettings(ns_, dev, change);
  }
  void RestartNegotiation(const std::string& dev) override {
    LinuxNet::RestartNegotiation(ns_, dev);
  }
  std::vector<LinuxNet::Feature> GetFeatures(const std::string& dev) override {
    return LinuxNet::GetFeatures(ns_, dev);
  }
  void SetFeatures(const std::string& dev,
                   const std::vector<std::pair<std::string, bool>>& changes) override {
    LinuxNet::SetFeatures(ns_, dev, changes);
  }
  void SetOffload(const std::string& dev, LinuxNet::OffloadGroup group, bool on) override {
    LinuxNet::SetOffload(ns_, dev, group, on);
  }
  LinuxNet::Channels GetChannels(const std::string& dev) override {
    return LinuxNet::GetChannels(ns_, dev);
  }
  void SetChannels(const std::string& dev, const LinuxNet::Channels& change) override {
    LinuxNet::SetChannels(ns_, dev, change);
  }
  LinuxNet::Rings GetRings(const std::string& dev) override { return LinuxNet::GetRings(ns_, dev); }
  void SetRings(const std::string& dev, const LinuxNet::Rings& change) override {
    LinuxNet::SetRings(ns_, dev, change);
  }
  LinuxNet::Coalesce GetCoalesce(const std::string& dev) override {
    return LinuxNet::GetCoalesce(ns_, dev);
  }
  void SetCoalesce(const std::string& dev, const LinuxNet::Coalesce& change) override {
    LinuxNet::SetCoalesce(ns_, dev, change);
  }
  LinuxNet::Pause GetPause(const std::string& dev) override { return LinuxNet::GetPause(ns_, dev); }
  void SetPause(const std::string& dev, const LinuxNet::Pause& change) override {
    LinuxNet::SetPause(ns_, dev, change);
  }
  LinuxNet::WakeOnLan GetWakeOnLan(const std::string& dev) override {
    return LinuxNet::GetWakeOnLan(ns_, dev);
  }
  void SetWakeOnLan(const std::string& dev, uint32_t modes) override {
    LinuxNet::SetWakeOnLan(ns_, dev, modes);
  }
  uint32_t GetMessageLevel(const std::string& dev) override {
    return LinuxNet::GetMessageLevel(ns_, dev);
  }
  void SetMessageLevel(const std::string& dev, uint32_t level) override {
    LinuxNet::SetMessageLevel(ns_, dev, level);
  }
  std::vector<uint8_t> ReadEeprom(const std::string& dev, uint32_t offset,
                                  uint32_t length) override {
    // offset and length go to linuxnet unchecked; any range check is left to it and the driver.
    return LinuxNet::ReadEeprom(ns_, dev, offset, length);
  }
  void WriteEeprom(const std::string& dev, uint32_t magic, uint32_t offset,
                   const std::vector<uint8_t>& data) override {
    // magic is passed through untouched, together with the offset and bytes.
    LinuxNet::WriteEeprom(ns_, dev, magic, offset, data);
  }
  LinuxNet::RegisterDump DumpRegisters(const std::string& dev) override {
    return LinuxNet::DumpRegisters(ns_, dev);
  }
  LinuxNet::SelfTestResult RunSelfTest(const std::string& dev, bool offline) override {
    return LinuxNet::RunSelfTest(ns_, dev, offline);
  }
  std::vector<std::pair<std::string, uint64_t>> GetDriverStats(const std::string& dev) override {
    return LinuxNet::GetDriverStats(ns_, dev);
  }
  LinuxNet::DcbInfo GetDcb(const std::string& dev) override { return LinuxNet::GetDcb(ns_, dev); }

private:
  // Because this is a reference, LinuxKernel cannot be copy-assigned or rebound. The Namespace it
  // refers to must outlive the view.
  LinuxNet::Namespace& ns_; ///< Where everything happens.
};

} // namespace

std::unique_ptr<KernelView> MakeKernelView(LinuxNet::Namespace& ns) {
  // The caller gets the view as a KernelView. It borrows ns and does not own it, so ns must stay
  // alive for as long as the returned pointer is used.
  return std::make_unique<LinuxKernel>(ns);
}

} // namespace LinuxHost
