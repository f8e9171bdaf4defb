//===- PrivilegeTest.cpp - Refusals of an unprivileged caller in the lab --===//
//
// The kernel refuses a caller without the capability in two ways: EPERM
// (netlink and the device ioctls check CAP_NET_ADMIN) and EACCES (a setting
// under /proc/sys is a file that only its owner may write; a security module
// or a seccomp filter may answer EACCES anywhere). Both must read as the
// missing capability, for every way the library changes the kernel. Each
// case runs in a child that enters the lab and becomes user nobody; the
// refusals the kernel does not give by itself here are made by a seccomp
// filter on the one system call. Namespace management (CAP_SYS_ADMIN) is
// refused both ways too.
//
//===----------------------------------------------------------------------===//
#include "Lab.h"

#include "LinuxNet/Error.h"
#include "LinuxNet/Ethtool.h"
#include "LinuxNet/Links.h"
#include "LinuxNet/Namespace.h"
#include "LinuxNet/Sysctl.h"

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace LinuxNet;
using namespace LinuxNetTest;

namespace {

using PrivilegeTest = LabTest;

/// Makes system call \p number fail with \p err in this thread from now on.
bool RefuseSyscall(long number, int err) {
#if defined(__x86_64__)
  constexpr uint32_t kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
  constexpr uint32_t kArch = AUDIT_ARCH_AARCH64;
#else
  return false;
#endif
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<uint32_t>(number), 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<uint32_t>(err) & 0xffff)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

/// One change made without the privilege it needs.
struct Refused {
  const char* what; ///< How the library reaches the kernel.
  int err;          ///< The refusal expected.
  long syscall;     ///< The call a filter refuses with err; 0: the kernel refuses.
  std::function<void(Namespace&)> change;
  std::string message; ///< The whole refusal; "": one naming vmnic1 and CAP_NET_ADMIN.
};

/// Runs \p refused in a child inside lab \p lab as user nobody; "errno message"
/// of the error it met, or what went wrong instead.
std::string RunUnprivileged(const std::string& lab, const Refused& refused) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0)
    return "no pipe";
  const pid_t child = fork();
  if (child < 0)
    return "no fork";
  if (child == 0) {
    close(pipeFds[0]);
    std::string report;
    const int fd = open(("/run/netns/" + lab).c_str(), O_RDONLY);
    if (fd < 0 || setns(fd, CLONE_NEWNET) != 0 || setresgid(65534, 65534, 65534) != 0 ||
        setresuid(65534, 65534, 65534) != 0) {
      report = "cannot enter the lab without root";
    } else {
      try {
        Namespace own = Namespace::Open("");
        // The sockets are made before the filter, as a long-running caller
        // has them.
        ListLinks(own);
        if (refused.syscall && !RefuseSyscall(refused.syscall, refused.err))
          report = "no seccomp filter";
        else
          refused.change(own);
        report += "changed";
      } catch (const Error& e) {
        report = std::to_string(e.Code()) + " " + e.what();
      }
    }
    (void)!write(pipeFds[1], report.data(), report.size());
    _exit(0);
  }
  close(pipeFds[1]);
  std::string report(4096, '\0');
  const ssize_t n = read(pipeFds[0], report.data(), report.size());
  report.resize(static_cast<std::size_t>(std::max<ssize_t>(0, n)));
  close(pipeFds[0]);
  waitpid(child, nullptr, 0);
  return report;
}

TEST_F(PrivilegeTest, EpermAndEaccesReadAsTheMissingCapabilityAndChangeNothing) {
  const std::string ecn = Exec("sysctl -n net.ipv4.tcp_ecn").out;
  const std::string otherEcn = ecn == "1\n" ? "0" : "1";
  auto linkUp = [](Namespace& ns) {
    LinkChange change;
    change.up = true;
    ChangeLink(ns, "vmnic1", change);
  };
  auto restart = [](Namespace& ns) { RestartNegotiation(ns, "vmnic1"); };
  auto ecnWrite = [otherEcn](Namespace& ns) { WriteSysctl(ns, "net.ipv4.tcp_ecn", otherEcn); };
  auto deleteLab = [labName = name_](Namespace&) { DeleteNamespace(labName); };
  auto listLinks = [](Namespace& ns) { ListLinks(ns); };
  const std::string link = "permission denied: changing vmnic1 needs CAP_NET_ADMIN";
  const std::string setting =
      "permission denied: changing the setting net.ipv4.tcp_ecn needs CAP_NET_ADMIN";
  const std::string lab =
      "permission denied: deleting the network namespace " + name_ + " needs CAP_SYS_ADMIN";
  const Refused cases[] = {
      {"netlink", EPERM, 0, linkUp, link},
      {"netlink", EPERM, SYS_sendmsg, linkUp, ""},
      {"netlink", EACCES, SYS_sendmsg, linkUp, ""},
      {"netlink read", EACCES, SYS_sendmsg, listLinks,
       "permission denied: reading the links needs CAP_NET_ADMIN"},
      {"ioctl", EPERM, 0, restart, ""},
      {"ioctl", EACCES, SYS_ioctl, restart, ""},
      {"sysctl", EACCES, 0, ecnWrite, setting},
      {"sysctl", EPERM, SYS_openat, ecnWrite, setting},
      {"namespace", EPERM, 0, deleteLab, lab},
      {"namespace", EACCES, SYS_umount2, deleteLab, lab},
  };
  for (const Refused& refused : cases) {
    SCOPED_TRACE(std::string(refused.what) + " refused with " + strerrorname_np(refused.err));
    const std::string report = RunUnprivileged(name_, refused);
    const std::string code = std::to_string(refused.err) + " ";
    ASSERT_EQ(report.rfind(code, 0), 0u) << report;
    const std::string message = report.substr(code.size());
    if (!refused.message.empty()) {
      EXPECT_EQ(message, refused.message);
    } else {
      // Where the library's request is refused first depends on the
      // request: the words around the object are fixed.
      EXPECT_EQ(message.rfind("permission denied: ", 0), 0u) << message;
      EXPECT_NE(message.find("vmnic1"), std::string::npos) << message;
      EXPECT_EQ(message.substr(message.size() - std::strlen(" needs CAP_NET_ADMIN")),
                " needs CAP_NET_ADMIN")
          << message;
    }
  }
  EXPECT_EQ(IpJson("link show vmnic1")[0]["operstate"], "DOWN");
  EXPECT_EQ(Exec("sysctl -n net.ipv4.tcp_ecn").out, ecn);
}

} // namespace
