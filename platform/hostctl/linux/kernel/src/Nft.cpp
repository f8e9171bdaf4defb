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

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <dlfcn.h>
#include <endian.h>
#include <mutex>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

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

/// Builds an nf_tables request: header, nfgenmsg and attributes.
class Request {
public:
  Request(int type, int flags, int family) {
    buffer_.resize(NLMSG_SPACE(sizeof(nfgenmsg)));
    auto* header = Header();
    header->nlmsg_type = static_cast<uint16_t>((NFNL_SUBSYS_NFTABLES << 8) | type);
    header->nlmsg_flags = static_cast<uint16_t>(NLM_F_REQUEST | flags);
    header->nlmsg_seq = 1;
    auto* gen = static_cast<nfgenmsg*>(NLMSG_DATA(header));
    gen->nfgen_family = static_cast<uint8_t>(family);
    gen->version = NFNETLINK_V0;
    header->nlmsg_len = static_cast<uint32_t>(buffer_.size());
  }
  /// Appends a NUL-terminated string attribute.
  Request& String(int type, const std::string& value) {
    const std::size_t length = NLA_HDRLEN + value.size() + 1;
    const std::size_t at = buffer_.size();
    buffer_.resize(at + NLA_ALIGN(length));
    auto* attr = reinterpret_cast<nlattr*>(buffer_.data() + at);
    attr->nla_type = static_cast<uint16_t>(type);
    attr->nla_len = static_cast<uint16_t>(length);
    memcpy(buffer_.data() + at + NLA_HDRLEN, value.c_str(), value.size() + 1);
    Header()->nlmsg_len = static_cast<uint32_t>(buffer_.size());
    return *this;
  }
  /// Appends a binary attribute.
  Request& Bytes(int type, const void* value, std::size_t size) {
    const std::size_t at = Grow(NLA_HDRLEN + size);
    Attr(at, type, NLA_HDRLEN + size);
    memcpy(buffer_.data() + at + NLA_HDRLEN, value, size);
    return *this;
  }
  /// Opens a nested attribute; End(returned offset) closes it.
  std::size_t Begin(int type) {
    const std::size_t at = Grow(NLA_HDRLEN);
    Attr(at, type | NLA_F_NESTED, NLA_HDRLEN);
    return at;
  }
  Request& End(std::size_t at) {
    reinterpret_cast<nlattr*>(buffer_.data() + at)->nla_len =
        static_cast<uint16_t>(buffer_.size() - at);
    return *this;
  }
  const char* Data() const { return buffer_.data(); }
  std::size_t Size() const { return buffer_.size(); }

private:
  /// Appends \p length bytes (aligned) and returns where they start.
  std::size_t Grow(std::size_t length) {
    const std::size_t at = buffer_.size();
    buffer_.resize(at + NLA_ALIGN(length));
    Header()->nlmsg_len = static_cast<uint32_t>(buffer_.size());
    return at;
  }
  void Attr(std::size_t at, int type, std::size_t length) {
    auto* attr = reinterpret_cast<nlattr*>(buffer_.data() + at);
    attr->nla_type = static_cast<uint16_t>(type);
    attr->nla_len = static_cast<uint16_t>(length);
  }
  nlmsghdr* Header() { return reinterpret_cast<nlmsghdr*>(buffer_.data()); }
  std::vector<char> buffer_; ///< The message (nlmsghdr is 4-byte aligned in it).
};

