//===- Snapshot.cpp - Whole-host snapshots of a simulated host -------------===//
#include "Snapshot.h"

#include "HostCtl/Lib.h"
#include "HostCtl/Session.h"
#include "model/Store.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace OstraHost {

namespace {

using HostCtl::Lib::HostCtlException;

/// The longest snapshot name, in bytes.
constexpr std::size_t kMaxNameLength = 64;

/// The file name ending of a snapshot.
constexpr const char* kSuffix = ".db";

/// The same identifier every host state file carries (model/Store.cpp).
constexpr int kApplicationId = 0x4f535452;

std::string SnapshotFile(const std::string& hostPath, const std::string& name) {
  return SnapshotDirectory(hostPath) + "/" + name + kSuffix;
}

void CheckName(const std::string& name) {
  if (std::string problem = SnapshotNameProblem(name); !problem.empty())
    throw HostCtlException(problem);
}

/// Throws when there is no host state at \p hostPath (a snapshot of nothing,
/// or snapshots kept for a host that is gone, would only mislead).
void CheckHostExists(const std::string& hostPath) {
  struct stat st {};
  if (::stat(hostPath.c_str(), &st) != 0)
    throw HostCtlException("There is no host state at " + hostPath +
                           " (create one with \"ostrahost init " + hostPath + "\")");
}

/// Makes the entries of \p dir durable.
void SyncDirectory(const std::string& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

/// Removes \p path and the journal SQLite may have left beside it.
void Discard(const std::string& path) {
  for (const char* suffix : {"", "-journal"})
    ::unlink((path + suffix).c_str());
}

/// A connection of our own to a database file, closed when it goes away.
class Connection {
public:
  Connection(const std::string& path, int flags) : path_(path) {
    int rc = sqlite3_open_v2(path.c_str(), &db_, flags | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
      std::string message = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
      sqlite3_close(db_);
      db_ = nullptr;
      throw HostCtlException("Cannot open " + path + ": " + message);
    }
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_timeout(db_, HostCtl::Session::kDefaultLockTimeoutMs);
  }
  ~Connection() { sqlite3_close(db_); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  sqlite3* Handle() const { return db_; }

  /// Runs \p sql, which returns no rows.
  void Exec(const char* sql) {
    if (int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr); rc != SQLITE_OK)
      Fail(rc, sqlite3_errmsg(db_));
  }

  /// The application id in the file's header, or nothing when it cannot be read.
  bool ApplicationId(int64_t& id) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, "PRAGMA application_id", -1, &stmt, nullptr) != SQLITE_OK)
      return false;
    bool got = sqlite3_step(stmt) == SQLITE_ROW;
    if (got)
      id = sqlite3_column_int64(stmt, 0);
    sqlite3_finalize(stmt);
    return got;
  }

  [[noreturn]] void Fail(int rc, const std::string& message) const {
    int primary = rc & 0xff;
    if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED)
      throw HostCtlException("The host state at " + path_ +
                             " is locked by another process; try again");
    throw HostCtlException("Cannot copy " + path_ + ": " + message);
  }

private:
  std::string path_;      ///< Database file, for messages.
  sqlite3* db_ = nullptr; ///< The connection.
};

/// Copies every page of \p from into \p to in one step: the copy is one
/// consistent view of \p from and one write transaction of \p to. A lock
/// held by another process is waited for up to the lock timeout.
void Copy(Connection& from, Connection& to) {
  sqlite3_backup* backup = sqlite3_backup_init(to.Handle(), "main", from.Handle(), "main");
  if (!backup)
    to.Fail(sqlite3_extended_errcode(to.Handle()), sqlite3_errmsg(to.Handle()));
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::milliseconds(HostCtl::Session::kDefaultLockTimeoutMs);
  int rc = SQLITE_OK;
  for (;;) {
    rc = sqlite3_backup_step(backup, -1);
    int primary = rc & 0xff;
    if ((primary != SQLITE_BUSY && primary != SQLITE_LOCKED) ||
        std::chrono::steady_clock::now() >= deadline)
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  int finished = sqlite3_backup_finish(backup);
  if (rc != SQLITE_DONE)
    to.Fail(rc, sqlite3_errstr(rc));
  if (finished != SQLITE_OK)
    to.Fail(finished, sqlite3_errmsg(to.Handle()));
}

/// Flushes \p path to the disk.
void SyncFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 || ::fsync(fd) != 0) {
    int error = errno;
    if (fd >= 0)
      ::close(fd);
    throw HostCtlException("Cannot write " + path + ": " + std::strerror(error));
  }
  ::close(fd);
}

