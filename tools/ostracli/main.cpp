//===- main.cpp - ostracli entry point -------------------------------------===//
#include "Host.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

#ifdef OSTRA_COVERAGE
// libgcov's: writes the counts of every instrumented object in the process
// (the plug-in and the modules it loaded too), which the fast exit below
// would otherwise lose.
extern "C" void __gcov_dump(void); // NOLINT(bugprone-reserved-identifier)
#endif

int main(int argc, char** argv) {
  std::unique_ptr<Ostra::CommandTree> tree;
  int status = Ostra::RunHost(argc, argv, tree);
#ifndef OSTRA_SANITIZED
  // The run is over: its output only needs flushing, and every change it made
  // is already committed durably. Tearing down the command tree and closing
  // the host's store would cost a tenth of a short command's time for nothing,
  // so the process ends here. (Sanitized builds end normally, so that the leak
  // checker sees everything released.)
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
#ifdef OSTRA_COVERAGE
  __gcov_dump();
#endif
  std::_Exit(status);
#endif
  return status;
}
