//===- linux/host/State.cpp - What the kernel cannot hold ------------------===//
#include "State.h"

#include "Host.h"
#include "LinuxNet/Error.h"
#include "LinuxNet/Files.h"
#include "LinuxNet/Namespace.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace LinuxHost {

namespace {

std::vector<StateRecord> Parse(const std::string& text) {
  std::vector<StateRecord> records;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] == '#')
      continue;
    StateRecord record;
    std::size_t start = 0;
    for (;;) {
      std::size_t tab = line.find('\t', start);
      record.push_back(line.substr(start, tab == std::string::npos ? tab : tab - start));
      if (tab == std::string::npos)
        break;
      start = tab + 1;
    }
    records.push_back(std::move(record));
  }
  return records;
}

std::string Format(const std::string& kind, const std::vector<StateRecord>& records) {
  if (records.empty())
    return "";
  std::string text = "# " + kind + " records kept by ostracli: what the kernel cannot hold\n";
  for (const StateRecord& record : records) {
    for (std::size_t i = 0; i < record.size(); ++i)
      text += (i ? "\t" : "") + record[i];
    text += "\n";
  }
  return text;
}

/// Whether \p name is a boot id as BootId gives it: 32 hexadecimal digits.
bool IsBootId(const std::string& name) {
  return name.size() == 32 && name.find_first_not_of("0123456789abcdef") == std::string::npos;
}

/// The kernel's boot id, without dashes.
std::string BootId() {
  std::string id = LinuxNet::ReadTextFile("/proc/sys/kernel/random/boot_id");
  std::erase_if(id, [](char c) { return c == '-' || c == '\n'; });
  if (id.empty())
    throw LinuxNet::Error(EIO, "cannot read the kernel's boot id");
  return id;
}

/// The inodes of every network namespace alive: those of the processes and
/// those /run/netns names. Empty when they cannot all be read (without
/// root), since a namespace left out would lose its records.
std::set<uint64_t> LiveNamespaces() {
  std::set<uint64_t> live;
  if (::geteuid() != 0)
    return live;
  std::error_code error;
  struct stat st {};
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (std::isdigit(static_cast<unsigned char>(name[0])) &&
        ::stat(("/proc/" + name + "/ns/net").c_str(), &st) == 0)
      live.insert(st.st_ino);
  }
  for (const auto& entry : std::filesystem::directory_iterator("/run/netns", error))
    if (::stat(entry.path().c_str(), &st) == 0)
      live.insert(st.st_ino);
  return live;
}

/// On the first record of a namespace: the directories of earlier boots
/// hold records of namespaces that are all gone, and so do those of this
/// boot whose namespace (told by its inode, INODE-COOKIE) no longer exists.
/// Only directories laid out as StateDirectory makes them are removed,
/// whatever the store was given.
void RemoveGone(const std::string& directory) {
  const std::filesystem::path boot = std::filesystem::path(directory).parent_path();
  if (boot.parent_path().filename() != "netns" || !IsBootId(boot.filename().string()))
    return;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(boot.parent_path(), error))
    if (entry.path() != boot && IsBootId(entry.path().filename().string()))
      std::filesystem::remove_all(entry.path(), error);
  const std::set<uint64_t> live = LiveNamespaces();
  if (live.empty())
    return;
  for (const auto& entry : std::filesystem::directory_iterator(boot, error)) {
    const std::string name = entry.path().filename().string();
    const auto dash = name.find('-');
    if (dash == std::string::npos || name.find_first_not_of("0123456789-") != std::string::npos ||
        entry.path() == std::filesystem::path(directory))
      continue;
    if (!live.count(std::strtoull(name.substr(0, dash).c_str(), nullptr, 10)))
      std::filesystem::remove_all(entry.path(), error);
  }
}

} // namespace

StateStore::StateStore(std::string directory, std::string label)
    : directory_(std::move(directory)), label_(std::move(label)) {}

std::vector<StateRecord> StateStore::Read(const std::string& kind) const {
  return ReadRecords(directory_ + "/" + kind);
}

std::vector<StateRecord> ReadRecords(const std::string& path) {
  return Parse(Kernel([&] { return LinuxNet::ReadTextFile(path); }));
}

void StateStore::Update(const std::string& kind,
                        const std::function<void(std::vector<StateRecord>&)>& edit) const {
  const std::string path = directory_ + "/" + kind;
  bool empty = false;
  Kernel([&] {
    LinuxNet::UpdateTextFile(path, [&](const std::string& text) {
      std::vector<StateRecord> records = Parse(text);
      const std::string before = Format(kind, records);
      edit(records);
      for (const StateRecord& record : records)
        for (const std::string& field : record)
          if (!IsStateField(field))
            Refuse("\"" + field + "\" cannot be kept: it is empty or holds a tab or a line break");
      const std::string after = Format(kind, records);
      empty = records.empty();
      // An unchanged file stays as it is, byte for byte.
      return after == before ? text : after;
    });
    if (empty) {
      ::unlink(path.c_str());
    } else if (::access((directory_ + "/namespace").c_str(), F_OK) != 0) {
      RemoveGone(directory_);
      LinuxNet::WriteFileAtomically(directory_ + "/namespace", label_ + "\n");
    }
  });
}

std::string StateDirectory(const std::string& root, LinuxNet::Namespace& ns) {
  // The inode tells whether the namespace is still there; the cookie tells
  // it apart from a later one that the kernel gives the same inode.
  LinuxNet::Namespace::Identity identity = ns.GetIdentity();
  return root + "/netns/" + BootId() + "/" + std::to_string(identity.inode) + "-" +
         std::to_string(identity.cookie);
}

bool IsStateField(const std::string& text) {
  return !text.empty() && text.find_first_of("\t\r\n") == std::string::npos;
}

} // namespace LinuxHost