/// Removes the files that saves and restores killed before they ended left
/// in \p dir: those named after a process that no longer runs.
void RemoveLeftovers(const std::string& dir) {
  DIR* stream = ::opendir(dir.c_str());
  if (!stream)
    return;
  std::vector<std::string> stale;
  while (const dirent* entry = ::readdir(stream)) {
    std::string file = entry->d_name;
    for (const char* prefix : {".save.", ".restore."}) {
      std::size_t length = std::strlen(prefix);
      if (file.compare(0, length, prefix) != 0)
        continue;
      char* end = nullptr;
      long pid = std::strtol(file.c_str() + length, &end, 10);
      if (pid > 0 && end && std::strncmp(end, kSuffix, std::strlen(kSuffix)) == 0 &&
          ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
        stale.push_back(dir + "/" + file);
    }
  }
  ::closedir(stream);
  for (const std::string& path : stale)
    ::unlink(path.c_str());
}

} // namespace

std::string SnapshotDirectory(const std::string& hostPath) {
  return hostPath + ".snapshots";
}

std::string SnapshotNameProblem(const std::string& name) {
  std::string quoted = "\"" + name + "\"";
  if (name.empty())
    return "a snapshot name must not be empty";
  if (name.size() > kMaxNameLength)
    return "a snapshot name has at most " + std::to_string(kMaxNameLength) + " bytes, not " +
           std::to_string(name.size());
  if (name.front() == '.')
    return "the snapshot name " + quoted + " must not start with '.'";
  for (unsigned char c : name) {
    if (c == '/')
      return "the snapshot name " + quoted + " must not hold '/'";
    if (c < 0x20 || c == 0x7f)
      return "a snapshot name must not hold control characters";
  }
  return "";
}

