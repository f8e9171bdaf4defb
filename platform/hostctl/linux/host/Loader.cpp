//===- linux/host/Loader.cpp - Where the Linux host's module is found ------===//
//
// Linked into the programs that may work on the Linux host: registers
// "linux" and "netns:NAME" with the session as served by the module, which
// the session loads the first time one of them is asked for (so that libnl
// loads only then). The module is looked for at $OSTRACLI_LINUX_MODULE, else
// at lib/ostracli/host-linux.so beside the executable's directory.
//
//===----------------------------------------------------------------------===//
#include "backend/Backend.h"

#include <climits>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

std::string ModulePath() {
  if (const char* env = std::getenv("OSTRACLI_LINUX_MODULE"); env && *env)
    return env;
  char buffer[PATH_MAX];
  ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (length <= 0)
    return "host-linux.so";
  std::string exe(buffer, static_cast<std::size_t>(length));
  return exe.substr(0, exe.find_last_of('/')) + "/../lib/ostracli/host-linux.so";
}

[[maybe_unused]] const bool kRegistered = [] {
  const HostCtl::Backend::ModuleFile module{&ModulePath, "the Linux host module (host-linux.so)"};
  HostCtl::Backend::RegisterModule("linux", module);
  HostCtl::Backend::RegisterModule("netns:", module);
  return true;
}();

} // namespace
