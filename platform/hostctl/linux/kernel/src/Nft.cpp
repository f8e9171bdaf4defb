//===- Nft.cpp - nftables through libnftables, loaded on first use --------===//
//
// libnftables makes its netlink socket when its context is made, and may make
// another one later; every call into it therefore runs with the calling
// thread inside the namespace (Detail::Entered), which costs two setns(2).
// The library writes its output and errors into buffers of its own, never to
// the process's standard streams.
//
//===----------------------------------------------------------------------===//
#include "LinuxNet/Nft.h"

#include "Netlink.h"

#include <nftables/libnftables.h>

#include <linux/netfilter.h>
#include <linux/netfilter/nf_tables.h>
#include <linux/netfilter/nfnetlink.h>
#include <linux/netlink.h>

#include <cerrno>
#include <cstring>
#include <dlfcn.h>
#include <mutex>
#include <sys/socket.h>
#include <unistd.h>

namespace LinuxNet {

namespace {

/// The functions of libnftables that are used, resolved once per process.
struct Library {
  decltype(&nft_ctx_new) ctxNew = nullptr;
  decltype(&nft_ctx_free) ctxFree = nullptr;
  decltype(&nft_ctx_output_set_flags) setFlags = nullptr;
  decltype(&nft_ctx_buffer_output) bufferOutput = nullptr;
  decltype(&nft_ctx_buffer_error) bufferError = nullptr;
  decltype(&nft_ctx_get_output_buffer) outputBuffer = nullptr;
  decltype(&nft_ctx_get_error_buffer) errorBuffer = nullptr;
  decltype(&nft_run_cmd_from_buffer) run = nullptr;
  std::string failure; ///< Why the library could not be loaded; "" when it was.
};

template <typename Fn> bool Resolve(void* handle, const char* name, Fn& fn) {
  fn = reinterpret_cast<Fn>(dlsym(handle, name));
  return fn != nullptr;
}

const Library& Load() {
  static Library library;
  static std::once_flag once;
  std::call_once(once, [] {
    // The library stays loaded for the life of the process.
    void* handle = dlopen(kNftablesLibrary, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      const char* why = dlerror();
      library.failure = why ? why : "cannot be loaded";
      return;
    }
    Library& l = library;
    if (!Resolve(handle, "nft_ctx_new", l.ctxNew) || !Resolve(handle, "nft_ctx_free", l.ctxFree) ||
        !Resolve(handle, "nft_ctx_output_set_flags", l.setFlags) ||
        !Resolve(handle, "nft_ctx_buffer_output", l.bufferOutput) ||
        !Resolve(handle, "nft_ctx_buffer_error", l.bufferError) ||
        !Resolve(handle, "nft_ctx_get_output_buffer", l.outputBuffer) ||
        !Resolve(handle, "nft_ctx_get_error_buffer", l.errorBuffer) ||
        !Resolve(handle, "nft_run_cmd_from_buffer", l.run))
      library.failure = std::string(kNftablesLibrary) + " lacks a function ostracli uses";
  });
  return library;
}

int FamilyCode(const std::string& family) {
  if (family == "inet")
    return NFPROTO_INET;
  if (family == "ip")
    return NFPROTO_IPV4;
  if (family == "ip6")
    return NFPROTO_IPV6;
  if (family == "arp")
    return NFPROTO_ARP;
  if (family == "bridge")
    return NFPROTO_BRIDGE;
  if (family == "netdev")
    return NFPROTO_NETDEV;
  throw Error(EINVAL, "'" + family + "' is not an nftables family");
}

/// The first line of libnftables' error text without its "Error: " prefix:
/// the reason, without the echo of the command and the caret line.
std::string Reason(const char* text) {
  std::string reason = text ? text : "";
  reason = reason.substr(0, reason.find('\n'));
  if (reason.rfind("Error: ", 0) == 0)
    reason.erase(0, 7);
  return reason.empty() ? "refused by nftables" : reason;
}

} // namespace

struct Nft::Impl {
  Namespace* ns = nullptr;
  nft_ctx* ctx = nullptr;
  const Library* lib = nullptr;

