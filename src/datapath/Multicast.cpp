//===- Multicast.cpp - Multicast group memberships ------------------------===//
//
// network multicast group list: one row per multicast group membership of the
// host's (ordinary) kernel interfaces.
//
//===----------------------------------------------------------------------===//
#include "common/CommandDef.h"
#include "common/FieldTable.h"
#include "datapath.h"

#include "Fabrik/Call.h"
#include "Fabrik/MetaObj.h"
#include "HostCtl/Host.h"
#include "HostCtl/Lib.h"
#include "HostCtl/Network/NetworkInfo.h"

namespace CorvexCli::NetworkNamespace {

using namespace Fabrik;

namespace {

// Builds the table for one listing command. It asks the host's network info for the kernel NICs
// and turns each multicast group membership of each NIC into one row of a four-field structure.
// The finished list goes to the output. The same structure function serves as the result schema,
// as the list's element type and as the template for every row, so its field names must match the
// fields the rows set and the columns named for the table formatter. A host-control exception
// becomes an error message instead of a result.
const std::string kNic = "Nic";
const std::string kInterface = "Interface";
const std::string kRefcount = "Refcount";
const std::string kGroup = "Group";
const std::string kLinkLayer = "Link Layer";

} // namespace

// Returns a new structure on every call, so each row gets its own object and the schema passed to
// the list stays unfilled.
static std::shared_ptr<MetaObj::MetaStruct> MulticastGroupListStructure() {
  auto structure = MetaObj::MetaStruct::New(kNic);
  structure->SetField(kInterface, MetaObj::MetaString::New());
  structure->SetField(kRefcount, MetaObj::MetaInt::New());
  structure->SetField(kGroup, MetaObj::MetaString::New());
  structure->SetField(kLinkLayer, MetaObj::MetaString::New());
  return structure;
}

static void RunMulticastGroupList(const CallSpec::Input& /*input*/, CallSpec::Output& output) {
  try {
    auto host = HostCtl::HostFactory::GetHost();
    std::unique_ptr<HostCtl::Network::TvKernelNicInfo> service;
    {
      // info lives only inside this block, while service is kept beyond it and used for the rest
      // of the run.
      auto info = host->GetNetworkInfo();
      service = info->GetTvKernelNicInfo();
    }
    auto list = MetaObj::MetaList::New(MetaObj::Struct, MulticastGroupListStructure());
    for (const auto& nic : service->GetTvKernelNics(0)) {
      // Null entries in the NIC list are skipped, and the remaining NICs still yield their rows.
      if (!nic)
        continue;
      for (const HostCtl::Network::MulticastGroup& group : nic->GetMulticastGroups()) {
        auto row = MulticastGroupListStructure();
        row->SetField(kInterface, group.interfaceName);
        row->SetField(kRefcount, static_cast<long>(group.refCount));
        row->SetField(kGroup, group.groupAddress);
        row->SetField(kLinkLayer, group.linkLayer);
        list->Add(row);
      }
    }
    output.SetRootObject(list);
  } catch (const HostCtl::Lib::HostCtlException& e) {
    output.AddErrorMessage(e.what());
  }
}

constexpr TextRef kMulticastGroupListColumns[] = {kInterface, kRefcount, kGroup, kLinkLayer};
constexpr OutputDefault kMulticastGroupListOutput[] = {
    {{"fields:", kInterface}, {}, kMulticastGroupListColumns}};

constexpr CommandDef kMulticastGroupListCommand = {
    .description = "List all the multicast group members.",
    .formatter = "table",
    .output = kMulticastGroupListOutput,
    .result = ResultDef::ListOf(MulticastGroupListStructure),
    .run = RunMulticastGroupList,
};
CORVEX_DEFINE_COMMAND(MulticastGroupList, kMulticastGroupListCommand)

} // namespace CorvexCli::NetworkNamespace
