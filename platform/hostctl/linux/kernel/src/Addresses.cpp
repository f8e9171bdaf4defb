//===- Addresses.cpp - Address dumps and changes ---------------------------===//
#include "LinuxNet/Addresses.h"
#include "LinuxNet/Namespace.h"

#include "Attr.h"
#include "Netlink.h"

#include <linux/if_addr.h>
#include <linux/rtnetlink.h>
#include <netlink/route/addr.h>

#include <cerrno>

namespace LinuxNet {

using namespace Detail;

namespace {

// Releases the libnl reference with rtnl_addr_put, so an AddrObjPtr drops its address object on
// every path out, a thrown Error included.
struct AddrObjDeleter {
  void operator()(rtnl_addr* a) const { rtnl_addr_put(a); }
};
using AddrObjPtr = std::unique_ptr<rtnl_addr, AddrObjDeleter>;

std::string Describe(const std::string& device, const IpPrefix& prefix) {
  return "address " + prefix.address.ToString() + "/" + std::to_string(prefix.length) + " on " +
         device;
}

// Fills only what both an add and a delete need: the interface index, the family, the local
// address and the prefix length. AddAddress sets its other fields on top of these.
AddrObjPtr Build(Namespace& ns, const std::string& device, const IpPrefix& prefix) {
  AddrObjPtr a(rtnl_addr_alloc());
  if (!a)
    throw Error(ENOMEM, "out of memory building an address request");
  rtnl_addr_set_ifindex(a.get(), IfIndex(ns, device));
  rtnl_addr_set_family(a.get(), static_cast<int>(prefix.address.family));
  AddrPtr local = ToNlAddr(prefix.address, prefix.length);
  rtnl_addr_set_local(a.get(), local.get());
  rtnl_addr_set_prefixlen(a.get(), prefix.length);
  return a;
}

} // namespace

// One RTM_GETADDR dump, which the kernel filters by ifa_family. NameTable maps each index to its
// device name for the whole dump, so no lookup is made per address.
std::vector<Address> ListAddresses(Namespace& ns, Family family) {
  std::vector<Address> addresses;
  NameTable names(ns);
  MsgPtr msg = NewMsg(RTM_GETADDR, NLM_F_DUMP);
  ifaddrmsg req{};
  req.ifa_family = static_cast<uint8_t>(family);
  if (nlmsg_append(msg.get(), &req, sizeof req, NLMSG_ALIGNTO) < 0)
    throw Error(ENOMEM, "out of memory building an address request");
  ns.Internals().Route().Dump(msg.get(), {"the addresses", false}, [&](nlmsghdr* h) {
    // Messages of other types in the dump are passed over.
    if (h->nlmsg_type != RTM_NEWADDR)
      return;
    const auto* ifa = static_cast<const ifaddrmsg*>(nlmsg_data(h));
    nlattr* tb[IFA_MAX + 1] = {};
    // A message whose attributes cannot be parsed is skipped, not thrown, so the rest of the
    // listing survives.
    if (nlmsg_parse(h, sizeof(ifaddrmsg), tb, IFA_MAX, nullptr) < 0)
      return;
    Address a;
    a.index = static_cast<int>(ifa->ifa_index);
    a.device = names[a.index];
    a.prefixLength = ifa->ifa_prefixlen;
    a.scope = ifa->ifa_scope;
    // IFA_FLAGS is 32 bits wide and holds flags that do not fit the 8-bit ifa_flags, so it wins
    // when the kernel sends it.
    a.flags = tb[IFA_FLAGS] ? Value<uint32_t>(tb[IFA_FLAGS]) : ifa->ifa_flags;
    // IPv4 sends the interface's own address as IFA_LOCAL; IPv6 may send only IFA_ADDRESS, which
    // then is the local address.
    const nlattr* local = tb[IFA_LOCAL] ? tb[IFA_LOCAL] : tb[IFA_ADDRESS];
    if (local)
      a.local = IpAddress::FromBytes(nla_data(local), static_cast<std::size_t>(nla_len(local)));
    if (tb[IFA_LOCAL] && tb[IFA_ADDRESS] &&
        (nla_len(tb[IFA_LOCAL]) != nla_len(tb[IFA_ADDRESS]) ||
         memcmp(nla_data(tb[IFA_LOCAL]), nla_data(tb[IFA_ADDRESS]),
                static_cast<std::size_t>(nla_len(tb[IFA_LOCAL]))) != 0))
      a.peer = IpAddress::FromBytes(nla_data(tb[IFA_ADDRESS]),
                                    static_cast<std::size_t>(nla_len(tb[IFA_ADDRESS])));
    if (tb[IFA_BROADCAST])
      a.broadcast = IpAddress::FromBytes(nla_data(tb[IFA_BROADCAST]),
                                         static_cast<std::size_t>(nla_len(tb[IFA_BROADCAST])));
    a.label = String(tb[IFA_LABEL]);
    ifa_cacheinfo ci{};
    // Lifetimes are taken only from a present IFA_CACHEINFO; otherwise they keep Address's
    // defaults.
    if (Get(tb[IFA_CACHEINFO], ci)) {
      a.validLifetime = ci.ifa_valid;
      a.preferredLifetime = ci.ifa_prefered;
    }
    a.protocol = Value<uint8_t>(tb[IFA_PROTO]);
    addresses.push_back(std::move(a));
  });
  return addresses;
}

void AddAddress(Namespace& ns, const AddressSpec& wanted) {
  NlSocket& s = ns.Internals().Route();
  AddrObjPtr a = Build(ns, wanted.device, wanted.prefix);
  if (wanted.broadcast.IsSet()) {
    AddrPtr b = ToNlAddr(wanted.broadcast);
    rtnl_addr_set_broadcast(a.get(), b.get());
  }
  if (wanted.scope)
    rtnl_addr_set_scope(a.get(), *wanted.scope);
  // Only the settable flags are sent, with IFA_F_NODAD added for noDad. When the result is 0, no
  // flags are set on the request.
  const uint32_t flags = (wanted.flags & kSettableAddressFlags) | (wanted.noDad ? IFA_F_NODAD : 0u);
  if (flags)
    rtnl_addr_set_flags(a.get(), flags);
  // Lifetimes are sent only when one of them is finite, so a permanent address goes out without
  // them.
  if (wanted.validLifetime != kForever || wanted.preferredLifetime != kForever) {
    rtnl_addr_set_valid_lifetime(a.get(), wanted.validLifetime);
    rtnl_addr_set_preferred_lifetime(a.get(), wanted.preferredLifetime);
  }
  if (!wanted.label.empty())
    rtnl_addr_set_label(a.get(), wanted.label.c_str());
  // NLM_F_EXCL makes the kernel refuse an address that already exists instead of changing it;
  // Check turns the refusal into an Error naming the address.
  s.Check(rtnl_addr_add(s.Get(), a.get(), NLM_F_EXCL), {Describe(wanted.device, wanted.prefix)});
}

// Turns a listed address back into what AddAddress needs to recreate it. Lifetimes are copied only
// for an address that is not permanent. A label equal to the device name is left unset.
AddressSpec SpecOf(const Address& address) {
  AddressSpec spec;
  spec.device = address.device;
  spec.prefix = {address.local, address.prefixLength};
  spec.broadcast = address.broadcast;
  spec.scope = address.scope;
  spec.flags = address.flags & kSettableAddressFlags;
  // The AddrNoDad bit of the listed flags comes back as noDad, which AddAddress turns into
  // IFA_F_NODAD again.
  spec.noDad = (address.flags & AddrNoDad) != 0;
  if (!address.IsPermanent()) {
    spec.validLifetime = address.validLifetime;
    spec.preferredLifetime = address.preferredLifetime;
  }
  if (address.label != address.device)
    spec.label = address.label;
  return spec;
}

// The kernel picks the address to remove by the index, family, local address and prefix length
// that Build sets.
void DeleteAddress(Namespace& ns, const std::string& device, const IpPrefix& prefix) {
  NlSocket& s = ns.Internals().Route();
  AddrObjPtr a = Build(ns, device, prefix);
  s.Check(rtnl_addr_delete(s.Get(), a.get(), 0), {Describe(device, prefix)});
}

} // namespace LinuxNet
