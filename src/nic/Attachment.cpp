//===- Attachment.cpp - Uplink attachments --------------------------------===//
//
// network nic attachment add, list and remove: a branch uplink attached to a
// trunk uplink under one VLAN ID.
//
//===----------------------------------------------------------------------===//
#include "common/CommandDef.h"
#include "nic.h"

#include "Fabrik/Call.h"
#include "Fabrik/MetaObj.h"
#include "HostCtl/Lib.h"
#include "HostCtl/Misc.h"
#include "HostCtl/Network/NetworkInfo.h"
#include "HostCtl/Network/Switching.h"
#include "TvkCtl/Network/NetworkInfoImpl.h"
#include "TvkCtl/Network/PnicImpl.h"
#include "common/FieldTable.h"
#include "common/ParameterTable.h"

#include <vector>

namespace CorvexCli::NetworkNamespace {

using namespace Fabrik;
using HostCtl::Lib::HostCtlException;
using HostCtl::Misc::StrCat;

namespace {

// Parameter keys shared by the three parameter tables and the Run functions that read them.
const std::string kTrunk = "trunk";
const std::string kBranch = "branch";
const std::string kVlanId = "vlan-id";

// Result structure and field names. The same strings are the table columns in
// kNicAttachmentListColumns.
const std::string kAttachmentInfo = "AttachmentInfo";
const std::string kTrunkField = "Trunk";
const std::string kBranchField = "Branch";
const std::string kBranchMac = "Branch MAC";
const std::string kVlanIdField = "VLAN ID";

// All three parameters are required. The range check on the VLAN ID rejects out-of-range values
// before RunNicAttachmentAdd runs.
const ParameterDef kAddParameters[] = {
    {kTrunk, "t", CallSpec::String, true, "The name of the NIC to be configured as trunk uplink."},
    {kBranch, "b", CallSpec::String, true, "The name of the NIC to be attached as branch uplink."},
    // A branch takes a VLAN ID strictly between the bounds a port group admits.
    {kVlanId, "v", CallSpec::Integer, true,
     "The vlan ID for the branch uplink. Valid values: %ENUM%",
     ParameterCheck::Range(HostCtl::Network::PortGroup::MIN_VLAN_ID + 1,
                           HostCtl::Network::PortGroup::MAX_VLAN_ID - 1)},
};
// The trunk is optional. Without it, RunNicAttachmentList lists the attachments of every PNIC.
const ParameterDef kListParameters[] = {
    {kTrunk, "t", CallSpec::String, false, "Show information only for the specified NIC."},
};
// Remove needs no VLAN ID, because the branch is named directly.
const ParameterDef kRemoveParameters[] = {
    {kTrunk, "t", CallSpec::String, true, "The name of the trunk uplink."},
    {kBranch, "b", CallSpec::String, true, "The name of the branch uplink."},
};
} // namespace

// network nic attachment add

static void RunNicAttachmentAdd(const CallSpec::Input& input, CallSpec::Output& output) {
  // Read before the try so the catch block can name both uplinks in its message.
  const std::string& trunkName = input.GetParameter(kTrunk);
  const std::string& branchName = input.GetParameter(kBranch);
  try {
    long vlanId = input.GetParameterInt(kVlanId);
    // Compared by name before any lookup, so equal names are refused even if no such PNIC exists.
    if (trunkName == branchName) {
      output.AddErrorMessage("Trunk uplink and branch uplink need to be different.");
      return;
    }
    TvkCtl::Network::NetworkInfoImpl info;
    // The trunk object is kept because AttachBranch is called on it. The branch is only checked
    // for existence, and its object is discarded.
    std::unique_ptr<HostCtl::Network::Pnic> trunk = info.GetPnicByName(trunkName);
    if (!trunk) {
      output.AddErrorMessage("Invalid trunk PNIC name " + trunkName);
      return;
    }
    if (!info.GetPnicByName(branchName)) {
      output.AddErrorMessage("Invalid branch PNIC name " + branchName);
      return;
    }
    // The long is narrowed to uint16_t. Its value was already bounded by the range in
    // kAddParameters.
    trunk->AttachBranch(branchName, static_cast<uint16_t>(vlanId));
    output.SetRootObject(MetaObj::MetaBool::New(true));
  } catch (const HostCtlException& e) {
    output.AddErrorMessage(
        StrCat("Failed to attach uplink ", branchName, " to ", trunkName, ": ", e.what()));
  }
}

constexpr CommandDef kNicAttachmentAddCommand = {
    .description = "Attach one uplink as a branch to a trunk uplink with specified VLAN ID.",
    .parameters = kAddParameters,
    .run = RunNicAttachmentAdd,
};
CORVEX_DEFINE_COMMAND(NicAttachmentAdd, kNicAttachmentAddCommand)

// network nic attachment list

static std::shared_ptr<MetaObj::MetaStruct> NicAttachmentListStructure() {
  // Serves as the list's element schema and as the template for each row. Every call builds a
  // fresh structure, so rows share no fields.
  auto structure = MetaObj::MetaStruct::New(kAttachmentInfo);
  structure->SetField(kTrunkField, MetaObj::MetaString::New());
  structure->SetField(kBranchField, MetaObj::MetaString::New());
  structure->SetField(kBranchMac, MetaObj::MetaString::New());
  structure->SetField(kVlanIdField, MetaObj::MetaInt::New());
  return structure;
}

static void RunNicAttachmentList(const CallSpec::Input& input, CallSpec::Output& output) {
  try {
    std::unique_ptr<HostCtl::Network::NetworkInfo> info =
        HostCtl::Network::NetworkFactory::GetNetworkInfo();
    std::vector<std::unique_ptr<HostCtl::Network::Pnic>> trunks;
    // A named trunk that does not exist is an error. With no name given, every PNIC is fetched
    // with PnicGetAll.
    if (input.HasParameter(kTrunk)) {
      const std::string& name = input.GetParameter(kTrunk);
      std::unique_ptr<HostCtl::Network::Pnic> trunk = info->GetPnicByName(name);
      if (!trunk) {
        output.AddErrorMessage("Invalid PNIC name " + name);
        return;
      }
      trunks.push_back(std::move(trunk));
    } else {
      trunks = info->GetPnics(HostCtl::Network::PnicGetAll);
    }
    auto list = MetaObj::MetaList::New(MetaObj::Struct, NicAttachmentListStructure());
    for (const auto& trunk : trunks) {
      // Null entries are skipped rather than reported.
      if (!trunk)
        continue;
      // A trunk with no attachments adds no rows. Capacity grows by exactly this trunk's count
      // before its rows are added.
      std::vector<HostCtl::Network::PnicAttachment> attachments = trunk->GetAttachments();
      list->Reserve(list->GetCount() + attachments.size());
      for (const HostCtl::Network::PnicAttachment& attachment : attachments) {
        auto row = NicAttachmentListStructure();
        row->SetField(kTrunkField, trunk->GetName());
        row->SetField(kBranchField, attachment.branch);
        // A PnicImpl is built from the branch name to read its MAC. Any HostCtlException here or
        // elsewhere in the loop goes to the outer catch, so no list is set at all.
        TvkCtl::Network::PnicImpl branch(attachment.branch);
        row->SetField(kBranchMac, branch.GetMacAddress().GetStringAddress());
        // The VLAN ID is widened to long to fill the MetaInt field.
        row->SetField(kVlanIdField, static_cast<long>(attachment.vlanId));
        list->Add(row);
      }
    }
    output.SetRootObject(list);
  } catch (const HostCtlException& e) {
    output.AddErrorMessage(std::string("Unable to list uplink's attachment info: ") + e.what());
  }
}

// Column order of the table output. It names the same four fields the structure defines.
constexpr TextRef kNicAttachmentListColumns[] = {kTrunkField, kBranchField, kBranchMac,
                                                 kVlanIdField};
constexpr OutputDefault kNicAttachmentListOutput[] = {
    {{"fields:", kAttachmentInfo}, {}, kNicAttachmentListColumns}};

constexpr CommandDef kNicAttachmentListCommand = {
    .description = "Show uplink attachment information.",
    .formatter = "table",
    .output = kNicAttachmentListOutput,
    .parameters = kListParameters,
    .result = ResultDef::ListOf(NicAttachmentListStructure),
    .run = RunNicAttachmentList,
};
CORVEX_DEFINE_COMMAND(NicAttachmentList, kNicAttachmentListCommand)

// network nic attachment remove

static void RunNicAttachmentRemove(const CallSpec::Input& input, CallSpec::Output& output) {
  const std::string& trunkName = input.GetParameter(kTrunk);
  const std::string& branchName = input.GetParameter(kBranch);
  try {
    // Only the trunk is looked up. Unlike add, the branch name goes to DetachBranch without a
    // check of its own.
    TvkCtl::Network::NetworkInfoImpl info;
    std::unique_ptr<HostCtl::Network::Pnic> trunk = info.GetPnicByName(trunkName);
    if (!trunk) {
      output.AddErrorMessage("Invalid PNIC name " + trunkName);
      return;
    }
    trunk->DetachBranch(branchName);
    output.SetRootObject(MetaObj::MetaBool::New(true));
  } catch (const HostCtlException& e) {
    // Errors raised by DetachBranch, including any about the branch, are reported here with both
    // names.
    output.AddErrorMessage(
        StrCat("Failed to detach uplink ", branchName, " from ", trunkName, ": ", e.what()));
  }
}

constexpr CommandDef kNicAttachmentRemoveCommand = {
    .description = "Detach a branch uplink from its trunk.",
    .parameters = kRemoveParameters,
    .run = RunNicAttachmentRemove,
};
CORVEX_DEFINE_COMMAND(NicAttachmentRemove, kNicAttachmentRemoveCommand)

} // namespace CorvexCli::NetworkNamespace
