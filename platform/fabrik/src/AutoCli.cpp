//===- AutoCli.cpp - The command tree ---------------------------------------===//
//
// Registration, look-up and resolution of tree nodes, and the entries through
// which the command host reaches a command's specifications and execution.
//
//===----------------------------------------------------------------------===//
#include "Fabrik/AutoCli.h"

#include <algorithm>
#include <stdexcept>

namespace Fabrik::AutoCli {

NamespaceNode::~NamespaceNode() = default;

std::vector<std::string> NamespaceNode::PathOf() const {
  // Walk up to the root, which has no parent and whose own name is not part of
  // the path, then reverse.
  std::vector<std::string> path;
  const NamespaceNode* node = this;
  NamespaceNodePtr parent = node->GetParent();
  while (parent) {
    path.push_back(node->GetName());
    node = parent.get();
    parent = node->GetParent();
  }
  return {path.rbegin(), path.rend()};
}

std::string NamespaceNode::PathStringOf(char separator) const {
  std::string text;
  for (const std::string& name : GetPath()) {
    if (!text.empty())
      text += separator;
    text += name;
  }
  return text;
}

const NamespaceNodePtr* NamespaceNode::Find(const std::string& name) const {
  for (const auto& [kidName, kid] : kids_)
    if (kidName == name)
      return &kid;
  return nullptr;
}

std::vector<std::string> NamespaceNode::NamesOf() const {
  std::vector<std::string> names;
  names.reserve(kids_.size());
  for (const auto& kid : kids_)
    names.push_back(kid.first);
  return names;
}

std::vector<NamespaceNodePtr> NamespaceNode::ChildrenOf() const {
  std::vector<NamespaceNodePtr> nodes;
  nodes.reserve(kids_.size());
  for (const auto& kid : kids_)
    nodes.push_back(kid.second);
  return nodes;
}

NamespaceNodePtr NamespaceNode::ChildOf(const std::string& name) const {
  const NamespaceNodePtr* kid = Find(name);
  return kid ? *kid : nullptr;
}

void NamespaceNode::Register(NamespaceNodePtr node, const std::string& name) {
  if (!node)
    throw std::invalid_argument("cannot register an empty node as \"" + name + "\"");
  if (name.empty())
    throw std::invalid_argument("cannot register a node without a name");
  // A node registered on itself or on one of its descendants would make the
  // tree a cycle, and every walk towards the root would never end.
  for (const NamespaceNode* ancestor = this; ancestor;) {
    if (ancestor == node.get())
      throw std::invalid_argument("cannot register \"" + name +
                                  "\" below itself or one of its descendants");
    NamespaceNodePtr up = ancestor->GetParent();
    ancestor = up.get();
  }

  // A parent that no shared pointer owns cannot be linked back to; the child
  // then has no parent but still learns its name.
  auto it = std::find_if(kids_.begin(), kids_.end(),
                         [&name](const auto& kid) { return kid.first == name; });
  if (it == kids_.end()) {
    node->SetParent(weak_from_this().lock(), name);
    kids_.emplace_back(name, std::move(node));
    return;
  }
  // A node registered again under a taken name replaces the one there, in
  // its place; the replaced node leaves the tree.
  if (it->second != node && it->second->GetParent().get() == this)
    it->second->SetParent(nullptr, it->second->GetName());
  node->SetParent(weak_from_this().lock(), name);
  it->second = std::move(node);
}

void NamespaceNode::Register(NamespaceNodePtr node, char const* name) {
  if (!name)
    throw std::invalid_argument("cannot register a node without a name");
  Register(std::move(node), std::string(name));
}

NamespaceNodePtr NamespaceNode::Resolve(const std::vector<std::string>& words,
                                        std::size_t& consumed) {
  NamespaceNodePtr node = GetThis();
  consumed = 0;
  while (consumed < words.size()) {
    NamespaceNodePtr child = node->GetNamespaceNode(words[consumed]);
    if (!child)
      break;
    node = std::move(child);
    ++consumed;
  }
  return node;
}

NamespaceNodePtr NamespaceNode::SubNamespaceOf(const std::string& name) {
  if (NamespaceNodePtr existing = GetNamespaceNode(name)) {
    if (existing->GetType() != NamespaceKind)
      throw std::invalid_argument("\"" + name + "\" is a command, not a namespace");
    return existing;
  }
  NamespaceNodePtr created = Namespace::New();
  RegisterNamespaceNode(created, name);
  return created;
}

NamespaceNodePtr Namespace::New() {
  return std::make_shared<Namespace>();
}

CommandSpec::~CommandSpec() = default;

void CommandSpec::SetDefaultOutputParameter(const std::string& key, const std::string& value) {
  for (auto& parameter : parameters_) {
    if (parameter.first == key) {
      parameter.second = value;
      return;
    }
  }
  parameters_.emplace_back(key, value);
}

Command::Command() = default;

Command::~Command() = default;

} // namespace Fabrik::AutoCli