/// The attributes of one nf_tables message or nest, by type.
class Attrs {
public:
  Attrs(const void* data, std::size_t length) {
    const char* at = static_cast<const char*>(data);
    while (length >= NLA_HDRLEN) {
      const auto* attr = reinterpret_cast<const nlattr*>(at);
      if (attr->nla_len < NLA_HDRLEN || attr->nla_len > length)
        break;
      const int type = attr->nla_type & NLA_TYPE_MASK;
      if (type < kMax)
        attrs_[type] = attr;
      const std::size_t step = std::min<std::size_t>(NLA_ALIGN(attr->nla_len), length);
      at += step;
      length -= step;
    }
  }
  static Attrs Of(const nlmsghdr* h) {
    const std::size_t head = NLMSG_ALIGN(sizeof(nfgenmsg));
    const std::size_t size =
        h->nlmsg_len >= NLMSG_LENGTH(head) ? h->nlmsg_len - NLMSG_LENGTH(head) : 0;
    return Attrs(static_cast<const char*>(NLMSG_DATA(h)) + head, size);
  }
  bool Has(int type) const { return attrs_[type] != nullptr; }
  const char* Payload(int type) const {
    return attrs_[type] ? reinterpret_cast<const char*>(attrs_[type]) + NLA_HDRLEN : nullptr;
  }
  std::size_t Length(int type) const {
    return attrs_[type] ? attrs_[type]->nla_len - NLA_HDRLEN : 0;
  }
  Attrs Nested(int type) const { return Attrs(Payload(type), Length(type)); }
  std::string String(int type) const {
    const char* p = Payload(type);
    return p ? std::string(p, strnlen(p, Length(type))) : std::string();
  }
  uint32_t Be32(int type) const {
    uint32_t v = 0;
    if (Length(type) >= 4)
      memcpy(&v, Payload(type), 4);
    return ntohl(v);
  }
  uint64_t Be64(int type) const {
    uint64_t v = 0;
    if (Length(type) >= 8)
      memcpy(&v, Payload(type), 8);
    return be64toh(v);
  }

private:
  static constexpr int kMax = 32;
  const nlattr* attrs_[kMax] = {}; ///< By type; null when absent.
};

/// Walks the list of NFTA_LIST_ELEM nests in \p list.
template <typename Fn> void EachListElement(const Attrs& parent, int type, Fn fn) {
  const char* at = parent.Payload(type);
  std::size_t length = parent.Length(type);
  while (at && length >= NLA_HDRLEN) {
    const auto* attr = reinterpret_cast<const nlattr*>(at);
    if (attr->nla_len < NLA_HDRLEN || attr->nla_len > length)
      break;
    fn(Attrs(at + NLA_HDRLEN, attr->nla_len - NLA_HDRLEN));
    const std::size_t step = std::min<std::size_t>(NLA_ALIGN(attr->nla_len), length);
    at += step;
    length -= step;
  }
}

/// The comment of a rule's user data (libnftnl's TLVs: type, length, value;
/// type 0 is the comment).
std::string UserComment(const char* data, std::size_t length) {
  std::size_t at = 0;
  while (at + 2 <= length) {
    const uint8_t type = static_cast<uint8_t>(data[at]);
    const uint8_t size = static_cast<uint8_t>(data[at + 1]);
    if (at + 2 + size > length)
      break;
    if (type == 0)
      return std::string(data + at + 2, strnlen(data + at + 2, size));
    at += 2 + size;
  }
  return "";
}

} // namespace

struct Nft::Impl {
  std::vector<char> buffer; ///< Replies, reused by every request.
  Namespace* ns = nullptr;
  nft_ctx* ctx = nullptr;
  const Library* lib = nullptr;

  /// Sends \p request and hands every reply to \p onReply until the
  /// acknowledgement or the end of the dump: 0, or the errno of a refusal.
  template <typename Fn> int Talk(const Request& request, Fn onReply) {
    return Send(request.Data(), request.Size(), onReply);
  }

  /// Talk for the \p size bytes at \p data: one message or a batch of them.
  template <typename Fn> int Send(const char* data, std::size_t size, Fn onReply) {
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
    if (send(fd, data, size, 0) < 0)
      return errno;
    std::vector<char>& reply = buffer;
    reply.resize(std::size_t{64} * 1024);
    for (;;) {
      ssize_t got = recv(fd, reply.data(), reply.size(), 0);
      if (got < 0) {
        if (errno == EINTR)
          continue;
        return errno;
      }
      int left = static_cast<int>(got);
      for (auto* h = reinterpret_cast<nlmsghdr*>(reply.data()); nlmsg_ok(h, left);
           h = nlmsg_next(h, &left)) {
        if (h->nlmsg_type == NLMSG_DONE)
          return 0;
        if (h->nlmsg_type == NLMSG_ERROR)
          return -static_cast<nlmsgerr*>(NLMSG_DATA(h))->error;
        onReply(h);
      }
    }
  }

