//===- Fabrik/DeclaredReads.h - Reads held to a command's parameters ------===//
//
// A command reads its input by parameter name. A name it never declared
// would read as a parameter not given, a silent default; while a
// DeclaredReads lives, where the build checks reads, such a read fails
// instead.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "Fabrik/Call.h"

#include <string>
#include <vector>

namespace Fabrik::CallSpec {

/// Held by whoever runs a command around its Execute: while it lives, reading
/// the value of a parameter that \p spec does not declare from any Input of
/// this thread throws std::logic_error naming it, where Checked(). Elsewhere
/// it does nothing and such a read answers as a parameter not given.
/// HasParameter answers for any name: a family's shared checks ask for each
/// name of the family's table, and read a value only when it was given.
class DeclaredReads {
public:
  explicit DeclaredReads(const InputSpec& spec);
  ~DeclaredReads();
  DeclaredReads(const DeclaredReads&) = delete;
  DeclaredReads& operator=(const DeclaredReads&) = delete;

  /// Whether this build checks reads: builds with the tests or the
  /// sanitizers do (OSTRA_CHECKED_READS).
  static bool Checked();
  /// Throws std::logic_error when a DeclaredReads of this thread is in force
  /// and its specification does not declare \p name.
  static void Check(const std::string& name);

private:
  std::vector<std::string> names_; ///< Declared long names, sorted.
  const DeclaredReads* outer_;     ///< The one in force before, if any.
};

} // namespace Fabrik::CallSpec
