//===- Version.cpp - The plug-in's version -----------------------------------===//
#ifndef OSTRA_VERSION
#define OSTRA_VERSION "0.0.0"
#endif

namespace {

/// The version text, also kept in a section of its own: "ostracli --version"
/// reads it from the file without loading the plug-in.
[[gnu::section(".ostracli.version"), gnu::used]] constexpr char kVersion[] =
    "network " OSTRA_VERSION;

} // namespace

/// The version of the network plug-in, shown by "ostracli --version".
extern "C" __attribute__((visibility("default"))) const char* AutoCli_PluginVersion() {
  return kVersion;
}
