//===- linux/host/Steps.cpp - The steps every change is made of ------------===//
#include "Steps.h"

#include "LinuxNet/Error.h"

#include <cerrno>
#include <initializer_list>
#include <memory>

namespace LinuxHost::Steps {

using LinuxNet::Family;

namespace {

/// Whether two routes are one: the kernel's key (table, destination, type
/// of service, metric) and the same hops.
bool SameRoute(const LinuxNet::Route& a, const LinuxNet::Route& b) {
  // Single-path fields are compared first, then the hop count. Routes with different numbers of
  // hops never match, so the loop below stays within both vectors.
  if (a.family != b.family || a.table != b.table || !(a.destination == b.destination) ||
      a.tos != b.tos || a.metric != b.metric || a.type != b.type || !(a.gateway == b.gateway) ||
      a.index != b.index || a.nextHops.size() != b.nextHops.size())
    return false;
  // Hops are compared in order, so the same hops listed in another order count as a different
  // route.
  for (std::size_t i = 0; i < a.nextHops.size(); ++i)
    if (!(a.nextHops[i].gateway == b.nextHops[i].gateway) ||
        a.nextHops[i].index != b.nextHops[i].index)
      return false;
  return true;
}

// Reads the kernel's routes of the route's own family and table on every call. A PutBack step
// therefore sees the kernel as it is when the step runs, not as it was when the plan was built.
bool HasRoute(KernelView& kernel, const LinuxNet::Route& route) {
  for (const LinuxNet::Route& r : kernel.Routes(route.family, route.table))
    if (SameRoute(r, route))
      return true;
  return false;
}

// An address matches on link index, local address and prefix length alone; its other attributes
// are not compared.
bool HasAddress(KernelView& kernel, const LinuxNet::Address& address) {
  for (const LinuxNet::Address& a : kernel.Addresses(address.local.family))
    if (a.index == address.index && a.local == address.local &&
        a.prefixLength == address.prefixLength)
      return true;
  return false;
}

// Only a permanent entry counts. A learned entry for the same address on the same link counts as
// missing, so PutBack replaces it.
bool HasNeighbour(KernelView& kernel, const LinuxNet::Neighbour& neighbour) {
  for (const LinuxNet::Neighbour& n : kernel.Neighbours(neighbour.address.family))
    if (n.index == neighbour.index && n.address == neighbour.address &&
        (n.state & LinuxNet::NudPermanent))
      return true;
  return false;
}

/// Runs \p undo, a step taken back; an object that is already as it should
/// be (gone, or there) counts as taken back, since a later step may have
/// done the work (a link set down takes its routes along).
template <typename Fn> void Idempotent(const Fn& undo, std::initializer_list<int> done) {
  // Only a LinuxNet::Error whose code is listed in \p done is swallowed; any other error is
  // rethrown unchanged. For example, deleting a route that a link set down already took yields
  // ESRCH, which counts as taken back.
  try {
    undo();
  } catch (const LinuxNet::Error& e) {
    for (int code : done)
      if (e.Code() == code)
        return;
    throw;
  }
}

LinuxNet::RouteSpec DeleteSpecOf(const LinuxNet::RouteSpec& added) {
  LinuxNet::RouteSpec spec = added;
  spec.exact = true;
  return spec;
}

} // namespace

// Each step's lambdas hold \p kernel by reference, so the KernelView must outlive the plan. The
// delete spec is the added one with `exact` set, and it is made once, when the plan is built.
void AddRoute(Plan& plan, KernelView& kernel, const LinuxNet::RouteSpec& route) {
  LinuxNet::RouteSpec undo = DeleteSpecOf(route);
  plan.Add(
      Model::RouteText("add", route), [&kernel, route] { kernel.AddRoute(route); },
      Model::RouteText("del", undo),
      [&kernel, undo] {
        // ESRCH or ENOENT means the route is already gone, which is what the undo wants.
        Idempotent([&] { kernel.DeleteRoute(undo); }, {ESRCH, ENOENT});
      });
}

// The forward delete is not wrapped, so a route that vanished before the step runs makes the step
// fail. Only the undo's re-add tolerates EEXIST.
void DeleteRoute(Plan& plan, KernelView& kernel, const LinuxNet::Route& route) {
  LinuxNet::RouteSpec spec = LinuxNet::SpecOf(route);
  plan.Add(
      Model::RouteText("del", spec), [&kernel, spec] { kernel.DeleteRoute(spec); },
      Model::RouteText("add", spec),
      [&kernel, spec] { Idempotent([&] { kernel.AddRoute(spec); }, {EEXIST}); });
}

void AddAddress(Plan& plan, KernelView& kernel, const LinuxNet::AddressSpec& address) {
  plan.Add(
      Model::AddressText("add", address), [&kernel, address] { kernel.AddAddress(address); },
      Model::AddressText("del", address),
      [&kernel, address] {
        // The undo deletes by device and prefix; EADDRNOTAVAIL or ENOENT means the address is gone
        // already.
        Idempotent([&] { kernel.DeleteAddress(address.device, address.prefix); },
                   {EADDRNOTAVAIL, ENOENT});
      });
}

// The spec is built from the address as read, so the undo re-adds it with those attributes.
void DeleteAddress(Plan& plan, KernelView& kernel, const LinuxNet::Address& address) {
  LinuxNet::AddressSpec spec = LinuxNet::SpecOf(address);
  plan.Add(
      Model::AddressText("del", spec),
      [&kernel, spec] { kernel.DeleteAddress(spec.device, spec.prefix); },
      Model::AddressText("add", spec),
      [&kernel, spec] { Idempotent([&] { kernel.AddAddress(spec); }, {EEXIST}); });
}

void ChangeLink(Plan& plan, KernelView& kernel, const LinuxNet::Link& link,
                const LinuxNet::LinkChange& change) {
  // `back` holds only the fields that \p change sets, taken from \p link as read before, so the
  // undo leaves every other field alone. For example, a change of {mtu 9000} on a link with MTU
  // 1500 gives back {mtu 1500}.
  LinuxNet::LinkChange back;
  if (change.up)
    back.up = link.adminUp;
  if (change.mtu)
    back.mtu = link.mtu;
  if (change.address)
    back.address = link.address;
  if (change.alias)
    back.alias = link.alias;
  if (change.name)
    back.name = link.name;
  const std::string name = link.name;
  // The undo addresses the link by the name it has after the change. Renaming eth0 to lan0 is
  // taken back by changing lan0 with back.name = eth0.
  const std::string newName = change.name.value_or(link.name);
  std::string undoText = Model::LinkText(newName, back);
  std::function<void()> undo = [&kernel, newName, back] { kernel.ChangeLink(newName, back); };
  // Only a MAC that actually differs flushes neighbours; setting the same address takes the plain
  // path below.
  if (change.address && *change.address != link.address) {
    // A new MAC address flushes the link's neighbours, permanent ones too:
    // they are put back after it, and after it is taken back.
    Model::Dropped dropped;
    for (const LinuxNet::Neighbour& n : kernel.Neighbours(Family::None))
      if (n.index == link.index && (n.state & LinuxNet::NudPermanent))
        dropped.neighbours.push_back(n);
    // The forward step is followed by PutBack steps, which re-add each neighbour only if the flush
    // removed it. The undo restores the old MAC first and then re-adds them with PutBackNow.
    if (!dropped.neighbours.empty()) {
      undoText += ", then " + PutBackText(dropped);
      undo = [&kernel, newName, back, dropped] {
        kernel.ChangeLink(newName, back);
        PutBackNow(kernel, dropped);
      };
      plan.Add(
          Model::LinkText(name, change),
          [&kernel, name, change] { kernel.ChangeLink(name, change); }, undoText, undo);
      PutBack(plan, kernel, dropped, "with the old MAC address of " + name);
      return;
    }
  }
  // Only an actual up-to-down transition counts. Setting down a link that is already down drops
  // nothing.
  if (change.up && !*change.up && link.adminUp) {
    // Down takes the link's IPv6 addresses, routes and neighbours along.
    auto dropped = std::make_shared<Model::Dropped>(Model::DroppedByDown(
        link.index, kernel.Addresses(Family::None),
        kernel.Routes(Family::None, LinuxNet::kAllTables), kernel.Neighbours(Family::None)));
    // The text is extended only when the snapshot holds something; PutBackText returns an empty
    // string for an empty Dropped.
    if (!PutBackText(*dropped).empty())
      undoText += ", then " + PutBackText(*dropped);
    undo = [&kernel, newName, back, dropped] {
      kernel.ChangeLink(newName, back);
      PutBackNow(kernel, *dropped);
    };
  }
  plan.Add(
      Model::LinkText(name, change), [&kernel, name, change] { kernel.ChangeLink(name, change); },
      undoText, undo);
}

void WriteSysctl(Plan& plan, KernelView& kernel, const std::string& key, const std::string& value,
                 const std::string& before) {
  // The undo writes \p before back verbatim, with no tolerance for errors.
  plan.Add(
      "sysctl -w " + key + "=" + value, [&kernel, key, value] { kernel.WriteSysctl(key, value); },
      "sysctl -w " + key + "=" + before,
      [&kernel, key, before] { kernel.WriteSysctl(key, before); });
}

void DeleteNeighbour(Plan& plan, KernelView& kernel, const LinuxNet::Neighbour& neighbour) {
  LinuxNet::NeighbourSpec spec = Model::SpecOf(neighbour);
  // The undo uses `replace` (SetNeighbour), so an entry learned again in the meantime is
  // overwritten rather than refused.
  plan.Add(
      Model::NeighbourText("del", spec),
      [&kernel, spec] { kernel.DeleteNeighbour(spec.device, spec.address); },
      Model::NeighbourText("replace", spec), [&kernel, spec] { kernel.SetNeighbour(spec); });
}

void PutBack(Plan& plan, KernelView& kernel, const Model::Dropped& dropped,
             const std::string& why) {
  // The tail goes only on the forward text; the undo text stays a plain delete.
  const std::string tail = ", if the kernel dropped it " + why;
  for (const LinuxNet::Address& address : dropped.addresses) {
    LinuxNet::AddressSpec spec = LinuxNet::SpecOf(address);
    // `added` is shared between a step and its undo. It records whether the step actually added
    // the object, so the undo deletes only what this step put there. If the route is still present
    // when the step runs, `added` stays false and the undo does nothing.
    auto added = std::make_shared<bool>(false);
    plan.Add(
        Model::AddressText("add", spec) + tail,
        [&kernel, address, spec, added] {
          if ((*added = !HasAddress(kernel, address)))
            kernel.AddAddress(spec);
        },
        Model::AddressText("del", spec),
        [&kernel, spec, added] {
          if (*added)
            kernel.DeleteAddress(spec.device, spec.prefix);
        });
  }
  for (const LinuxNet::Route& route : dropped.routes) {
    LinuxNet::RouteSpec spec = LinuxNet::SpecOf(route);
    auto added = std::make_shared<bool>(false);
    plan.Add(
        Model::RouteText("add", spec) + tail,
        [&kernel, route, spec, added] {
          if ((*added = !HasRoute(kernel, route)))
            kernel.AddRoute(spec);
        },
        Model::RouteText("del", spec),
        [&kernel, spec, added] {
          if (*added)
            kernel.DeleteRoute(spec);
        });
  }
  for (const LinuxNet::Neighbour& neighbour : dropped.neighbours) {
    LinuxNet::NeighbourSpec spec = Model::SpecOf(neighbour);
    auto added = std::make_shared<bool>(false);
    plan.Add(
        Model::NeighbourText("replace", spec) + tail,
        [&kernel, neighbour, spec, added] {
          if ((*added = !HasNeighbour(kernel, neighbour)))
            kernel.SetNeighbour(spec);
        },
        Model::NeighbourText("del", spec),
        [&kernel, spec, added] {
          if (*added)
            kernel.DeleteNeighbour(spec.device, spec.address);
        });
  }
}

// Each object is checked against the kernel at the moment of the call, and only missing ones are
// added. An error from an add propagates, and the objects after it are left alone.
void PutBackNow(KernelView& kernel, const Model::Dropped& dropped) {
  for (const LinuxNet::Address& address : dropped.addresses)
    if (!HasAddress(kernel, address))
      kernel.AddAddress(LinuxNet::SpecOf(address));
  for (const LinuxNet::Route& route : dropped.routes)
    if (!HasRoute(kernel, route))
      kernel.AddRoute(LinuxNet::SpecOf(route));
  for (const LinuxNet::Neighbour& neighbour : dropped.neighbours)
    if (!HasNeighbour(kernel, neighbour))
      kernel.SetNeighbour(Model::SpecOf(neighbour));
}

std::string PutBackText(const Model::Dropped& dropped) {
  std::string text;
  // Items are joined with ", " in the order PutBackNow uses: addresses, routes, neighbours.
  auto add = [&](const std::string& line) { text += (text.empty() ? "" : ", ") + line; };
  for (const LinuxNet::Address& address : dropped.addresses)
    add(Model::AddressText("add", LinuxNet::SpecOf(address)));
  for (const LinuxNet::Route& route : dropped.routes)
    add(Model::RouteText("add", LinuxNet::SpecOf(route)));
  for (const LinuxNet::Neighbour& neighbour : dropped.neighbours)
    add(Model::NeighbourText("replace", Model::SpecOf(neighbour)));
  return text;
}

void EditFile(Plan& plan, KernelView& kernel, const std::string& path, const std::string& text,
              std::function<std::string(const std::string&)> edit, const std::string& inherited) {
  struct Before {
    bool existed = true;
    std::string content;
  };
  // The undo reads `before`, which the forward step fills at run time. `existed` starts true, and
  // `content` stays empty when the step creates the file.
  auto before = std::make_shared<Before>();
  plan.Add(
      text,
      [&kernel, path, edit, inherited, before] {
        // Existence is checked when the step runs, not when the plan is built.
        before->existed = kernel.FileExists(path);
        if (!before->existed) {
          // A namespace that has no file of its own uses the machine's: the
          // first change starts from that one, and makes the file even when
          // it ends up empty.
          kernel.WriteFile(path,
                           edit(inherited.empty() ? std::string() : kernel.ReadFile(inherited)));
          return;
        }
        // KernelView::EditFile hands over the current content; it is saved for the undo before \p
        // edit rewrites it.
        kernel.EditFile(path, [&](const std::string& current) {
          before->content = current;
          return edit(current);
        });
      },
      "write " + path + " back as it was",
      [&kernel, path, before] {
        // A file this step created is removed; otherwise the saved content is written back.
        if (!before->existed)
          kernel.RemoveFile(path);
        else
          kernel.EditFile(path, [&](const std::string&) { return before->content; });
      });
}

void EditState(Plan& plan, const StateStore& state, const std::string& kind,
               const std::string& text, const std::function<void(std::vector<StateRecord>&)>& edit,
               const std::function<void(std::vector<StateRecord>&)>& undo) {
  // `path` is used only to build the undo text. \p state is held by reference and must outlive the
  // plan. The caller supplies the undo edit; Switches.cpp, for instance, saves the records in the
  // forward edit and restores that copy.
  const std::string path = state.Directory() + "/" + kind;
  plan.Add(
      text, [&state, kind, edit] { state.Update(kind, edit); },
      "the records of " + path + " as they were",
      [&state, kind, undo] { state.Update(kind, undo); });
}

} // namespace LinuxHost::Steps