  /// Asks nf_tables for one table: 0 when it exists, else the errno.
  int AskTable(int family, const std::string& name) const {
    int fd = -1;
    try {
      fd = ns->OpenSocket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_NETFILTER);
    } catch (const Error& e) {
      return e.Code(); // A kernel without nfnetlink has no such socket.
    }
    struct Close {
      int fd;
      ~Close() { close(fd); }
    } closer{fd};
    alignas(NLMSG_ALIGNTO) char request[NLMSG_SPACE(sizeof(nfgenmsg)) + NLA_HDRLEN + 256] = {};
    auto* header = reinterpret_cast<nlmsghdr*>(request);
    header->nlmsg_type = (NFNL_SUBSYS_NFTABLES << 8) | NFT_MSG_GETTABLE;
    header->nlmsg_flags = NLM_F_REQUEST | NLM_F_ACK;
    header->nlmsg_seq = 1;
    auto* gen = static_cast<nfgenmsg*>(NLMSG_DATA(header));
    gen->nfgen_family = static_cast<uint8_t>(family);
    gen->version = NFNETLINK_V0;
    auto* attr = reinterpret_cast<nlattr*>(request + NLMSG_SPACE(sizeof(nfgenmsg)));
    const std::size_t length = std::min<std::size_t>(name.size(), 255);
    attr->nla_type = NFTA_TABLE_NAME;
    attr->nla_len = static_cast<uint16_t>(NLA_HDRLEN + length + 1);
    memcpy(reinterpret_cast<char*>(attr) + NLA_HDRLEN, name.data(), length);
    header->nlmsg_len =
        static_cast<uint32_t>(NLMSG_SPACE(sizeof(nfgenmsg)) + NLA_ALIGN(attr->nla_len));
    if (send(fd, request, header->nlmsg_len, 0) < 0)
      return errno;
    alignas(NLMSG_ALIGNTO) char reply[8192];
    for (;;) {
      ssize_t got = recv(fd, reply, sizeof reply, 0);
      if (got < 0) {
        if (errno == EINTR)
          continue;
        return errno;
      }
      int left = static_cast<int>(got);
      for (auto* h = reinterpret_cast<nlmsghdr*>(reply); NLMSG_OK(h, left);
           h = NLMSG_NEXT(h, left)) {
        if (h->nlmsg_type == NLMSG_ERROR)
          return -static_cast<nlmsgerr*>(NLMSG_DATA(h))->error;
      }
    }
  }

  /// The refusal of a request that failed with libnftables' \p text: a
  /// kernel that refuses nftables as a whole is named as such.
  [[noreturn]] void Fail(const char* text) const {
    int err = AskTable(NFPROTO_INET, "ostracli");
    if (err == EPERM || err == EACCES)
      throw Error(EPERM, "permission denied: the firewall (nftables) needs CAP_NET_ADMIN");
    if (err == EOPNOTSUPP || err == EPROTONOSUPPORT || err == EAFNOSUPPORT)
      throw Error(EOPNOTSUPP, "the kernel has no nftables (nf_tables) support");
    throw Error(EINVAL, Reason(text));
  }

  bool RunRaw(const std::string& commands, unsigned flags) {
    Detail::Entered inside(ns->Internals());
    lib->setFlags(ctx, flags);
    return lib->run(ctx, commands.c_str()) == 0;
  }
};

Nft::Nft(Namespace& ns) : impl_(std::make_unique<Impl>()) {
  impl_->ns = &ns;
  impl_->lib = &Load();
  if (!impl_->lib->failure.empty())
    throw Error(ENOENT, std::string("the firewall needs ") + kNftablesLibrary +
                            " (Debian package libnftables1): " + impl_->lib->failure);
  {
    Detail::Entered inside(ns.Internals());
    impl_->ctx = impl_->lib->ctxNew(NFT_CTX_DEFAULT);
  }
  if (!impl_->ctx)
    throw Error(ENOMEM, "cannot make a libnftables context");
  impl_->lib->bufferOutput(impl_->ctx);
  impl_->lib->bufferError(impl_->ctx);
}

Nft::~Nft() {
  if (impl_ && impl_->ctx)
    impl_->lib->ctxFree(impl_->ctx);
}

void Nft::Run(const std::string& commands) {
  if (!impl_->RunRaw(commands, 0))
    impl_->Fail(impl_->lib->errorBuffer(impl_->ctx));
}

bool Nft::TryRun(const std::string& commands) {
  return impl_->RunRaw(commands, 0);
}

std::string Nft::ListJson(const std::string& command, bool terse) {
  unsigned flags = NFT_CTX_OUTPUT_JSON | (terse ? NFT_CTX_OUTPUT_TERSE : 0);
  if (!impl_->RunRaw(command, flags))
    impl_->Fail(impl_->lib->errorBuffer(impl_->ctx));
  const char* out = impl_->lib->outputBuffer(impl_->ctx);
  return out ? out : "";
}

NftTableState Nft::Table(const std::string& family, const std::string& name) {
  int err = impl_->AskTable(FamilyCode(family), name);
  if (err == 0)
    return NftTableState::Present;
  if (err == ENOENT)
    return NftTableState::Absent;
  impl_->Fail(strerror(err));
}

} // namespace LinuxNet