  /// Asks nf_tables for one table: 0 when it exists, else the errno.
  int AskTable(int family, const std::string& name) {
    return Talk(Request(NFT_MSG_GETTABLE, NLM_F_ACK, family).String(NFTA_TABLE_NAME, name),
                [](const nlmsghdr*) {});
  }

  /// Throws for a dump that failed with \p err.
  [[noreturn]] void FailDump(int err, const std::string& what) const {
    if (err == EPERM || err == EACCES)
      throw Error(EPERM, "permission denied: the firewall (nftables) needs CAP_NET_ADMIN");
    if (err == EOPNOTSUPP || err == EPROTONOSUPPORT || err == EAFNOSUPPORT)
      throw Error(EOPNOTSUPP, "the kernel has no nftables (nf_tables) support");
    throw Error(err, "reading " + what + ": " + strerror(err));
  }

  /// The refusal of a request that failed with libnftables' \p text: a
  /// kernel that refuses nftables as a whole is named as such.
  [[noreturn]] void Fail(const char* text) {
    int err = AskTable(NFPROTO_INET, "ostracli");
    if (err == EPERM || err == EACCES || err == EOPNOTSUPP || err == EPROTONOSUPPORT ||
        err == EAFNOSUPPORT)
      FailDump(err, "nftables");
    throw Error(EINVAL, Reason(text));
  }

  /// The library and a context, made on first use.
  nft_ctx* Context() {
    if (ctx)
      return ctx;
    lib = &Load();
    if (!lib->failure.empty())
      throw Error(ENOENT, std::string("the firewall needs ") + kNftablesLibrary +
                              " (Debian package libnftables1): " + lib->failure);
    {
      Detail::Entered inside(ns->Internals());
      ctx = lib->ctxNew(NFT_CTX_DEFAULT);
    }
    if (!ctx)
      throw Error(ENOMEM, "cannot make a libnftables context");
    lib->bufferOutput(ctx);
    lib->bufferError(ctx);
    return ctx;
  }

  bool RunRaw(const std::string& commands, unsigned flags) {
    nft_ctx* c = Context();
    Detail::Entered inside(ns->Internals());
    lib->setFlags(c, flags);
    return lib->run(c, commands.c_str()) == 0;
  }
};

