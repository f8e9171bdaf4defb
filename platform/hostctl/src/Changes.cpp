//===- Changes.cpp - Reports of what a change did to a host ---------------===//
#include "HostCtl/Changes.h"

#include "HostCtl/Misc.h"

#include <nlohmann/json.hpp>

#include <cstdio>

namespace HostCtl {

namespace {

/// \p text fit for one line of the report: control characters, which would
/// break the line or reach the terminal, are written as \xNN.
std::string OneLine(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out;
}

/// A value as the report shows it: cut as messages cut echoes; a value that
/// one side does not have at all reads "(none)".
std::string Shown(const std::string& value) {
  return value.empty() ? std::string("(none)") : OneLine(Misc::Echo(value));
}

const char* OpName(Change::Op op) {
  switch (op) {
  case Change::Op::Add:
    return "add";
  case Change::Op::Remove:
    return "remove";
  case Change::Op::Modify:
    break;
  }
  return "modify";
}

} // namespace

std::string RenderChanges(const ChangeReport& report) {
  std::string out;
  for (const Change& change : report.changes) {
    out += change.op == Change::Op::Add ? "+ " : change.op == Change::Op::Remove ? "- " : "~ ";
    out += OneLine(change.kind);
    if (!change.key.empty())
      out += " " + OneLine(change.key);
    if (change.op == Change::Op::Modify)
      out +=
          " " + OneLine(change.field) + ": " + Shown(change.before) + " -> " + Shown(change.after);
    out += '\n';
  }
  for (const std::string& step : report.steps)
    out += OneLine(step) + '\n';
  return out;
}

std::string RenderChangesJson(const ChangeReport& report) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  if (!report.changes.empty()) {
    nlohmann::ordered_json changes = nlohmann::ordered_json::array();
    for (const Change& change : report.changes) {
      nlohmann::ordered_json item = {{"op", OpName(change.op)}};
      const std::pair<const char*, const std::string*> fields[] = {{"kind", &change.kind},
                                                                   {"key", &change.key},
                                                                   {"field", &change.field},
                                                                   {"before", &change.before},
                                                                   {"after", &change.after}};
      for (const auto& [name, value] : fields)
        if (!value->empty())
          item[name] = *value;
      changes.push_back(std::move(item));
    }
    out["changes"] = std::move(changes);
  }
  if (!report.steps.empty())
    out["steps"] = report.steps;
  // Names edited into a host by hand may hold bytes that are not UTF-8: they
  // are written replaced rather than refused.
  return out.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

} // namespace HostCtl
