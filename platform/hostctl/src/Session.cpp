//===- Session.cpp - The host a process works on ---------------------------===//
//
// The session owns the process's backend. It is made on first use from the
// host chosen with SetHost, by the factory registered for its scheme; a value
// no scheme claims (and a process that chose none, as unit tests) goes to the
// factory of the empty scheme, which the simulated host registers. A scheme
// may also be served by a module registered for it, loaded the first time the
// scheme is asked for (so that libnl loads only when the Linux host is used).
// The session knows no backend by name.
//
//===----------------------------------------------------------------------===//
#include "HostCtl/Session.h"

#include "HostCtl/Lib.h"
#include "HostCtl/Presence.h"
#include "backend/Backend.h"

#include <cstdlib>
#include <dlfcn.h>
#include <map>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace HostCtl {

namespace {

/// What the session keeps.
struct State {
  std::unique_ptr<Backend::Backend> backend;          ///< In use, once made.
  std::string spec;                                   ///< --host value it serves.
  std::map<std::string, Backend::Factory> factories;  ///< By scheme.
  std::map<std::string, Backend::ModuleFile> modules; ///< By scheme, not loaded yet.
  std::string missingOperation;                       ///< Last operation not available, or "".
  std::string missingHost;                            ///< The host that lacked it.
  int lockTimeoutMs = -1;                             ///< SetLockTimeout's, or -1.
  bool createDemo = false;                            ///< SetHost's, for the factory.
  std::string failure;            ///< Why the host chosen last cannot be used, or "".
  Session::PresenceNote presence; ///< The last refusal of an object's presence.
};

State& TheState() {
  static State state;
  return state;
}

/// The scheme that claims \p spec: the scheme equal to it, else the one
/// ending in ':' that it starts with; "" when none does (a simulated host's
/// path).
std::string SchemeOf(const std::string& spec) {
  const State& state = TheState();
  auto claimed = [&](const std::string& scheme) {
    return state.factories.count(scheme) != 0 || state.modules.count(scheme) != 0;
  };
  if (!spec.empty() && claimed(spec))
    return spec;
  if (std::size_t colon = spec.find(':'); colon != std::string::npos) {
    std::string prefix = spec.substr(0, colon + 1);
    if (claimed(prefix))
      return prefix;
  }
  return "";
}

/// Loads \p module, which registers its factories; false when it is not
/// there.
bool LoadModule(const Backend::ModuleFile& module) {
  void* handle = ::dlopen(module.path().c_str(), RTLD_LAZY | RTLD_LOCAL);
  if (!handle)
    return false;
  using RegisterFn = void (*)();
  auto registerFn = reinterpret_cast<RegisterFn>(::dlsym(handle, "OstraHost_Register"));
  if (!registerFn)
    return false;
  registerFn();
  return true; // The module stays loaded: the backend's code lives in it.
}

std::unique_ptr<Backend::Backend> MakeBackend(const std::string& spec) {
  State& state = TheState();
  std::string scheme = SchemeOf(spec);
  auto found = state.factories.find(scheme);
  if (found == state.factories.end()) {
    auto module = state.modules.find(scheme);
    if (module != state.modules.end()) {
      Backend::ModuleFile wanted = module->second;
      if (LoadModule(wanted))
        found = state.factories.find(scheme);
      if (found == state.factories.end())
        throw Lib::HostCtlException("The host " + spec + " needs " + wanted.name +
                                    ", which this ostracli does not have");
    }
  }
  if (found == state.factories.end())
    throw Lib::HostCtlException("The host " + spec + " is served by no backend of this ostracli");
  return found->second(spec);
}

} // namespace

namespace Backend {

void RegisterFactory(const std::string& scheme, Factory factory) {
  if (factory)
    TheState().factories[scheme] = factory;
  else
    TheState().factories.erase(scheme);
}

bool CreateIfMissing() {
  return TheState().createDemo;
}

void RegisterModule(const std::string& scheme, const ModuleFile& module) {
  if (module.path)
    TheState().modules[scheme] = module;
  else
    TheState().modules.erase(scheme);
}

Backend& Current() {
  State& state = TheState();
  // A host that was chosen but cannot be used stays refused: no command may
  // fall back to another host.
  if (!state.failure.empty())
    throw Lib::HostCtlException(state.failure);
  if (!state.backend) {
    // Without SetHost (unit tests) the backend of the empty scheme decides:
    // the simulated host uses the database its store was pointed at.
    state.backend = MakeBackend(std::string());
    state.spec.clear();
    if (state.lockTimeoutMs >= 0)
      state.backend->SetLockTimeout(state.lockTimeoutMs);
  }
  return *state.backend;
}

void ResetCurrent() {
  State& state = TheState();
  state.backend.reset();
  state.spec.clear();
  state.failure.clear();
}

[[noreturn]] void Unavailable(const char* operation) {
  throw Lib::NotAvailableException(operation, Current().Describe());
}

} // namespace Backend

