//===- IpConfig.cpp - IP configuration of a kernel interface --------------===//
#include "HostCtl/Network/IpConfig.h"

#include "HostCtl/Lib.h"
#include "HostCtl/Presence.h"

#include <algorithm>

namespace HostCtl::Network {

using HostCtl::Lib::HostCtlException;

// Turning DHCP off falls back to Static only from Dhcp; None stays None.
void IpConfig::SetUseDhcp(bool use) {
  if (use)
    mode_ = Ipv4Mode::Dhcp;
  else if (mode_ == Ipv4Mode::Dhcp)
    mode_ = Ipv4Mode::Static;
}

void IpConfig::SetIpv4UseNone() {
  // Clears the address, netmask, gateway and any broadcast the host reported, so GetIpv4Broadcast
  // then returns 0.0.0.0.
  mode_ = Ipv4Mode::None;
  address_ = Ipv4Address();
  netmask_ = Ipv4Address();
  gateway_ = Ipv4Address();
  hostBroadcast_.reset();
}

void IpConfig::SetIpv4Address(const Ipv4Address& address) {
  mode_ = Ipv4Mode::Static;
  address_ = address;
  // A new address drops the reported broadcast, so GetIpv4Broadcast derives it again from the
  // address and netmask.
  hostBroadcast_.reset();
}

Ipv4Address IpConfig::GetIpv4Broadcast() const {
  if (hostBroadcast_)
    return *hostBroadcast_;
  if (address_.GetValue() == 0)
    return Ipv4Address();
  return Ipv4Address(address_.GetValue() | ~netmask_.GetValue());
}

void IpConfig::AddIpv6Network(const Ipv6Network& network) {
  const Ipv6Address& address = network.GetAddress();
  if (address.IsUnspecified())
    throw HostCtlException("The unspecified address :: cannot be assigned to an interface");
  // A first byte of 0xff is the ff00::/8 multicast range.
  if (address.GetBytes()[0] == 0xff)
    throw HostCtlException("Multicast address " + address.GetStringAddress() +
                           " cannot be assigned to an interface");
  if (network.GetNetmask() < 1 || network.GetNetmask() > 128)
    throw HostCtlException("Prefix length " + std::to_string(network.GetNetmask()) +
                           " is out of range; it must be 1 to 128");
  // The address alone decides a duplicate: the same address with any prefix length is refused, and
  // the difference names both prefix lengths when they differ.
  for (const Ipv6Network& present : ipv6Networks_)
    if (present.GetAddress() == address)
      Lib::ThrowExists("Address " + address.GetStringAddress() +
                           " is already assigned to this interface as " +
                           present.GetStringAddress(),
                       Lib::Differs("prefix length", std::to_string(present.GetNetmask()),
                                    std::to_string(network.GetNetmask())));
  // A fresh network is stored, marked static and preferred, whatever type and status the argument
  // carried.
  Ipv6Network added(address, network.GetNetmask());
  added.SetIpv6AddressType(Ipv6AddressStatic);
  added.SetIpv6AddressStatus(Ipv6StatusPreferred);
  ipv6Networks_.push_back(added);
}

void IpConfig::RemoveIpv6Network(const Ipv6Network& network) {
  // Matched by Ipv6Network equality; an unknown network is reported as missing and nothing is
  // removed.
  auto it = std::find(ipv6Networks_.begin(), ipv6Networks_.end(), network);
  if (it == ipv6Networks_.end())
    Lib::ThrowMissing("Address " + network.GetStringAddress() +
                      " is not assigned to this interface");
  ipv6Networks_.erase(it);
}

} // namespace HostCtl::Network
