//===- Files.cpp - Files that ostrahost reads and writes whole -------------===//
#include "Files.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace OstraHost {

namespace {

/// The refusal of input beyond the import limit.
std::string TooLarge(const std::string& file, int64_t limit) {
  return (file == "-" ? std::string("the standard input") : file) +
         " holds more than the import limit of " + std::to_string(limit) +
         " bytes (raise it with --max-size)";
}

} // namespace

// On success out is a stream at its first byte, which the caller must fclose. On failure out is
// left unchanged. "-" reads descriptor 0, which this function never closes.
std::string OpenLimited(const std::string& file, int64_t limit, std::FILE*& out) {
  int fd = file == "-" ? 0 : ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return "cannot read " + file + ": " + std::strerror(errno);
  struct stat st {};
  // A regular file other than the standard input is judged by its size before any read and handed
  // over as is, with the stream then owning fd. Anything else, such as a pipe, the standard input
  // or a failed fstat, is copied into a temporary file.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && fd != 0) {
    if (st.st_size > limit) {
      ::close(fd);
      return TooLarge(file, limit);
    }
    out = ::fdopen(fd, "r");
    return out ? "" : "cannot read " + file + ": " + std::strerror(errno);
  }
  // The copy enforces the limit on input of unknown size, and the caller's fclose then closes the
  // copy rather than the standard input.
  std::FILE* copy = std::tmpfile();
  if (!copy) {
    if (fd != 0)
      ::close(fd);
    return std::string("cannot make a temporary file: ") + std::strerror(errno);
  }
  std::string problem;
  int64_t total = 0;
  char buffer[1 << 16];
  for (;;) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0) {
      problem = "cannot read " + file + ": " + std::strerror(errno);
      break;
    }
    if (got == 0)
      break;
    total += got;
    // Reading stops at the first chunk that passes the limit, so at most the limit plus one 64 KiB
    // buffer is read.
    if (total > limit) {
      problem = TooLarge(file, limit);
      break;
    }
    if (std::fwrite(buffer, 1, static_cast<std::size_t>(got), copy) !=
        static_cast<std::size_t>(got)) {
      problem = std::string("cannot write a temporary file: ") + std::strerror(errno);
      break;
    }
  }
  if (fd != 0)
    ::close(fd);
  if (!problem.empty()) {
    std::fclose(copy);
    return problem;
  }
  // The copy is rewound so the caller reads it from its first byte.
  std::rewind(copy);
  out = copy;
  return "";
}

void SyncDirectory(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  // "a.json" gives ".", "/a.json" gives "/" and "d/a.json" gives "d".
  std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Failures are ignored, because by now the file itself is written and renamed.
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

std::string WriteFileWhole(const std::string& path, const std::string& text) {
  // The temporary lies in the same directory as path, so rename replaces path in one step and a
  // reader sees either the old file or the whole new one. The pid keeps writers in different
  // processes apart.
  const std::string temp = path + ".new." + std::to_string(::getpid());
  // The description may hold IPsec keys.
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0)
    return "cannot write " + path + ": " + std::strerror(errno);
  std::size_t done = 0;
  // Loops over short writes and retries after EINTR.
  while (done < text.size()) {
    ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
    if (wrote < 0 && errno == EINTR)
      continue;
    if (wrote <= 0)
      break;
    done += static_cast<std::size_t>(wrote);
  }
  int error = done == text.size() ? 0 : errno;
  // fsync comes before rename so that the new name never points at contents not yet on disk.
  if (error == 0 && ::fsync(fd) != 0)
    error = errno;
  ::close(fd);
  if (error == 0 && ::rename(temp.c_str(), path.c_str()) != 0)
    error = errno;
  // On any failure the temporary is removed and path keeps its earlier contents.
  if (error != 0) {
    ::unlink(temp.c_str());
    return "cannot write " + path + ": " + std::strerror(error);
  }
  // Syncing the directory makes the rename itself durable.
  SyncDirectory(path);
  return "";
}

} // namespace OstraHost
