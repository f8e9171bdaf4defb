//===- Namespace.cpp - Opening, listing, creating and deleting namespaces -===//
#include "Netlink.h"

#include <linux/magic.h>
#include <linux/nsfs.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <thread>
#include <unistd.h>

#ifndef NSFS_MAGIC
// Filesystem type ListNamespaces compares against to tell namespace files from plain leftovers.
#define NSFS_MAGIC 0x6e736673
#endif

namespace LinuxNet {

namespace {

// The directory where named namespaces are bind-mounted; CreateNamespace makes it on demand.
constexpr const char* kNetnsDir = "/run/netns";

/// SO_NETNS_COOKIE (Linux 5.14), which older C libraries do not name.
constexpr int kNetnsCookie = 71;

std::string NamespacePath(const std::string& name) {
  return std::string(kNetnsDir) + "/" + name;
}

/// Refuses names that are not a single path component.
void CheckName(const std::string& name) {
  // NAME_MAX caps the name at one directory entry.
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
      name.find('\0') != std::string::npos || name.size() > NAME_MAX)
    throw Error(EINVAL, "'" + name + "' is not a valid network namespace name");
}

[[noreturn]] void Missing(const std::string& name) {
  throw Error(ENOENT, "the network namespace " + name + " does not exist");
}

/// Fails with the capability that namespace management needs.
[[noreturn]] void FailManaging(int err, const std::string& what, const std::string& name) {
  if (err == EPERM || err == EACCES)
    throw Error(err, "permission denied: " + what + " the network namespace " + name +
                         " needs CAP_SYS_ADMIN");
  throw Error(err, what + " the network namespace " + name + ": " + strerror(err));
}

} // namespace

Namespace::Namespace(std::unique_ptr<Detail::Sockets> sockets) : sockets_(std::move(sockets)) {}
Namespace::Namespace(Namespace&&) noexcept = default;
Namespace& Namespace::operator=(Namespace&&) noexcept = default;
Namespace::~Namespace() = default;

// An empty name gives the caller's own namespace: no fd is stored, so Entered does nothing and
// sockets open where the thread already is.
Namespace Namespace::Open(const std::string& name) {
  auto sockets = std::make_unique<Detail::Sockets>();
  if (name.empty())
    return Namespace(std::move(sockets));
  CheckName(name);
  const std::string path = NamespacePath(name);
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR)
      Missing(name);
    FailManaging(errno, "opening", name);
  }
  // A file left behind by a creation that failed is not a namespace.
  if (ioctl(fd, NS_GET_NSTYPE) != CLONE_NEWNET) {
    close(fd);
    Missing(name);
  }
  // The fd now belongs to Sockets, whose destructor closes it.
  sockets->name = name;
  sockets->fd = fd;
  return Namespace(std::move(sockets));
}

const std::string& Namespace::Name() const {
  return sockets_->name;
}

std::string Namespace::ResolvConfPath() const {
  // A named namespace reads its own copy under /etc/netns/<name>/ instead of the host file.
  return IsOwn() ? "/etc/resolv.conf" : "/etc/netns/" + Name() + "/resolv.conf";
}

std::string Namespace::HostsPath() const {
  return IsOwn() ? "/etc/hosts" : "/etc/netns/" + Name() + "/hosts";
}

// Enters the namespace only for the socket call. The socket stays in that namespace afterwards,
// and the caller owns and must close the fd.
int Namespace::OpenSocket(int domain, int type, int protocol) const {
  Detail::Entered inside(*sockets_);
  int fd = socket(domain, type, protocol);
  if (fd < 0)
    throw Error(errno, std::string("cannot open a socket: ") + strerror(errno));
  return fd;
}

