//===- CommandLine.cpp - ostrahost's options, read and checked ------------===//
#include "CommandLine.h"

#include <limits>
#include <utility>

namespace OstraHost {

// Accepts digits with at most one trailing suffix (K or k, M, G) in at most 12 characters, so
// stoll never overflows. For example, "64M" puts digits at 2, value 64 and shift 20, giving
// 67108864, while "M", "12MB" and "1.5G" all give -1.
int64_t ParseSize(const std::string& text) {
  std::size_t digits = text.find_first_not_of("0123456789");
  if (digits == 0 || text.empty() || (digits != std::string::npos && digits + 1 != text.size()) ||
      text.size() > 12)
    return -1;
  int64_t value = std::stoll(text.substr(0, digits));
  if (digits == std::string::npos)
    return value;
  int shift = 0;
  switch (text[digits]) {
  case 'K':
  case 'k':
    shift = 10;
    break;
  case 'M':
    shift = 20;
    break;
  case 'G':
    shift = 30;
    break;
  default:
    return -1;
  }
  // Above 8589934591G a size does not fit 64 bits: shifted, it would wrap to
  // a small limit, or a negative one.
  if (value > (std::numeric_limits<int64_t>::max() >> shift))
    return -1;
  return value << shift;
}

// At most nine digits keep the value at or below 999999999, so stoll cannot throw. On false the
// value is left as it was.
bool ParseCount(const std::string& text, int64_t& value) {
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  value = std::stoll(text);
  return true;
}

std::string SinceTime(const std::string& text) {
  static const char kShape[] = "dddd-dd-ddTdd:dd:dd.ddd";
  // One trailing Z is stripped because every accepted time is read as UTC. The remaining length
  // then picks how much of kShape must match: 10 for a date, 16 with hours and minutes, 19 with
  // seconds, 23 with milliseconds.
  std::string time = text;
  if (!time.empty() && (time.back() == 'Z' || time.back() == 'z'))
    time.pop_back();
  const std::size_t n = time.size();
  if (n != 10 && n != 16 && n != 19 && n != 23)
    return "";
  for (std::size_t i = 0; i < n; ++i) {
    const char want = kShape[i];
    const char c = time[i];
    // A 'd' position takes a digit, the T position takes T or t, and every other position takes
    // its exact separator.
    if (want == 'd' ? !(c >= '0' && c <= '9') : want == 'T' ? c != 'T' && c != 't' : c != want)
      return "";
  }
  // A lowercase t becomes T, so "2026-01-31t12:00Z" yields "2026-01-31T12:00".
  if (n > 10)
    time[10] = 'T';
  return time;
}

std::string ParseOptions(const std::vector<std::string>& args, Options& options) {
  Model::HostSizes& sizes = options.sizes;
  // Through this table each size option writes straight into its own field of options.sizes.
  const std::pair<const char*, int64_t*> sizeOptions[] = {
      {"--routes", &sizes.routes},
      {"--portgroups", &sizes.portgroups},
      {"--vms", &sizes.vms},
      {"--ports-per-vm", &sizes.portsPerVm},
      {"--neighbours", &sizes.neighbours},
      {"--hosts-entries", &sizes.hostsEntries},
  };
  // Index 0 is the command word. An option given twice keeps its last value.
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    int64_t* size = nullptr;
    for (const auto& [name, target] : sizeOptions)
      if (arg == name)
        size = target;
    bool takesValue = size || arg == "--host" || arg == "--profile" || arg == "--max-size" ||
                      arg == "--from" || arg == "-o" || arg == "--output" || arg == "--formatter" ||
                      arg == "--since" || arg == "--keep";
    // This is checked before any ++i, so no value is read past the end. The value is taken as it
    // stands even when it starts with '-', so "--from -" names the standard input.
    if (takesValue && i + 1 >= args.size())
      return "option " + arg + " requires a value";
    if (size) {
      if (!ParseCount(args[++i], *size))
        return "option " + arg + " takes a count, not \"" + args[i] + "\"";
      options.sized = true;
    } else if (arg == "--host" || arg == "--profile") {
      (arg == "--host" ? options.host : options.profile) = args[++i];
      // Once any --profile has been seen, profiled stays true, whichever of --host and --profile
      // comes later.
      options.profiled = options.profiled || arg == "--profile";
    } else if (arg == "--from") {
      options.from = args[++i];
    } else if (arg == "-o" || arg == "--output") {
      options.output = args[++i];
    } else if (arg == "--max-size") {
      options.maxImport = ParseSize(args[++i]);
      if (options.maxImport < 0)
        return "option --max-size takes a size in bytes with an optional K, M or G, not \"" +
               args[i] + "\"";
      options.limited = true;
    } else if (arg == "--formatter") {
      const std::string& name = args[++i];
      if (name != "json" && name != "text")
        return "option --formatter takes json or text, not \"" + name + "\"";
      options.json = name == "json";
      options.formatted = true;
    } else if (arg == "--since") {
      options.since = args[++i];
      // The raw text is kept; a time that SinceTime cannot read ends parsing here with a refusal.
      options.sinceGiven = true;
      if (SinceTime(options.since).empty())
        return "option --since takes a UTC time such as 2026-01-31 or 2026-01-31T12:00:00, not \"" +
               options.since + "\"";
    } else if (arg == "--keep") {
      // keep stays -1 unless a count is read, and OptionsMisfit takes keep >= 0 to mean --keep was
      // given.
      if (!ParseCount(args[++i], options.keep))
        return "option --keep takes a count, not \"" + args[i] + "\"";
    } else if (arg.size() > 1 && arg[0] == '-' && arg != "-") {
      return "unknown option " + arg;
    } else {
      options.positional.push_back(arg);
    }
  }
  return "";
}

// The checks run in this order and only the first misfit is reported. keep >= 0 means --keep was
// given, since ParseCount never yields a negative count.
std::string OptionsMisfit(const std::string& command, const Options& options) {
  if (options.sized && command != "generate")
    return "only generate takes sizes";
  if (!options.from.empty() && command != "init")
    return "only init takes --from";
  if (!options.from.empty() && options.profiled)
    return "init takes --profile or --from, not both";
  if (!options.output.empty() && command != "capture")
    return "only capture takes -o";
  if (options.limited && command != "import" && command != "diff")
    return "only import and diff take --max-size";
  if (options.formatted && command != "diff" && command != "log")
    return "only diff and log take --formatter";
  if ((options.sinceGiven || options.keep >= 0) && command != "log")
    return "only log takes --since and --keep";
  if (options.keep >= 0 && (options.sinceGiven || options.formatted))
    return "log --keep sets how many entries the log keeps and lists none";
  return "";
}

} // namespace OstraHost
