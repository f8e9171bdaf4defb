//===- ForwardMismatch.cpp - A table line the handle's header disagrees with ===//
//
// Built by the forwarding-checks test twice: as it is, a table line that
// agrees with TvkCtl/Network/RoutingInfoImpl.h, which must compile; with
// MISMATCH, the same line with the gateway as text, which must not.
//
//===----------------------------------------------------------------------===//
#include "TvkCtl/Network/RoutingInfoImpl.h"
#include "backend/Backend.h"

namespace TvkCtl::Network {

#define HOST_OP(Ret, Name, Params, Args, Qual)                                                     \
  HOST_OP_FORWARD(RoutingInfoImpl, Ret, Name, Params, Args, Qual)
#ifdef MISMATCH
HOST_OP(void, RemoveTarvikRoute,
        (const HostCtl::Network::Ipv4Network& network, const std::string& gateway),
        (network, gateway), )
#else
HOST_OP(void, RemoveTarvikRoute,
        (const HostCtl::Network::Ipv4Network& network,
         const HostCtl::Network::Ipv4Address& gateway),
        (network, gateway), )
#endif
#undef HOST_OP

} // namespace TvkCtl::Network
