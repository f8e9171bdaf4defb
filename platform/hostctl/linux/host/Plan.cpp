//===- linux/host/Plan.cpp - Making steps and taking them back -------------===//
#include "Plan.h"

#include "HostCtl/Lib.h"
#include "LinuxNet/Error.h"

#include <cerrno>
#include <optional>

namespace LinuxHost {

namespace {

/// A step's failure: its message and errno.
struct Failure {
  std::string message;
  int code = 0;
};

/// Runs \p fn; nullopt when it worked, else its failure.
template <typename Fn> std::optional<Failure> Try(const Fn& fn) {
  try {
    fn();
    return std::nullopt;
  } catch (const LinuxNet::Error& e) {
    return Failure{e.what(), e.Code()};
  } catch (const HostCtl::Lib::HostCtlException& e) {
    // A HostCtlException with code 0 is given EINVAL, so every Failure carries a nonzero errno.
    return Failure{e.what(), e.GetCode() ? e.GetCode() : EINVAL};
  }
}

/// Takes back \p steps[0, count) newest first; adds to \p report what was
/// put back and what could not be.
void TakeBack(const std::vector<Step>& steps, std::size_t count, std::string& report,
              bool& complete) {
  std::string putBack, failed;
  // Counts down from count - 1 to 0, newest first; with count 0 the body never runs.
  for (std::size_t i = count; i-- > 0;) {
    const Step& step = steps[i];
    // Steps with no undo are left out of both lists in the report.
    if (!step.undo)
      continue;
    // A failed undo does not stop the loop: the older steps are still taken back.
    if (auto failure = Try(step.undo)) {
      complete = false;
      failed += (failed.empty() ? "" : "; ") + step.undoText + ": " + failure->message;
    } else {
      putBack += (putBack.empty() ? "" : ", ") + step.undoText;
    }
  }
  if (!putBack.empty())
    report += "; put back: " + putBack;
  if (!failed.empty())
    report += "; could not put back: " + failed;
}

} // namespace

Plan& Plan::Add(std::string text, std::function<void()> make, std::string undoText,
                std::function<void()> undo) {
  steps_.push_back({std::move(text), std::move(make), std::move(undoText), std::move(undo)});
  return *this;
}

Plan& Plan::Append(Plan other) {
  for (Step& step : other.steps_)
    steps_.push_back(std::move(step));
  return *this;
}

std::string Plan::Text() const {
  std::string text;
  for (const Step& step : steps_)
    text += step.text + "\n";
  return text;
}

void Journal::Run(Plan plan) {
  std::vector<Step> steps = plan.Release();
  for (std::size_t i = 0; i < steps.size(); ++i) {
    if (auto failure = Try(steps[i].make)) {
      std::string report = failure->message;
      bool complete = true;
      // Passing i takes back only the steps before the failing one, since the failing step is
      // taken as not made.
      TakeBack(steps, i, report, complete);
      // The last argument is 0 when every undo worked and 1 when one failed.
      throw HostCtl::Lib::HostCtlException(report, failure->code, complete ? 0 : 1);
    }
  }
  // Steps are kept only once all of them worked, so a failed Run leaves made_ as it was.
  for (Step& step : steps)
    made_.push_back(std::move(step));
}

void Journal::Undo() {
  // Clearing the moved-from vector makes sure it is empty, so the steps are forgotten even when an
  // undo fails.
  std::vector<Step> steps = std::move(made_);
  made_.clear();
  std::string report;
  bool complete = true;
  TakeBack(steps, steps.size(), report, complete);
  // Succeeds silently when every undo worked; the report is then dropped.
  if (!complete)
    throw HostCtl::Lib::HostCtlException(
        "The command failed, and taking back its changes failed too" + report, EIO, 1);
}

} // namespace LinuxHost
