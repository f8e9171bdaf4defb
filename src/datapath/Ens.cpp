//===- Ens.cpp - Fast-path logical core commands --------------------------===//
//
// network ens maxLcores get and set, and network ens lcore add, remove, list,
// switch get, add and remove, affinity get and set. Each command makes one
// call on the network information object; the host validates ids, switch
// names and NUMA nodes and answers false or throws (docs/ens.md).
//
//===----------------------------------------------------------------------===//
#include "common/CommandDef.h"
#include "datapath.h"

#include "HostCtl/Lib.h"
#include "HostCtl/Network/NetworkInfo.h"
#include "common/FieldTable.h"
#include "common/ParameterTable.h"

namespace CorvexCli::NetworkNamespace {

using Fabrik::CallSpec::Input;
using Fabrik::CallSpec::InputSpec;
using Fabrik::CallSpec::Output;
using Fabrik::CallSpec::OutputSpec;
using Fabrik::MetaObj::MetaBool;
using Fabrik::MetaObj::MetaInt;
using Fabrik::MetaObj::MetaList;
using Fabrik::MetaObj::MetaObjectPtr;
using Fabrik::MetaObj::MetaString;
using Fabrik::MetaObj::MetaStruct;
using HostCtl::Lib::HostCtlException;
using HostCtl::Network::NetworkFactory;
using HostCtl::Network::NetworkInfo;

namespace {

// These are the parameter long names. kLcoreIdParam is shared by every table that takes a context
// id, so renaming it changes all of those commands.
const std::string kLcoreIdParam = "lcore-id";
const std::string kAffinityParam = "affinity";
const std::string kSwitchParam = "switch";
const std::string kMaxLcoresParam = "maxlcores";

// kEnsStruct names the rows of the list result and is also the key after "fields:" in the list's
// output default, which ties the table columns to this structure.
const std::string kEnsStruct = "Ens";
const std::string kLcoreIdField = "Lcore ID";
const std::string kSwitchField = "Switch";
const std::string kAffinityField = "Affinity";

/// The switch name that clears a context's association.
const std::string kNoSwitch = "null";

// Each table is passed as .parameters of exactly one command below, except kLcoreParameters, which
// switch get, switch remove and affinity get share.
const ParameterDef kMaxLcoresSetParameters[] = {
    {kMaxLcoresParam, "n", Fabrik::CallSpec::Integer, true,
     "Number of maximum ENS contexts to be assigned."},
};
const ParameterDef kAddParameters[] = {
    {kLcoreIdParam, "l", Fabrik::CallSpec::Integer, true, "ENS context id to be created."},
};
const ParameterDef kRemoveParameters[] = {
    {kLcoreIdParam, "l", Fabrik::CallSpec::Integer, true, "ENS context id to be destroyed."},
};
const ParameterDef kLcoreParameters[] = {
    {kLcoreIdParam, "l", Fabrik::CallSpec::Integer, true, "ENS context id."},
};
const ParameterDef kSwitchAddParameters[] = {
    {kLcoreIdParam, "l", Fabrik::CallSpec::Integer, true, "ENS context id."},
    {kSwitchParam, "s", Fabrik::CallSpec::String, true, "Switch name."},
};
const ParameterDef kAffinitySetParameters[] = {
    {kLcoreIdParam, "l", Fabrik::CallSpec::Integer, true, "ENS context id."},
    {kAffinityParam, "a", Fabrik::CallSpec::Integer, true, "Numa node affinity."},
};
/// Runs \p call on the network information object and makes its value the
/// result; a host failure becomes the error.
template <typename Call> void RunEnsCall(Output& output, Call call) {
  // A new network information object is fetched for each command. The unique_ptr destroys it when
  // the try block ends, so nothing is kept between commands.
  try {
    std::unique_ptr<NetworkInfo> network = NetworkFactory::GetNetworkInfo();
    // The root object is set only when call returns. If the factory or the call throws
    // HostCtlException, the output gets its message and no root object; other exception types are
    // not caught here.
    output.SetRootObject(call(*network));
  } catch (const HostCtlException& e) {
    output.AddErrorMessage(e.what());
  }
}

} // namespace

// network ens maxLcores get

static void RunEnsMaxlcoresGet(const Input& /*input*/, Output& output) {
  // This lambda captures nothing. The others capture parameters by reference, which holds because
  // RunEnsCall runs the lambda before it returns.
  RunEnsCall(output, [](NetworkInfo& network) { return MetaInt::New(network.GetEnsMaxLcores()); });
}

constexpr CommandDef kEnsMaxlcoresGetCommand = {
    .description = "Get the maximum number of ENS contexts (lcores).",
    .formatter = "simple",
    .result = ResultDef::Integer(),
    .run = RunEnsMaxlcoresGet,
};
CORVEX_DEFINE_COMMAND(EnsMaxlcoresGet, kEnsMaxlcoresGetCommand)

// network ens maxLcores set

static void RunEnsMaxlcoresSet(const Input& input, Output& output) {
  long count = input.GetParameterInt(kMaxLcoresParam);
  // The host's bool becomes the result itself, so a refused change ends with false as the value
  // and no error message.
  RunEnsCall(output,
             [&](NetworkInfo& network) { return MetaBool::New(network.SetEnsMaxLcores(count)); });
}

constexpr CommandDef kEnsMaxlcoresSetCommand = {
    .description = "Set the maximum number of ENS contexts.",
    .parameters = kMaxLcoresSetParameters,
    .run = RunEnsMaxlcoresSet,
};
CORVEX_DEFINE_COMMAND(EnsMaxlcoresSet, kEnsMaxlcoresSetCommand)

// network ens lcore add

static void RunEnsLcoreAdd(const Input& input, Output& output) {
  long id = input.GetParameterInt(kLcoreIdParam);
  // id is the long read from the input, passed on unchanged; no range is checked on this side.
  RunEnsCall(output, [&](NetworkInfo& network) { return MetaBool::New(network.AddEnsLcore(id)); });
}

constexpr CommandDef kEnsLcoreAddCommand = {
    .description = "Create ENS context.",
    .parameters = kAddParameters,
    .run = RunEnsLcoreAdd,
};
CORVEX_DEFINE_COMMAND(EnsLcoreAdd, kEnsLcoreAddCommand)

// network ens lcore remove

static void RunEnsLcoreRemove(const Input& input, Output& output) {
  long id = input.GetParameterInt(kLcoreIdParam);
  RunEnsCall(output,
             [&](NetworkInfo& network) { return MetaBool::New(network.RemoveEnsLcore(id)); });
}

constexpr CommandDef kEnsLcoreRemoveCommand = {
    .description = "Destroy ENS context.",
    .parameters = kRemoveParameters,
    .run = RunEnsLcoreRemove,
};
CORVEX_DEFINE_COMMAND(EnsLcoreRemove, kEnsLcoreRemoveCommand)

// network ens lcore list

static std::shared_ptr<MetaStruct> EnsLcoreListStructure() {
  // Used both as the list's element prototype and to build each row, so the rows carry exactly
  // these three fields in this order.
  auto structure = MetaStruct::New(kEnsStruct);
  structure->SetField(kLcoreIdField, MetaInt::New());
  structure->SetField(kSwitchField, MetaString::New());
  structure->SetField(kAffinityField, MetaInt::New());
  return structure;
}

static void RunEnsLcoreList(const Input& /*input*/, Output& output) {
  RunEnsCall(output, [&](NetworkInfo& network) {
    // The ids are read once, and each row then makes two more host calls. A throw from any of them
    // discards the whole list and leaves only the error.
    std::vector<int64_t> ids = network.GetEnsLcores();
    auto result = MetaList::New(Fabrik::MetaObj::Struct, EnsLcoreListStructure());
    // Sized for one row per id.
    result->Reserve(ids.size());
    for (int64_t id : ids) {
      auto row = EnsLcoreListStructure();
      // The int64_t id is cast to long for the integer field, and the affinity below likewise.
      row->SetField(kLcoreIdField, static_cast<long>(id));
      row->SetField(kSwitchField, network.GetEnsLcoreSwitch(id));
      row->SetField(kAffinityField, static_cast<long>(network.GetEnsLcoreAffinity(id)));
      result->Add(row);
    }
    return result;
  });
}

// The column order matches the field order of EnsLcoreListStructure.
constexpr TextRef kEnsLcoreListColumns[] = {kLcoreIdField, kSwitchField, kAffinityField};
constexpr OutputDefault kEnsLcoreListOutput[] = {
    {{"fields:", kEnsStruct}, {}, kEnsLcoreListColumns}};

constexpr CommandDef kEnsLcoreListCommand = {
    .description = "List ENS contexts.",
    .formatter = "table",
    .output = kEnsLcoreListOutput,
    .result = ResultDef::ListOf(EnsLcoreListStructure),
    .run = RunEnsLcoreList,
};
CORVEX_DEFINE_COMMAND(EnsLcoreList, kEnsLcoreListCommand)

// network ens lcore switch get

static void RunEnsLcoreSwitchGet(const Input& input, Output& output) {
  long id = input.GetParameterInt(kLcoreIdParam);
  RunEnsCall(output,
             [&](NetworkInfo& network) { return MetaString::New(network.GetEnsLcoreSwitch(id)); });
}

constexpr CommandDef kEnsLcoreSwitchGetCommand = {
    .description = "Get the switch associated with given ENS context.",
    .formatter = "simple",
    .parameters = kLcoreParameters,
    .result = ResultDef::String(),
    .run = RunEnsLcoreSwitchGet,
};
CORVEX_DEFINE_COMMAND(EnsLcoreSwitchGet, kEnsLcoreSwitchGetCommand)

// network ens lcore switch add

static void RunEnsLcoreSwitchAdd(const Input& input, Output& output) {
  long id = input.GetParameterInt(kLcoreIdParam);
  // Bound by const reference; it stays valid while the lambda runs inside RunEnsCall.
  const std::string& name = input.GetParameter(kSwitchParam);
  RunEnsCall(output, [&](NetworkInfo& network) {
    // The argument order is switch name first, then context id.
    return MetaBool::New(network.SetEnsLcoreSwitch(name, id));
  });
}

constexpr CommandDef kEnsLcoreSwitchAddCommand = {
    .description = "Associate given ENS context with given switch.",
    .parameters = kSwitchAddParameters,
    .run = RunEnsLcoreSwitchAdd,
};
CORVEX_DEFINE_COMMAND(EnsLcoreSwitchAdd, kEnsLcoreSwitchAddCommand)

// network ens lcore switch remove

static void RunEnsLcoreSwitchRemove(const Input& input, Output& output) {
  long id = input.GetParameterInt(kLcoreIdParam);
  RunEnsCall(output, [&](NetworkInfo& network) {
    // Removal uses the same setter as add with kNoSwitch as the name, so the host receives "null"
    // as the switch name.
    return MetaBool::New(network.SetEnsLcoreSwitch(kNoSwitch, id));
  });
}

constexpr CommandDef kEnsLcoreSwitchRemoveCommand = {
    .description = "Disassociate given ENS context from virtual switch.",
    .parameters = kLcoreParameters,
    .run = RunEnsLcoreSwitchRemove,
};
CORVEX_DEFINE_COMMAND(EnsLcoreSwitchRemove, kEnsLcoreSwitchRemoveCommand)

// network ens lcore affinity get

static void RunEnsLcoreAffinityGet(const Input& input, Output& output) {
  long id = input.GetParameterInt(kLcoreIdParam);
  RunEnsCall(output, [&](NetworkInfo& network) {
    // Cast to long for MetaInt, as in the list rows.
    return MetaInt::New(static_cast<long>(network.GetEnsLcoreAffinity(id)));
  });
}

constexpr CommandDef kEnsLcoreAffinityGetCommand = {
    .description = "Get the affinity for given ENS context.",
    .formatter = "simple",
    .parameters = kLcoreParameters,
    .result = ResultDef::Integer(),
    .run = RunEnsLcoreAffinityGet,
};
CORVEX_DEFINE_COMMAND(EnsLcoreAffinityGet, kEnsLcoreAffinityGetCommand)

// network ens lcore affinity set

static void RunEnsLcoreAffinitySet(const Input& input, Output& output) {
  long id = input.GetParameterInt(kLcoreIdParam);
  long affinity = input.GetParameterInt(kAffinityParam);
  RunEnsCall(output, [&](NetworkInfo& network) {
    // The argument order is affinity first, then context id, the reverse of how the parameters are
    // read above.
    return MetaBool::New(network.SetEnsLcoreAffinity(affinity, id));
  });
}

constexpr CommandDef kEnsLcoreAffinitySetCommand = {
    .description = "Set affinity for given ENS context.",
    .parameters = kAffinitySetParameters,
    .run = RunEnsLcoreAffinitySet,
};
CORVEX_DEFINE_COMMAND(EnsLcoreAffinitySet, kEnsLcoreAffinitySetCommand)

} // namespace CorvexCli::NetworkNamespace
