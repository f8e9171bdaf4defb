//===- Changes.cpp - A change report as text and as JSON -------------------===//
#include "HostCtl/Changes.h"

#include "HostCtl/Misc.h"

#include <cstdio>

namespace HostCtl {

namespace {

const char* OpWord(Change::Op op) {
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

/// \p text as a JSON string, quotes included.
std::string Quoted(const std::string& text) {
  std::string quoted = "\"";
  for (const char c : text) {
    switch (c) {
    case '"':
      quoted += "\\\"";
      break;
    case '\\':
      quoted += "\\\\";
      break;
    case '\n':
      quoted += "\\n";
      break;
    case '\t':
      quoted += "\\t";
      break;
    case '\r':
      quoted += "\\r";
      break;
    default:
      if (static_cast<unsigned char>(c) < 0x20) {
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned char>(c));
        quoted += escaped;
      } else {
        quoted += c;
      }
    }
  }
  return quoted + "\"";
}

} // namespace

std::string RenderChanges(const ChangeReport& report) {
  std::string text;
  for (const Change& change : report.changes) {
    switch (change.op) {
    case Change::Op::Add:
      text += "+ " + change.kind + " " + change.key + "\n";
      break;
    case Change::Op::Remove:
      text += "- " + change.kind + " " + change.key + "\n";
      break;
    case Change::Op::Modify:
      text += "~ " + change.kind + " " + change.key + " " + change.field + ": " +
              Misc::Echo(change.before) + " -> " + Misc::Echo(change.after) + "\n";
      break;
    }
  }
  for (const std::string& step : report.steps)
    text += step + "\n";
  return text;
}

std::string RenderChangesJson(const ChangeReport& report) {
  std::string json = "{\"changes\":[";
  bool first = true;
  for (const Change& change : report.changes) {
    json += first ? "{" : ",{";
    first = false;
    json += "\"op\":" + Quoted(OpWord(change.op));
    for (const auto& [name, value] :
         {std::pair<const char*, const std::string*>{"kind", &change.kind},
          {"key", &change.key},
          {"field", &change.field},
          {"before", &change.before},
          {"after", &change.after}})
      if (!value->empty())
        json += std::string(",\"") + name + "\":" + Quoted(*value);
    json += "}";
  }
  json += "],\"steps\":[";
  first = true;
  for (const std::string& step : report.steps) {
    json += (first ? "" : ",") + Quoted(step);
    first = false;
  }
  return json + "]}";
}

} // namespace HostCtl