namespace Lib {

NotAvailableException::NotAvailableException(const std::string& operation, const std::string& host)
    : HostCtlException(operation + " is not available on " + host), operation_(operation),
      host_(host) {
  State& state = TheState();
  state.missingOperation = operation;
  state.missingHost = host;
}

PresenceException::PresenceException(Found found, std::string message, std::string difference)
    : HostCtlException(message), found_(found), difference_(std::move(difference)) {
  TheState().presence = {true, found == Found::Exists, std::move(message), difference_, false};
}

void ThrowExists(const std::string& message, const std::string& difference) {
  throw PresenceException(PresenceException::Found::Exists, message, difference);
}

void ThrowMissing(const std::string& message) {
  throw PresenceException(PresenceException::Found::Missing, message);
}

std::string NoteMissing(const std::string& message) {
  TheState().presence = {true, false, message, "", false};
  return message;
}

void NoteExists(const std::string& message) {
  TheState().presence = {true, true, message, "", true};
}

std::string Differs(const std::string& field, const std::string& held, const std::string& asked) {
  return held == asked ? std::string() : "its " + field + " is " + held + ", not " + asked;
}

} // namespace Lib

namespace Session {

std::string DefaultHostPath() {
  // A relative XDG_STATE_HOME is ignored, as the XDG base directory rules
  // say: it would name a different host from every working directory.
  if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg && xdg[0] == '/')
    return std::string(xdg) + "/ostracli/host.db";
  std::string home;
  if (const char* env = std::getenv("HOME"); env && *env) {
    home = env;
  } else {
    // Never a shared directory such as /tmp, where anyone could make the
    // file first: the user's home from the password database, or nothing.
    struct passwd entry {};
    struct passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir && found->pw_dir[0] == '/')
      home = found->pw_dir;
  }
  if (home.empty())
    return "";
  return home + "/.local/state/ostracli/host.db";
}

bool IsSimulatedHost(const std::string& spec) {
  return SchemeOf(spec).empty();
}

void SetHost(const std::string& spec, bool createDemo) {
  State& state = TheState();
  if (state.spec == spec) {
    // The host in use stays as it is (a batch in progress goes on); one that
    // was refused is refused again, with the same line.
    if (!state.failure.empty())
      throw Lib::HostCtlException(state.failure);
    if (state.backend)
      return;
  }
  state.backend.reset();
  state.spec = spec;
  std::unique_ptr<Backend::Backend> backend;
  try {
    state.createDemo = createDemo;
    backend = MakeBackend(spec);
    state.createDemo = false;
  } catch (const Lib::HostCtlException& e) {
    state.createDemo = false;
    state.failure = e.what();
    throw;
  }
  state.failure.clear();
  if (state.lockTimeoutMs >= 0)
    backend->SetLockTimeout(state.lockTimeoutMs);
  state.backend = std::move(backend);
}

void SetLockTimeout(int milliseconds) {
  State& state = TheState();
  state.lockTimeoutMs = milliseconds;
  if (state.backend)
    state.backend->SetLockTimeout(milliseconds);
}

bool HasTransactions() {
  return Backend::Current().HasTransactions();
}

void BeginCommand(bool changes) {
  Backend::Current().BeginCommand(changes);
}

void EndCommand(bool keep) {
  Backend::Current().EndCommand(keep);
}

void BeginBatch() {
  Backend::Current().BeginBatch();
}

void EndBatch(bool commit) {
  Backend::Current().EndBatch(commit);
}

bool BatchLost() {
  return Backend::Current().BatchLost();
}

void SetDryRun(bool on) {
  Backend::Current().SetDryRun(on);
}

ChangeReport TakeChanges() {
  return Backend::Current().TakeChanges();
}

void NoteCommand(const std::vector<std::string>& words, int exitStatus) {
  Backend::Current().NoteCommand(words, exitStatus);
}

void ClearNotAvailable() {
  TheState().missingOperation.clear();
  TheState().presence = {};
}

const PresenceNote& LastPresence() {
  return TheState().presence;
}

std::string NotAvailableLine(const std::string& command) {
  const State& state = TheState();
  if (state.missingOperation.empty())
    return "";
  return command + " is not available on " + state.missingHost;
}

} // namespace Session

} // namespace HostCtl
