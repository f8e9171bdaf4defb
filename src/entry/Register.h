//===- Register.h - Entry point of the network plug-in -------------------===//
//
// The command host loads the plug-in and calls AutoCli_RegisterNamespaces once,
// with its root node, to attach the `network` subtree. Unit tests call it the
// same way on a root of their own, and read the table it is built from.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "Fabrik/AutoCli.h"

#include <memory>
#include <span>

namespace CorvexCli::NetworkNamespace {

/// What a command does to the host, as its row of the tree declares it. The
/// last word of a command's path names its kind where it is one of the kinds'
/// words; the other commands are actions, or reads named by what they
/// return.
enum class CommandKind {
  Add,    ///< Adds an object.
  Remove, ///< Removes an object.
  Set,    ///< Changes settings of an object.
  Action, ///< Acts otherwise (up, down, load, ...).
  Get,    ///< Reads one object or setting.
  List,   ///< Reads a listing.
};

/// Whether a command of \p kind may change the host: everything but reading.
constexpr Fabrik::AutoCli::AccessMode AccessModeOf(CommandKind kind) {
  return kind == CommandKind::Get || kind == CommandKind::List
             ? Fabrik::AutoCli::AccessMode::ReadOnly
             : Fabrik::AutoCli::AccessMode::ReadWrite;
}

using CommandPtr = std::shared_ptr<Fabrik::AutoCli::CommandSpec>;

/// One row of the tree table: a namespace, or a command of the namespace of the
/// nearest namespace row above it. What a command does to the host belongs to
/// its row rather than to its class, since one class may be registered twice;
/// so do further properties of that kind (the parameters that name the object
/// an add or a remove acts on, when options come to depend on them).
struct TreeRow {
  const char* path;        ///< Namespace: its path from "network". Command: its name.
  const char* description; ///< Namespace description; null for a command.
  CommandPtr (*make)();    ///< Makes the command's object (its New()); null for a namespace.
  CommandKind kind;        ///< What the command does to the host.
  /// The row registers a command. Said apart from make, whose comparison
  /// with null a sanitized build cannot evaluate at compile time.
  bool command;
};

/// The rows the tree is built from, in order.
std::span<const TreeRow> TreeTable();

} // namespace CorvexCli::NetworkNamespace

/// Builds the whole `network` subtree (91 namespaces, 152 command
/// registrations) and registers it on \p root under the name "network".
extern "C" __attribute__((visibility("default"))) void
AutoCli_RegisterNamespaces(std::shared_ptr<Fabrik::AutoCli::NamespaceNode>& root);