void SaveSnapshot(const std::string& hostPath, const std::string& name) {
  CheckName(name);
  CheckHostExists(hostPath);
  // Opening the host as any command does refuses a file that is no host
  // state, and brings an older layout to the current one first.
  Model::Store host(hostPath);
  struct stat st {};
  if (::stat(hostPath.c_str(), &st) != 0)
    throw HostCtlException("Cannot read " + hostPath + ": " + std::strerror(errno));
  const std::string dir = SnapshotDirectory(hostPath);
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
    throw HostCtlException("Cannot create " + dir + ": " + std::strerror(errno));
  const std::string target = SnapshotFile(hostPath, name);
  if (::access(target.c_str(), F_OK) == 0)
    throw HostCtlException("a snapshot named \"" + name + "\" exists already; delete it first");
  RemoveLeftovers(dir);
  // Made aside under a name no snapshot can have, then linked into place whole.
  const std::string temp = dir + "/.save." + std::to_string(::getpid()) + kSuffix;
  Discard(temp);
  try {
    {
      Connection to(temp, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
      to.Exec("PRAGMA synchronous=FULL");
      // The snapshot holds what the host holds (IPsec keys, too): no one
      // may read it who may not read the host.
      if (::chmod(temp.c_str(), st.st_mode & 0600) != 0)
        throw HostCtlException("Cannot create " + temp + ": " + std::strerror(errno));
      Connection from(hostPath, SQLITE_OPEN_READONLY);
      Copy(from, to);
    }
    SyncFile(temp);
  } catch (...) {
    Discard(temp);
    throw;
  }
  if (::link(temp.c_str(), target.c_str()) != 0) {
    int error = errno;
    Discard(temp);
    if (error == EEXIST)
      throw HostCtlException("a snapshot named \"" + name + "\" exists already; delete it first");
    throw HostCtlException("Cannot create " + target + ": " + std::strerror(error));
  }
  Discard(temp);
  SyncDirectory(dir);
}

void RestoreSnapshot(const std::string& hostPath, const std::string& name) {
  CheckName(name);
  CheckHostExists(hostPath);
  const std::string file = SnapshotFile(hostPath, name);
  if (::access(file.c_str(), F_OK) != 0)
    throw HostCtlException("there is no snapshot \"" + name + "\" of the host " + hostPath);
  // The snapshot is copied aside and opened as a host there: that refuses a
  // damaged or foreign file before the host is touched, and migrates a
  // snapshot of an older layout without changing the snapshot itself.
  RemoveLeftovers(SnapshotDirectory(hostPath));
  const std::string temp =
      SnapshotDirectory(hostPath) + "/.restore." + std::to_string(::getpid()) + kSuffix;
  Discard(temp);
  try {
    try {
      {
        Connection from(file, SQLITE_OPEN_READONLY);
        Connection to(temp, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        Copy(from, to);
      }
      Model::Store check(temp);
    } catch (const HostCtlException& e) {
      std::string reason = e.what();
      // The reason names the copy; the user knows the snapshot.
      for (std::size_t at = reason.find(temp); at != std::string::npos; at = reason.find(temp))
        reason.replace(at, temp.size(), file);
      throw HostCtlException("the snapshot \"" + name + "\" cannot be restored: " + reason);
    }
    // The host is written in place, in one transaction of its own file:
    // processes that have it open see the restored host at their next
    // transaction, and a kill leaves a journal that rolls the copy back.
    Connection host(hostPath, SQLITE_OPEN_READWRITE);
    int64_t id = 0;
    if (host.ApplicationId(id) && id != kApplicationId)
      throw HostCtlException("The file " + hostPath + " is not a host state database");
    host.Exec("PRAGMA synchronous=FULL");
    Connection from(temp, SQLITE_OPEN_READONLY);
    Copy(from, host);
  } catch (...) {
    Discard(temp);
    throw;
  }
  Discard(temp);
}

std::vector<std::string> ListSnapshots(const std::string& hostPath) {
  CheckHostExists(hostPath);
  std::vector<std::string> names;
  const std::string dir = SnapshotDirectory(hostPath);
  DIR* stream = ::opendir(dir.c_str());
  if (!stream) {
    if (errno == ENOENT)
      return names;
    throw HostCtlException("Cannot read " + dir + ": " + std::strerror(errno));
  }
  const std::string suffix = kSuffix;
  while (const dirent* entry = ::readdir(stream)) {
    std::string file = entry->d_name;
    if (file.size() <= suffix.size() ||
        file.compare(file.size() - suffix.size(), suffix.size(), suffix) != 0)
      continue;
    std::string name = file.substr(0, file.size() - suffix.size());
    if (SnapshotNameProblem(name).empty())
      names.push_back(std::move(name));
  }
  ::closedir(stream);
  std::sort(names.begin(), names.end());
  return names;
}

void DeleteSnapshot(const std::string& hostPath, const std::string& name) {
  CheckName(name);
  const std::string file = SnapshotFile(hostPath, name);
  if (::unlink(file.c_str()) != 0) {
    if (errno == ENOENT)
      throw HostCtlException("there is no snapshot \"" + name + "\" of the host " + hostPath);
    throw HostCtlException("Cannot delete " + file + ": " + std::strerror(errno));
  }
  SyncDirectory(SnapshotDirectory(hostPath));
}

} // namespace OstraHost
