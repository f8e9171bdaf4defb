//===- linux/host/Steps.h - The steps every change is made of --------------===//
//
// Builders of the Plan steps (Plan.h) that the operations share: each one
// adds a step that makes one change through a KernelView and takes it back
// from what was read before.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "Kernel.h"
#include "Model.h"
#include "Plan.h"
#include "State.h"

#include <string>

namespace LinuxHost::Steps {

/// `ip route add`; taken back by deleting exactly that route.
void AddRoute(Plan& plan, KernelView& kernel, const LinuxNet::RouteSpec& route);
/// `ip route del` of exactly \p route; taken back by adding it again.
void DeleteRoute(Plan& plan, KernelView& kernel, const LinuxNet::Route& route);
/// `ip address add`; taken back by deleting it.
void AddAddress(Plan& plan, KernelView& kernel, const LinuxNet::AddressSpec& address);
/// `ip address del`; taken back by adding it again as it was.
void DeleteAddress(Plan& plan, KernelView& kernel, const LinuxNet::Address& address);
/// `ip link set` of \p change on \p link (as read before); taken back by the
/// change to what \p link was. A link set down is taken back by setting it
/// up and putting back what the kernel dropped with it (Model::DroppedByDown).
void ChangeLink(Plan& plan, KernelView& kernel, const LinuxNet::Link& link,
                const LinuxNet::LinkChange& change);
/// `sysctl -w KEY=VALUE`, \p before being its value now.
void WriteSysctl(Plan& plan, KernelView& kernel, const std::string& key, const std::string& value,
                 const std::string& before);
/// `ip neigh del` of \p neighbour; taken back by adding it again.
void DeleteNeighbour(Plan& plan, KernelView& kernel, const LinuxNet::Neighbour& neighbour);
/// Steps that put back what \p dropped holds, each only if the kernel has
/// dropped it by then (\p why says with what); taken back by removing what
/// they added.
void PutBack(Plan& plan, KernelView& kernel, const Model::Dropped& dropped, const std::string& why);
/// Puts back what \p dropped holds that the kernel no longer has (the
/// addresses, then the routes, then the neighbours); throws on the first
/// that fails.
void PutBackNow(KernelView& kernel, const Model::Dropped& dropped);
/// Describes what PutBackNow does.
std::string PutBackText(const Model::Dropped& dropped);
/// An edit of \p path (\p text says what it does): \p edit makes the new
/// content from the present one, which for a missing file is that of
/// \p inherited (the file a namespace without one of its own uses); taken
/// back by writing the old content again, or removing a file it made.
void EditFile(Plan& plan, KernelView& kernel, const std::string& path, const std::string& text,
              std::function<std::string(const std::string&)> edit,
              const std::string& inherited = {});
/// An edit of the records of \p kind; \p undo edits them back.
void EditState(Plan& plan, const StateStore& state, const std::string& kind,
               const std::string& text, const std::function<void(std::vector<StateRecord>&)>& edit,
               const std::function<void(std::vector<StateRecord>&)>& undo);

} // namespace LinuxHost::Steps