Namespace::Identity Namespace::GetIdentity() const {
  Identity identity;
  struct stat st {};
  // Uses the held fd when there is one, or else the thread's current namespace. A temporary fd
  // opened here is closed again.
  const int fd =
      sockets_->fd >= 0 ? sockets_->fd : open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    if (fstat(fd, &st) == 0)
      identity.inode = st.st_ino;
    if (fd != sockets_->fd)
      close(fd);
  }
  const int socketFd = OpenSocket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  uint64_t cookie = 0;
  socklen_t length = sizeof cookie;
  // Kernels without the cookie option fail this call, leaving identity.cookie at its default.
  if (getsockopt(socketFd, SOL_SOCKET, kNetnsCookie, &cookie, &length) == 0 &&
      length == sizeof cookie)
    identity.cookie = cookie;
  close(socketFd);
  return identity;
}

// The own namespace is always considered named. Otherwise the path must still exist and match the
// held fd by device and inode, so a deleted namespace, or another one now under the same name,
// gives false.
bool Namespace::IsStillNamed() const {
  if (sockets_->fd < 0)
    return true;
  struct stat named {
  }, held{};
  return stat(NamespacePath(sockets_->name).c_str(), &named) == 0 &&
         fstat(sockets_->fd, &held) == 0 && named.st_dev == held.st_dev &&
         named.st_ino == held.st_ino;
}

std::vector<std::string> ListNamespaces() {
  std::vector<std::string> names;
  DIR* dir = opendir(kNetnsDir);
  // A missing directory means no namespaces, not an error.
  if (!dir) {
    if (errno == ENOENT)
      return names;
    throw Error(errno, std::string("cannot list ") + kNetnsDir + ": " + strerror(errno));
  }
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..")
      continue;
    struct statfs fs {};
    // Only entries on the namespace filesystem are kept, so files left by failed creations are not
    // listed. The result is sorted.
    if (statfs(NamespacePath(name).c_str(), &fs) == 0 &&
        static_cast<unsigned long>(fs.f_type) == NSFS_MAGIC)
      names.push_back(name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

void CreateNamespace(const std::string& name) {
  CheckName(name);
  if (mkdir(kNetnsDir, 0755) != 0 && errno != EEXIST)
    FailManaging(errno, "creating", name);
  // As `ip netns add`: /run/netns is a shared mount point, so that the bind
  // mounts below are seen from every mount namespace.
  if (mount("", kNetnsDir, "none", MS_SHARED | MS_REC, nullptr) != 0) {
    if (errno != EINVAL)
      FailManaging(errno, "creating", name);
    if (mount(kNetnsDir, kNetnsDir, "none", MS_BIND | MS_REC, nullptr) != 0 ||
        mount("", kNetnsDir, "none", MS_SHARED | MS_REC, nullptr) != 0)
      FailManaging(errno, "creating", name);
  }
  const std::string path = NamespacePath(name);
  // O_EXCL refuses an existing name. The empty file is only the mount point for the bind mount
  // below.
  int fd = open(path.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0);
  if (fd < 0) {
    if (errno == EEXIST)
      throw Error(EEXIST, "the network namespace " + name + " already exists");
    FailManaging(errno, "creating", name);
  }
  close(fd);
  // The new namespace is made by a thread of its own, which ends with it: the
  // caller's thread stays where it is whatever happens.
  int err = 0;
  std::thread maker([&] {
    if (unshare(CLONE_NEWNET) != 0 ||
        mount("/proc/thread-self/ns/net", path.c_str(), "none", MS_BIND, nullptr) != 0)
      err = errno;
  });
  maker.join();
  if (err) {
    // Removes the placeholder so a failed creation leaves nothing under the name.
    unlink(path.c_str());
    FailManaging(err, "creating", name);
  }
}

void DeleteNamespace(const std::string& name) {
  CheckName(name);
  const std::string path = NamespacePath(name);
  struct stat st {};
  // A missing entry is reported as ENOENT before any unmount is tried.
  if (lstat(path.c_str(), &st) != 0)
    Missing(name);
  // MNT_DETACH detaches even while processes still use the namespace. EINVAL means it was not a
  // mount point, such as a leftover file, and the unlink still runs.
  if (umount2(path.c_str(), MNT_DETACH) != 0 && errno != EINVAL)
    FailManaging(errno, "deleting", name);
  if (unlink(path.c_str()) != 0)
    FailManaging(errno, "deleting", name);
}

} // namespace LinuxNet
