//===- Usage.cpp - What ostrahost tells its users --------------------------===//
#include "Usage.h"

#ifndef OSTRA_VERSION
#define OSTRA_VERSION "0.0.0"
#endif

namespace OstraHost {

namespace {

/// One command of ostrahost.
struct Command {
  const char* synopsis; ///< Its words and arguments, after "ostrahost ".
  const char* text;     ///< What it does; line breaks fit the help's columns.
};

const Command kCommands[] = {
    {"init PATH [--profile demo|empty]", "create a host state file"},
    {"init PATH --from FILE", "create a host state file from a JSON host\n"
                              "description (a capture, an export)"},
    {"import FILE [--host PATH] [--max-size SIZE]", "replace a host by a JSON host description\n"
                                                    "(FILE - reads standard input; PATH is\n"
                                                    "created when it does not exist; FILE may\n"
                                                    "hold at most SIZE bytes, suffix K, M or G,\n"
                                                    "default 256M)"},
    {"export [--host PATH]", "print the host as a JSON host description"},
    {"profile NAME", "print a built-in profile (demo, empty)"},
    {"snapshot save|restore|delete NAME [--host PATH]",
     "save the whole host as snapshot NAME,\n"
     "restore the host from it, or delete it\n"
     "(kept in PATH.snapshots; NAME has at most\n"
     "64 bytes, no '/', no leading '.')"},
    {"snapshot list [--host PATH]", "list the host's snapshots"},
    {"capture --host linux|netns:NAME [-o FILE]", "print a Linux host's state as a host\n"
                                                  "description (to FILE with -o); what it\n"
                                                  "cannot read is listed on standard error"},
    {"diff A B [--formatter json]", "print what differs from host A to host B\n"
                                    "(each a host state file or a JSON host\n"
                                    "description); exit 0 when equal, 1 when\n"
                                    "they differ, 2 on error"},
    {"log [--host PATH] [--since TIME]", "print the changes kept by the host, oldest\n"
                                         "first (--formatter json: as JSON; TIME is\n"
                                         "UTC, such as 2026-01-31T12:00)"},
    {"log --keep N [--host PATH]", "keep the newest N entries of the log\n"
                                   "(10000 unless told otherwise; 0 turns it off)"},
    {"generate PATH [SIZES]", "create a large host: the demo host grown to\n"
                              "SIZES, all optional:"},
};

/// One size option of generate.
struct Size {
  const char* option; ///< "--routes N".
  const char* text;   ///< What it adds; line breaks fit the help's columns.
};

const Size kSizes[] = {
    {"--routes N", "IPv4 routes on defaultTcpipStack (default 10000)"},
    {"--portgroups N", "port groups over the standard switches (default 4000)"},
    {"--vms N", "VMs over the standard switches (default 1000)"},
    {"--ports-per-vm N", "ports of each VM (default 4); all VM ports must fit\n"
                         "the 4608 ports of the standard switches"},
    {"--neighbours N", "IPv4 neighbours of tvk0 (default 0)"},
    {"--hosts-entries N", "hosts entries (default 0)"},
};

const char* const kHostRule =
    "The host is --host, else $OSTRACLI_HOST, else the default host of ostracli.";

/// \p text with each line break followed by \p indent blanks.
std::string Indented(const char* text, std::size_t indent) {
  std::string out;
  for (const char* c = text; *c; ++c) {
    out += *c;
    if (*c == '\n')
      out += std::string(indent, ' ');
  }
  return out;
}

/// \p text padded with blanks to \p width; a longer one is followed by a line
/// break and \p width blanks.
std::string Padded(const std::string& text, std::size_t width) {
  return text.size() < width ? text + std::string(width - text.size(), ' ')
                             : text + "\n" + std::string(width, ' ');
}

/// \p text as roff text (backslashes and hyphens escaped, line breaks as blanks).
std::string Roff(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\')
      out += "\\e";
    else if (c == '-')
      out += "\\-";
    else if (c == '\n')
      out += ' ';
    else
      out += c;
  }
  return out;
}

} // namespace

const char* Version() {
  return OSTRA_VERSION;
}

std::string UsageText() {
  std::string out = "Usage:\n";
  for (const Command& command : kCommands)
    out += Padded("  ostrahost " + std::string(command.synopsis), 47) + Indented(command.text, 47) +
           "\n";
  for (const Size& size : kSizes)
    out += Padded("      " + std::string(size.option), 26) + Indented(size.text, 26) + "\n";
  out += "  ostrahost --version                          print the version\n";
  out += std::string("\n") + kHostRule + "\n";
  return out;
}

std::string ManualPage() {
  std::string out = ".\\\" Generated by \"ostrahost --man\"; do not edit.\n"
                    ".TH OSTRAHOST 1 \"\" \"ostrahost " OSTRA_VERSION "\" \"User Commands\"\n"
                    ".SH NAME\n"
                    "ostrahost \\- create, import, export, generate, compare, snapshot and capture "
                    "the host states of "
                    "ostracli\n"
                    ".SH SYNOPSIS\n";
  for (const Command& command : kCommands)
    out += ".B ostrahost\n" + Roff(command.synopsis) + "\n.br\n";
  out += ".B ostrahost \\-\\-version\n"
         ".SH DESCRIPTION\n"
         "A host state is the SQLite database file in which\n"
         ".BR ostracli (1)\n"
         "keeps a simulated host. A host description is the same host as one JSON\n"
         "object; export then import gives the same host.\n"
         ".SH COMMANDS\n";
  for (const Command& command : kCommands)
    out += ".TP\n.B " + Roff(command.synopsis) + "\n" + Roff(command.text) + "\n";
  out += ".RS\n";
  for (const Size& size : kSizes)
    out += ".TP\n.B " + Roff(size.option) + "\n" + Roff(size.text) + "\n";
  out += ".RE\n"
         ".SH ENVIRONMENT\n"
         ".TP\n.B OSTRACLI_HOST\n" +
         Roff(kHostRule) +
         "\n"
         ".SH EXIT STATUS\n"
         "0 on success, 1 when the command failed (the host is left as it was), 2 when\n"
         "the command line was refused.\n"
         ".SH SEE ALSO\n"
         ".BR ostracli (1)\n";
  return out;
}

} // namespace OstraHost
