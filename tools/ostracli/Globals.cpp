//===- Globals.cpp - The global options of ostracli ------------------------===//
#include "Globals.h"

namespace Ostra {

// Only 1 to 7 decimal digits pass, so std::stoi can neither throw nor overflow and the result is
// at most 9999999; "", "-5", "1e3" or "10000000" give -1, and leading zeros are read as decimal
// ("0010" is 10).
int ParseLockTimeout(const std::string& text) {
  if (text.empty() || text.size() > 7 || text.find_first_not_of("0123456789") != std::string::npos)
    return -1;
  return std::stoi(text);
}

namespace {

/// What a flag records: one member set.
template <bool GlobalOptions::*Member>
bool SetFlag(GlobalOptions& options, const std::string&, std::string&) {
  // Each flag gets its own instance of this function through the member pointer, so it fits the
  // record signature; the value is ignored.
  options.*Member = true;
  return true;
}

// The rows are in the order help lists them, and FindGlobalOption scans them in this order.
const GlobalOption kGlobalOptions[] = {
    {"--formatter", nullptr, "NAME",
     "Output formatter: simple, table, json, xml, csv or\n"
     "keyvalue (the command's default when not given).",
     Reach::Line,
     [](GlobalOptions& options, const std::string& value, std::string&) {
       options.formatter = value;
       return true;
     }},
    {"--format-param", nullptr, "KEY=VALUE",
     "Formatter parameter, repeatable: fields=Name,MTU,\n"
     "fields:S, table-columns, header:S, units:S.F,\n"
     "show-header=false, wrap-last=true.",
     Reach::Line,
     [](GlobalOptions& options, const std::string& value, std::string& err) {
       // The split is at the first '=', so "header:S=a=b" records key "header:S" with value "a=b";
       // only an empty key is refused, and an empty value ("fields=") is left for
       // CheckFormatParams to judge.
       const std::size_t eq = value.find('=');
       if (eq == std::string::npos || eq == 0) {
         err += "Error: option --format-param expects KEY=VALUE, got \"" + value + "\"\n";
         return false;
       }
       options.params.emplace_back(value.substr(0, eq), value.substr(eq + 1));
       return true;
     }},
    {"--host", nullptr, "HOST",
     "The host to work on: a host state database PATH,\n"
     "linux (this machine's kernel) or netns:NAME (the\n"
     "kernel inside network namespace NAME); else\n"
     "$OSTRACLI_HOST, else the default host.",
     Reach::Host,
     [](GlobalOptions& options, const std::string& value, std::string& err) {
       if (value.empty()) {
         err += "Error: option --host requires a path\n";
         return false;
       }
       options.hostPath = value;
       return true;
     }},
    {"--lock-timeout", nullptr, "MS",
     "How long a change waits for another process's\n"
     "lock (else $OSTRACLI_LOCK_TIMEOUT_MS, else 10000).",
     Reach::RunOrCommand,
     [](GlobalOptions& options, const std::string& value, std::string& err) {
       // A refused value leaves -1 stored, the same as the option not given.
       options.lockTimeoutMs = ParseLockTimeout(value);
       if (options.lockTimeoutMs < 0) {
         err += "Error: option --lock-timeout takes milliseconds from 0 to 9999999, got \"" +
                value + "\"\n";
         return false;
       }
       return true;
     }},
    {"--atomic", nullptr, nullptr,
     "A command (or batch) that ends with an error\n"
     "changes nothing.",
     Reach::Line, SetFlag<&GlobalOptions::atomic>},
    {"--dry-run", nullptr, nullptr,
     "Run the command (or batch), print what it would\n"
     "change and keep nothing; with --atomic the same.",
     Reach::RunOrCommand, SetFlag<&GlobalOptions::dryRun>},
    {"--may-exist", nullptr, nullptr,
     "An add whose object exists already with the same\n"
     "values succeeds and changes nothing.",
     Reach::Line, SetFlag<&GlobalOptions::mayExist>},
    {"--if-exists", nullptr, nullptr,
     "A remove whose object does not exist succeeds and\n"
     "changes nothing.",
     Reach::Line, SetFlag<&GlobalOptions::ifExists>},
    {"--quiet", "-q", nullptr,
     "Print nothing on success when the result is a\n"
     "boolean; errors and data results still print.",
     Reach::Line, SetFlag<&GlobalOptions::quiet>},
    {"--batch", nullptr, "FILE",
     "Run one command line per line of FILE (- for\n"
     "standard input) in one process.",
     Reach::Run,
     [](GlobalOptions& options, const std::string& value, std::string& err) {
       if (value.empty()) {
         err += "Error: option --batch requires a file (- for standard input)\n";
         return false;
       }
       options.batch = value;
       return true;
     }},
    {"--keep-going", nullptr, nullptr, "With --batch: run every line even after one fails.",
     Reach::Run, SetFlag<&GlobalOptions::keepGoing>},
    {"--help", "-h", nullptr, "Help of the namespace or command named before it.", Reach::Line,
     SetFlag<&GlobalOptions::help>},
    {"--version", nullptr, nullptr, "Versions of ostracli and its plug-ins.", Reach::Line,
     SetFlag<&GlobalOptions::version>},
    {"--reference", nullptr, nullptr, "The command reference, in Markdown.", Reach::Run,
     SetFlag<&GlobalOptions::reference>},
    {"--man", nullptr, nullptr, "The manual page ostracli(1), in roff.", Reach::Run,
     [](GlobalOptions& options, const std::string&, std::string&) {
       // --man sets reference as well, so whatever prints the reference also runs for the manual
       // page.
       options.reference = options.manual = true;
       return true;
     }},
    {"--complete", nullptr, "WORD...",
     "Completion candidates for the last of the words\n"
     "after it (what the bash completion asks).",
     Reach::Run, SetFlag<&GlobalOptions::complete>, true},
};

} // namespace

std::span<const GlobalOption> GlobalOptionTable() {
  return kGlobalOptions;
}

// The pointer is into the static table and stays valid for the whole run; a row without an alias
// is matched by its long name only.
const GlobalOption* FindGlobalOption(const std::string& name) {
  for (const GlobalOption& option : kGlobalOptions)
    if (name == option.name || (option.alias && name == option.alias))
      return &option;
  return nullptr;
}

int ParseGlobalOptions(const std::vector<std::string>& args, GlobalOptions& options,
                       std::string& err) {
  // The first word that is empty or has no leading '-' ends the options; a lone "-" is looked up
  // and refused as unknown.
  std::size_t i = 0;
  for (; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg.empty() || arg[0] != '-')
      break;
    // The name is cut at '=', so "--formatter=json" finds --formatter, and for a flag "--quiet=x"
    // the rest is ignored.
    const std::size_t eq = arg.find('=');
    const std::string name = arg.substr(0, eq);
    const GlobalOption* option = FindGlobalOption(name);
    if (!option) {
      err += "Error: unknown global option " + name +
             " (global options come before the command; see ostracli --help)\n";
      return -1;
    }
    // A value follows "=" or is the next word; a flag ignores "=...".
    std::string value;
    // A value comes from "=..." or else from the next word, which is consumed even if it starts
    // with '-' ("--formatter --quiet" sets the formatter to "--quiet"); --complete takes none here
    // because the words after it are its own.
    if (option->value && !option->endsOptions) {
      if (eq != std::string::npos) {
        value = arg.substr(eq + 1);
      } else if (i + 1 < args.size()) {
        value = args[++i];
      } else {
        err += "Error: option " + name + " requires a value\n";
        return -1;
      }
    }
    if (!option->record(options, value, err))
      return -1;
    // Options with another reach are kept in the order given, repeats included, so a later check
    // can name each one that does not belong where it was given.
    if (option->reach != Reach::Line)
      options.limited.push_back(option);
    // The index just after --complete is returned at once, so every word after it, option-like or
    // not, is left for completion.
    if (option->endsOptions)
      return static_cast<int>(i + 1);
  }
  // Either the index of the first command word, or args.size() when only options were given.
  return static_cast<int>(i);
}

} // namespace Ostra
