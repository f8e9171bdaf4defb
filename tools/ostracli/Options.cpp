//===- Options.cpp - Command options against an input specification ------===//
#include "Options.h"

#include "Globals.h"
#include "Help.h"

#include <set>

namespace Ostra {

using namespace Fabrik::CallSpec;
using Fabrik::Text::IsUtf8;

namespace {

/// No parameter of any command needs a longer text; refusing longer ones here
/// keeps unbounded input away from every command and from the host state.
constexpr std::size_t kMaxValueBytes = 4096;

std::string OptionName(const ParameterSpec& spec) {
  return "--" + spec.GetName();
}

std::string Quote(const std::string& text) {
  // Keeps messages readable for long or binary input: at most 64 bytes, cut
  // before a character that would not fit whole, and control bytes escaped.
  // Text that is not UTF-8 has every byte above 0x7f escaped as well, so that
  // the message itself stays valid UTF-8.
  std::size_t cut = text.size();
  if (cut > 64) {
    cut = 64;
    // Steps back until text[cut] is a lead or ASCII byte, so no multi-byte character is split.
    // Example: a 3-byte character at bytes 62–64 moves cut from 64 to 62, and 62 bytes are shown.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xc0) == 0x80)
      --cut;
  }
  std::string shown = text.substr(0, cut);
  // The check runs on the shortened text, so a cut made at a character boundary keeps valid UTF-8
  // text valid.
  const bool utf8 = IsUtf8(shown);
  std::string out = "\"";
  for (unsigned char c : shown) {
    if (c < 0x20 || c == 0x7f || (c >= 0x80 && !utf8)) {
      static const char hex[] = "0123456789abcdef";
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + (cut < text.size() ? "...\"" : "\"");
}

/// Whether \p text is a decimal integer, however large.
bool IsDecimal(const std::string& text) {
  // A sign alone or an empty text leaves no digits and is refused. Store uses this only to word
  // its message after ParseInteger refuses: "99999999999999999999" is decimal, so it is reported
  // as out of range rather than as no integer.
  std::size_t start = !text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0;
  if (start >= text.size())
    return false;
  for (std::size_t i = start; i < text.size(); ++i)
    if (text[i] < '0' || text[i] > '9')
      return false;
  return true;
}

/// "unknown option X" with the command's closest options, or the reminder
/// that a global option goes before the command words.
std::string UnknownOption(const InputSpec& spec, const std::string& option) {
  // The global-option check comes first, so a global option given after the command words gets the
  // reminder instead of suggestions.
  if (FindGlobalOption(option))
    return "option " + option + " is a global option; global options go before the command words";
  // Suggestions are made only for long options, since the names collected below are long names
  // compared without their "--".
  if (option.compare(0, 2, "--") != 0)
    return "unknown option " + option;
  std::vector<std::string> names;
  for (const auto& parameter : spec.GetParameters())
    names.push_back(parameter->GetName());
  return "unknown option " + option + DidYouMean(ClosestNames(option.substr(2), names), "--", "");
}

// Converts and checks one value by its parameter's type and records it in \p input. On false, \p
// problem holds the message and nothing has been stored.
bool Store(const ParameterSpec& spec, const std::string& value, Input& input,
           std::string& problem) {
  const std::string name = OptionName(spec);
  const auto& constraint = spec.GetConstraint();
  switch (spec.GetType()) {
  case Integer: {
    long number = 0;
    if (!ParseInteger(value, number)) {
      problem = "option " + name + ": " + Quote(value) +
                (IsDecimal(value) ? " is outside the 64-bit integer range" : " is not an integer");
      return false;
    }
    if (constraint) {
      if (auto bad = constraint->CheckInt(number)) {
        problem = "option " + name + ": " + *bad;
        return false;
      }
    }
    input.SetInt(spec.GetName(), number, value);
    return true;
  }
  case Boolean: {
    bool flag = false;
    if (!ParseBoolWord(value, flag)) {
      problem = "option " + name + ": " + Quote(value) +
                " is not a boolean (true/false, yes/no, on/off, 1/0)";
      return false;
    }
    input.SetBool(spec.GetName(), flag, value);
    return true;
  }
  case String:
  case StringList:
    // Size is checked before UTF-8 and the constraint, so neither ever scans an oversized value.
    if (value.size() > kMaxValueBytes) {
      problem = "option " + name + ": the value is longer than " + std::to_string(kMaxValueBytes) +
                " bytes";
      return false;
    }
    if (!IsUtf8(value)) {
      problem = "option " + name + ": the value is not valid UTF-8 text";
      return false;
    }
    if (constraint) {
      if (auto bad = constraint->CheckString(value)) {
        problem = "option " + name + ": " + *bad;
        return false;
      }
    }
    // A String value replaces the stored one, while each occurrence of a StringList option appends
    // one more value.
    if (spec.GetType() == String)
      input.SetString(spec.GetName(), value);
    else
      input.AddListValue(spec.GetName(), value);
    return true;
  case Flag:
    input.SetFlag(spec.GetName());
    return true;
  }
  // Reached only when the type holds a value outside the cases above.
  problem = "option " + name + " has an unknown type";
  return false;
}

} // namespace

// Every word is scanned, including option values, so "--name --help" counts as asking for help.
bool AsksForHelp(const std::vector<std::string>& args, const InputSpec* spec) {
  for (const std::string& arg : args)
    if (arg == "--help" || (arg == "-h" && !(spec && spec->FindShortParameter("h"))))
      return true;
  return false;
}

bool ParseCommandOptions(const InputSpec& spec, const std::vector<std::string>& args, Input& input,
                         std::string& problem) {
  std::set<std::string> seen;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    std::shared_ptr<ParameterSpec> parameter;
    std::string value;
    bool hasValue = false;
    // The size test sends a bare "--" to the unexpected-argument refusal.
    if (arg.size() > 2 && arg.compare(0, 2, "--") == 0) {
      std::size_t eq = arg.find('=');
      // The name is what lies between "--" and the first '='. "--count=5" gives name "count" and
      // value "5", and "--count=" gives an empty value that still counts as given.
      std::string name = arg.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
      parameter = spec.FindParameter(name);
      if (!parameter) {
        problem = UnknownOption(spec, "--" + name);
        return false;
      }
      if (eq != std::string::npos) {
        value = arg.substr(eq + 1);
        hasValue = true;
      }
    } else if (arg.size() == 2 && arg[0] == '-' && arg[1] != '-') {
      parameter = spec.FindShortParameter(arg.substr(1));
      if (!parameter) {
        problem = UnknownOption(spec, arg);
        return false;
      }
    } else {
      problem = "unexpected argument " + Quote(arg) + " (options are written --name VALUE)";
      return false;
    }
    const std::string name = OptionName(*parameter);
    if (parameter->GetType() == Flag) {
      if (hasValue) {
        problem = "option " + name + " takes no value";
        return false;
      }
    } else if (!hasValue) {
      if (i + 1 >= args.size()) {
        problem = "option " + name + " requires a value";
        return false;
      }
      // The next word is taken whatever it looks like, so "--name --other" stores "--other" as the
      // value.
      value = args[++i];
    }
    // Repeats are keyed by the parameter's long name, so "--x 1 -x 2" is refused as well. Only
    // StringList may repeat.
    if (parameter->GetType() != StringList && !seen.insert(parameter->GetName()).second) {
      problem = "option " + name + " is given more than once";
      return false;
    }
    if (!Store(*parameter, value, input, problem))
      return false;
  }
  // Required options are checked after every word has been read, so options may come in any order.
  for (const auto& parameter : spec.GetParameters()) {
    if (parameter->IsRequired() && !input.HasParameter(parameter->GetName())) {
      problem = "missing required option " + OptionName(*parameter) +
                (parameter->GetShortName().empty() ? "" : " (-" + parameter->GetShortName() + ")");
      return false;
    }
  }
  return true;
}

} // namespace Ostra
