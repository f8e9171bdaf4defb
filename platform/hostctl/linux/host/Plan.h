//===- linux/host/Plan.h - Changes as steps that can be taken back ---------===//
//
// Every change the Linux host makes is planned first and made second. An
// operation reads the current state, checks every value it was given (and
// refuses before anything changes), and builds a Plan: a list of Steps,
// each one small change with a line that says it in the words of ip,
// bridge, sysctl or a file edit ("ip route add default via 10.5.0.1 dev
// vmnic1"), the call that makes it, and the call that takes it back, built
// from what was read before. The Journal then makes the steps in order;
// when one fails, it takes back the ones made before it, newest first, and
// reports the kernel's reason with what it put back. The steps a command
// made are kept in the journal until the command ends, so that a command
// that fails in a later operation is taken back whole (Backend::EndCommand).
//
// A plan can be printed without being made (Plan::Text). A step whose
// effect depends on what an earlier one does to the kernel says so in its
// line ("..., if the kernel dropped it with the address").
//
//===----------------------------------------------------------------------===//
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace LinuxHost {

/// One change and how to take it back.
struct Step {
  std::string text;           ///< What it does ("ip link set br0 mtu 9000").
  std::function<void()> make; ///< Makes it; throws LinuxNet::Error or HostCtlException.
  std::string undoText;       ///< What taking it back does; "" when nothing needs doing.
  std::function<void()> undo; ///< Takes it back; empty when nothing needs doing.
};

/// The steps of one operation, in the order they are made.
class Plan {
public:
  /// Appends a step that \p undo takes back (described by \p undoText).
  Plan& Add(std::string text, std::function<void()> make, std::string undoText,
            std::function<void()> undo);
  /// Appends the steps of \p other.
  Plan& Append(Plan other);
  bool Empty() const { return steps_.empty(); }
  const std::vector<Step>& Steps() const { return steps_; }
  /// Every step's line, in order, each ending with a newline.
  std::string Text() const;
  /// Hands the steps over (the plan is empty afterwards).
  std::vector<Step> Release() { return std::move(steps_); }

private:
  std::vector<Step> steps_; ///< In order.
};

/// The steps made since the command began.
class Journal {
public:
  /// Makes \p plan's steps in order and keeps them. When one fails, takes
  /// back the steps of \p plan made before it, newest first, and throws
  /// HostCtlException: the failure's message, then "; put back: " and what
  /// was taken back, or what could not be.
  void Run(Plan plan);
  /// Takes back every step kept, newest first, and forgets them; throws
  /// HostCtlException naming the steps that could not be taken back.
  void Undo();
  /// Forgets the steps kept: the command's changes stay.
  void Forget() { made_.clear(); }
  std::size_t Size() const { return made_.size(); }

private:
  std::vector<Step> made_; ///< Made and not yet forgotten, oldest first.
};

} // namespace LinuxHost
