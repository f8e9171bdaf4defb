//===- IpAddress.cpp - IPv4 or IPv6 address values -------------------------===//
#include "HostCtl/Network/IpAddress.h"

#include "HostCtl/Lib.h"

namespace HostCtl::Network {

IpAddress IpAddress::FromString(const std::string& text) {
  // Throws with the text in the message wherever Parse gives nothing.
  if (std::optional<IpAddress> address = Parse(text))
    return *address;
  throw HostCtl::Lib::HostCtlException("Invalid IP address: " + text);
}

std::optional<IpAddress> IpAddress::Parse(const std::string& text) {
  uint32_t v4 = 0;
  // Dotted IPv4 is tried first; text holding a colon always fails it and goes on to the IPv6
  // parser, which also takes an IPv4 tail.
  if (Ipv4Address::Parse(text, v4))
    return IpAddress(Ipv4Address(v4));
  std::array<uint8_t, 16> v6{};
  if (Ipv6Address::Parse(text, v6))
    return IpAddress(Ipv6Address(v6));
  return std::nullopt;
}

std::string IpAddress::GetStringAddress() const {
  return IsIpv4() ? GetIpv4().GetStringAddress() : GetIpv6().GetStringAddress();
}

} // namespace HostCtl::Network
