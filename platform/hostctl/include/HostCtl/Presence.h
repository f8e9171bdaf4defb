//===- HostCtl/Presence.h - Refusals of an object that is or is not there -===//
//
// An add refused because its object exists, and a remove refused because its
// object does not, are told apart from other refusals so that the command
// host can honour --may-exist and --if-exists. The host library throws them
// where it finds the object (or its absence), with the message users see
// without those options; a command that reports the absence itself notes it.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "HostCtl/Lib.h"

#include <string>

namespace HostCtl::Lib {

/// A refusal because of what the host holds of the object a command names:
/// the object an add names exists already, or the object a remove names does
/// not exist. The message is the refusal as users see it without
/// --may-exist and --if-exists. Making one notes it in the session
/// (HostCtl::Session::LastPresence), so that the command host can honour
/// those options whatever the command made of the refusal.
class PresenceException : public HostCtlException {
public:
  /// What was found.
  enum class Found {
    Exists, ///< The object is there already.
    Missing ///< There is no such object.
  };
  /// \p difference (Exists only): what the object there holds that the add
  /// asked otherwise, such as "its gateway is 10.0.0.1, not 10.0.0.9"; ""
  /// when it is as the add asked.
  PresenceException(Found found, std::string message, std::string difference = "");
  Found GetFound() const { return found_; }
  const std::string& GetDifference() const { return difference_; }

private:
  Found found_;            ///< Exists or Missing.
  std::string difference_; ///< Exists: what differs, or "".
};

/// The refusal of an add whose object exists: as asked when \p difference
/// is "", else differing in what it says.
[[noreturn]] void ThrowExists(const std::string& message, const std::string& difference = "");
/// The refusal of a remove whose object does not exist.
[[noreturn]] void ThrowMissing(const std::string& message);
/// Notes, as ThrowMissing does, that the object named is missing, for a
/// command that reports it without an exception; returns \p message.
std::string NoteMissing(const std::string& message);
/// Notes that the object an add names exists as asked, for an operation
/// that answers such an add with false rather than a refusal (the ENS
/// contexts): under --may-exist that answer is the success it stands for.
void NoteExists(const std::string& message);
/// "its FIELD is HELD, not ASKED", or "" when \p held equals \p asked: a
/// difference for ThrowExists.
std::string Differs(const std::string& field, const std::string& held, const std::string& asked);

} // namespace HostCtl::Lib