Nft::Nft(Namespace& ns) : impl_(std::make_unique<Impl>()) {
  impl_->ns = &ns;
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

int Nft::ChangeElement(const std::string& family, const std::string& table, const std::string& set,
                       const std::vector<uint8_t>& key, bool add) {
  // One batch: its begin, the element's message and its end. Only the
  // element's message asks for an acknowledgement, so exactly one answer
  // comes back: 0 or the refusal.
  Request begin(0, 0, AF_UNSPEC);
  Request change(add ? NFT_MSG_NEWSETELEM : NFT_MSG_DELSETELEM,
                 NLM_F_ACK | (add ? NLM_F_CREATE | NLM_F_EXCL : 0), FamilyCode(family));
  change.String(NFTA_SET_ELEM_LIST_TABLE, table).String(NFTA_SET_ELEM_LIST_SET, set);
  const std::size_t elements = change.Begin(NFTA_SET_ELEM_LIST_ELEMENTS);
  const std::size_t element = change.Begin(NFTA_LIST_ELEM);
  const std::size_t keyAt = change.Begin(NFTA_SET_ELEM_KEY);
  change.Bytes(NFTA_DATA_VALUE, key.data(), key.size()).End(keyAt).End(element).End(elements);
  Request end(0, 0, AF_UNSPEC);
  std::string batch;
  int seq = 0;
  for (Request* part : {&begin, &change, &end}) {
    std::string bytes(part->Data(), part->Size());
    auto* header = reinterpret_cast<nlmsghdr*>(bytes.data());
    header->nlmsg_seq = static_cast<uint32_t>(++seq);
    if (part != &change) {
      header->nlmsg_type =
          static_cast<uint16_t>(part == &begin ? NFNL_MSG_BATCH_BEGIN : NFNL_MSG_BATCH_END);
      static_cast<nfgenmsg*>(NLMSG_DATA(header))->res_id = htons(NFNL_SUBSYS_NFTABLES);
    }
    batch += bytes;
  }
  const int err = impl_->Send(batch.data(), batch.size(), [](const nlmsghdr*) {});
  if (err == 0 || err == ENOENT || (add && err == EEXIST))
    return err;
  if (err == EPERM || err == EACCES || err == EOPNOTSUPP || err == EPROTONOSUPPORT ||
      err == EAFNOSUPPORT)
    impl_->FailDump(err, "nftables");
  throw Error(err, std::string(add ? "adding to" : "deleting from") + " the set " + set + ": " +
                       strerror(err));
}

NftTableState Nft::Table(const std::string& family, const std::string& name) {
  int err = impl_->AskTable(FamilyCode(family), name);
  if (err == 0)
    return NftTableState::Present;
  if (err == ENOENT)
    return NftTableState::Absent;
  impl_->FailDump(err, "the table " + family + " " + name);
}

std::vector<NftChain> Nft::Chains(const std::string& family, const std::string& table) {
  std::vector<NftChain> chains;
  Request request(NFT_MSG_GETCHAIN, NLM_F_DUMP, FamilyCode(family));
  request.String(NFTA_CHAIN_TABLE, table);
  int err = impl_->Talk(request, [&](const nlmsghdr* h) {
    Attrs a = Attrs::Of(h);
    if (a.String(NFTA_CHAIN_TABLE) != table)
      return;
    chains.push_back({a.String(NFTA_CHAIN_NAME), a.Has(NFTA_CHAIN_HOOK),
                      !a.Has(NFTA_CHAIN_POLICY) || a.Be32(NFTA_CHAIN_POLICY) == NF_ACCEPT});
  });
  if (err)
    impl_->FailDump(err, "the chains of " + family + " " + table);
  return chains;
}

std::vector<NftRule> Nft::Rules(const std::string& family, const std::string& table) {
  std::vector<NftRule> rules;
  Request request(NFT_MSG_GETRULE, NLM_F_DUMP, FamilyCode(family));
  request.String(NFTA_RULE_TABLE, table);
  int err = impl_->Talk(request, [&](const nlmsghdr* h) {
    Attrs a = Attrs::Of(h);
    if (a.String(NFTA_RULE_TABLE) != table)
      return;
    rules.push_back({a.String(NFTA_RULE_CHAIN), a.Be64(NFTA_RULE_HANDLE),
                     UserComment(a.Payload(NFTA_RULE_USERDATA), a.Length(NFTA_RULE_USERDATA))});
  });
  if (err)
    impl_->FailDump(err, "the rules of " + family + " " + table);
  return rules;
}

std::vector<NftElement> Nft::SetElements(const std::string& family, const std::string& table,
                                         const std::string& set) {
  std::vector<NftElement> elements;
  Request request(NFT_MSG_GETSETELEM, NLM_F_DUMP, FamilyCode(family));
  request.String(NFTA_SET_ELEM_LIST_TABLE, table).String(NFTA_SET_ELEM_LIST_SET, set);
  int err = impl_->Talk(request, [&](const nlmsghdr* h) {
    EachListElement(Attrs::Of(h), NFTA_SET_ELEM_LIST_ELEMENTS, [&](const Attrs& element) {
      Attrs key = element.Nested(NFTA_SET_ELEM_KEY);
      const auto* bytes = reinterpret_cast<const uint8_t*>(key.Payload(NFTA_DATA_VALUE));
      NftElement e;
      e.key.assign(bytes, bytes + key.Length(NFTA_DATA_VALUE));
      e.intervalEnd = (element.Be32(NFTA_SET_ELEM_FLAGS) & NFT_SET_ELEM_INTERVAL_END) != 0;
      elements.push_back(std::move(e));
    });
  });
  if (err == ENOENT)
    throw Error(ENOENT, "the set " + set + " of " + family + " " + table + " does not exist");
  if (err)
    impl_->FailDump(err, "the set " + set);
  return elements;
}

} // namespace LinuxNet
