//===- HwCommon.cpp - Shared pieces of the NIC hardware command families --===//
#include "nic/HwCommon.h"
#include "common/CommandDef.h"

#include "HostCtl/Misc.h"

namespace CorvexCli::NetworkNamespace::NicHw {

using Fabrik::CallSpec::InputSpec;
using Fabrik::CallSpec::OutputSpec;
using Fabrik::MetaObj::MetaBool;
using Fabrik::MetaObj::MetaList;
using Fabrik::MetaObj::MetaString;
using Fabrik::MetaObj::MetaStruct;
using HostCtl::Network::Pnic;

// Declares every field as a string, added in span order, so one fields array gives both the list's
// element shape and each row.
std::shared_ptr<MetaStruct> StringStructure(const std::string& name,
                                            std::span<const std::string* const> fields) {
  auto structure = MetaStruct::New(name);
  for (const std::string* field : fields)
    structure->SetField(*field, MetaString::New());
  return structure;
}

// Reserves one byte per name for its comma plus all name lengths: {"A","BC"} reserves 5 and gives
// "A,BC". The comma depends on whether anything has been written yet, so an empty leading name
// adds no separator.
std::string JoinFields(std::span<const std::string* const> names) {
  std::size_t size = names.size();
  for (const std::string* name : names)
    size += name->size();
  std::string joined;
  joined.reserve(size);
  for (const std::string* name : names) {
    if (!joined.empty())
      joined += ",";
    joined += *name;
  }
  return joined;
}

std::string PnicNotFound(const std::string& name) {
  return "Pnic with name " + name + " not found";
}

// Without the parameter it takes every NIC; with it, only the single NIC it names. Gives false
// only after FindNic has added the not-found message, so callers just return.
bool SelectNics(HostCtl::Network::NetworkInfo& info, const Fabrik::CallSpec::Input& input,
                const std::string& param, NotFoundText notFound, Fabrik::CallSpec::Output& output,
                std::vector<std::unique_ptr<Pnic>>& nics) {
  if (!input.HasParameter(param)) {
    nics = info.GetPnics(HostCtl::Network::PnicGetAll);
    return true;
  }
  std::unique_ptr<Pnic> nic = FindNic(info, input, param, notFound, output);
  if (!nic)
    return false;
  nics.push_back(std::move(nic));
  return true;
}

// Like SelectNics, but reads the parameter as a list and looks up each name in order. The first
// unknown name adds its message and gives false, with earlier hits left in nics. A name given
// twice is looked up twice and yields two entries.
bool SelectNicList(HostCtl::Network::NetworkInfo& info, const Fabrik::CallSpec::Input& input,
                   const std::string& param, NotFoundText notFound,
                   Fabrik::CallSpec::Output& output, std::vector<std::unique_ptr<Pnic>>& nics) {
  if (!input.HasParameter(param)) {
    nics = info.GetPnics(HostCtl::Network::PnicGetAll);
    return true;
  }
  std::vector<std::string> names;
  input.GetParameterList(param, names);
  for (const std::string& name : names) {
    std::unique_ptr<Pnic> nic = info.GetPnicByName(name);
    if (!nic) {
      output.AddErrorMessage(notFound(name));
      return false;
    }
    nics.push_back(std::move(nic));
  }
  return true;
}

std::unique_ptr<Pnic> FindNic(HostCtl::Network::NetworkInfo& info,
                              const Fabrik::CallSpec::Input& input, const std::string& param,
                              NotFoundText notFound, Fabrik::CallSpec::Output& output) {
  // Looks up exactly the given text. For a missing NIC the message comes from notFound, e.g.
  // PnicNotFound("vmnic9") gives "Pnic with name vmnic9 not found".
  const std::string& name = input.GetParameter(param);
  std::unique_ptr<Pnic> nic = info.GetPnicByName(name);
  if (!nic)
    output.AddErrorMessage(notFound(name));
  return nic;
}

// Zero-padded lowercase hex with at least width digits: Hex(255, 4) is "00ff"; wider values keep
// all their digits.
std::string Hex(uint64_t value, int width) {
  return HostCtl::Misc::StrPrintf("%0*llx", width, static_cast<unsigned long long>(value));
}

} // namespace CorvexCli::NetworkNamespace::NicHw
