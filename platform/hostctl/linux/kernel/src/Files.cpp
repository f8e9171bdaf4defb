//===- Files.cpp - resolv.conf, hosts and atomic rewrites -----------------===//
#include "LinuxNet/Files.h"
#include "LinuxNet/Error.h"
#include "LinuxNet/Ip.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace LinuxNet {

namespace {

// Splits on '\n' alone. A final newline adds no empty line, so "a\nb" and "a\nb\n" both give {"a",
// "b"}, "" gives no lines, and "\n\n" gives two empty ones.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos)
      end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Ends every line with '\n'. A non-empty text that comes back through Text() therefore always ends
// in a newline, even when the file it was parsed from did not.
std::string JoinLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines)
    text += line + "\n";
  return text;
}

/// Blank-separated words of \p line up to a comment.
std::vector<std::string> Words(const std::string& line, bool hashComments = true) {
  std::vector<std::string> words;
  std::string word;
  for (char c : line) {
    // With hashComments false, '#' stays part of a word, the way the resolver reads a nameserver
    // line. '\r' counts as a blank, so lines ending in CRLF split like the others.
    if ((c == '#' && hashComments))
      break;
    if (c == ' ' || c == '\t' || c == '\r') {
      if (!word.empty())
        words.push_back(std::move(word));
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty())
    words.push_back(std::move(word));
  return words;
}

/// An address in canonical form when it parses (a scope suffix is kept).
std::string Canonical(const std::string& address) {
  // A parsed address is written in IpAddress's canonical form and keeps its '%' suffix. Text that
  // does not parse comes back unchanged and so compares as plain text.
  const auto percent = address.find('%');
  auto parsed = IpAddress::TryParse(address.substr(0, percent));
  if (!parsed)
    return address;
  return parsed->ToString() + (percent == std::string::npos ? "" : address.substr(percent));
}

} // namespace

bool SameAddress(const std::string& a, const std::string& b) {
  return Canonical(a) == Canonical(b);
}

namespace {

bool IsAddress(const std::string& address) {
  const auto percent = address.find('%');
  if (percent != std::string::npos && address.find(':') == std::string::npos)
    return false;
  return IpAddress::TryParse(address.substr(0, percent)).has_value();
}

/// Whether the C library's resolver and hosts lookup take \p text as an
/// address: IPv4 in any form inet_aton reads, IPv6 as inet_pton reads it
/// (with a scope suffix where \p scoped).
bool IsLibcAddress(const std::string& text, bool scoped) {
  // inet_aton also accepts short IPv4 forms such as "127.1", which the lookup in the C library
  // reads as addresses too.
  if (text.empty())
    return false;
  in_addr v4{};
  if (inet_aton(text.c_str(), &v4) != 0)
    return true;
  // A scope suffix is cut off only when scoped, so a hosts address carrying '%' is not read as
  // IPv6.
  const auto percent = scoped ? text.find('%') : std::string::npos;
  in6_addr v6{};
  return inet_pton(AF_INET6, text.substr(0, percent).c_str(), &v6) == 1;
}

/// The keyword of a line as the resolver reads it: at the start of the line
/// and followed by a blank ("  nameserver x" is ignored); "" otherwise.
std::string ResolverKeyword(const std::string& line) {
  for (const char* keyword : {"nameserver", "search", "domain"}) {
    const std::size_t length = std::strlen(keyword);
    if (line.compare(0, length, keyword) == 0 && line.size() > length &&
        (line[length] == ' ' || line[length] == '\t'))
      return keyword;
  }
  return {};
}

/// The server a nameserver line gives the resolver; "" when it gives none
/// (an indented or malformed line, which the resolver skips).
std::string ResolverServer(const std::string& line) {
  if (ResolverKeyword(line) != "nameserver")
    return {};
  // Only the first word after the keyword counts; words after it are ignored, as the resolver
  // ignores them.
  auto words = Words(line.substr(std::strlen("nameserver")), false);
  return !words.empty() && IsLibcAddress(words[0], true) ? words[0] : std::string();
}

// The message reads like "cannot read /etc/hosts: " followed by strerror's text.
[[noreturn]] void FileError(int err, const std::string& what, const std::string& path) {
  throw Error(err, what + " " + path + ": " + strerror(err));
}

// Creates parents first, recursing up to a directory that exists or to "" (the parent of "/etc").
// EEXIST from mkdir is accepted, since another process may create the same directory between the
// stat and the mkdir.
void MakeDirectories(const std::string& dir) {
  struct stat st {};
  if (dir.empty() || stat(dir.c_str(), &st) == 0)
    return;
  MakeDirectories(dir.substr(0, dir.find_last_of('/')));
  if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST)
    FileError(errno, "cannot create", dir);
}

/// The file a write replaces: a symbolic link's target.
std::string Target(const std::string& path) {
  // realpath resolves symbolic links, so a write replaces the file a link points to rather than
  // the link. When realpath fails, for example because the file does not exist yet, the path is
  // used as given.
  char* real = realpath(path.c_str(), nullptr);
  if (!real)
    return path;
  std::string target = real;
  free(real);
  return target;
}

// "/etc/hosts" gives "/etc", "/x" gives "/", and "hosts" gives ".".
std::string DirOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
  // With no '/', npos + 1 is 0 and the whole path is the base.
  return path.substr(path.find_last_of('/') + 1);
}

/// Temporary files of a rewrite are named ".BASE.tmp-XXXXXX".
std::string TempPrefix(const std::string& base) {
  return "." + base + ".tmp-";
}

} // namespace

// --- resolv.conf -----------------------------------------------------------

ResolvConf ResolvConf::Parse(const std::string& text) {
  // Every line is kept verbatim, so edits leave comments and options this class does not know in
  // place.
  ResolvConf conf;
  conf.lines_ = SplitLines(text);
  return conf;
}

ResolvConf ResolvConf::Load(const std::string& path) {
  return Parse(ReadTextFile(path));
}

// At most kMaxNameservers are returned; later nameserver lines are ignored, as the resolver
// ignores them.
std::vector<std::string> ResolvConf::Nameservers() const {
  std::vector<std::string> servers;
  for (const std::string& line : lines_)
    if (std::string server = ResolverServer(line);
        !server.empty() && servers.size() < kMaxNameservers)
      servers.push_back(server);
  return servers;
}

// A later search or domain line replaces what an earlier one gave, so the last one wins. A domain
// line keeps only its first word. ResolverKeyword guarantees the keyword is word 0, so begin() + 1
// is valid; "search " alone gives no domains.
std::vector<std::string> ResolvConf::SearchDomains() const {
  std::vector<std::string> domains;
  for (const std::string& line : lines_) {
    const std::string key = ResolverKeyword(line);
    if (key == "search" || key == "domain") {
      auto words = Words(line);
      domains.assign(words.begin() + 1, words.end());
      if (key == "domain" && domains.size() > 1)
        domains.resize(1);
    }
  }
  return domains;
}

// Duplicates are found by canonical form, so "::1" and "0::1" count as the same server. The new
// line goes right after the last effective nameserver line, or at the end when there is none.
// Adding is refused once kMaxNameservers are listed, because the resolver would never use a
// further one.
void ResolvConf::AddNameserver(const std::string& address) {
  if (!IsAddress(address))
    throw Error(EINVAL, "'" + address + "' is not an IPv4 or IPv6 address");
  std::size_t last = lines_.size();
  std::vector<std::string> used;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    const std::string server = ResolverServer(lines_[i]);
    if (server.empty())
      continue;
    if (Canonical(server) == Canonical(address))
      throw Error(EEXIST, "the DNS server " + address + " is already listed");
    used.push_back(server);
    last = i + 1;
  }
  if (used.size() >= kMaxNameservers) {
    std::string list;
    for (std::size_t i = 0; i < kMaxNameservers; ++i)
      list += (i ? ", " : "") + used[i];
    throw Error(ENOSPC, "the resolver uses the first " + std::to_string(kMaxNameservers) +
                            " DNS servers only, and " + list + " are listed; remove one first");
  }
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(last), "nameserver " + address);
}

// Removes every nameserver line for that server, duplicates included; ENOENT only when there was
// none.
void ResolvConf::RemoveNameserver(const std::string& address) {
  const std::size_t before = lines_.size();
  std::erase_if(lines_, [&](const std::string& line) {
    const std::string server = ResolverServer(line);
    return !server.empty() && Canonical(server) == Canonical(address);
  });
  if (lines_.size() == before)
    throw Error(ENOENT, "the DNS server " + address + " is not listed");
}

void ResolvConf::RemoveAllNameservers() {
  std::erase_if(lines_, [](const std::string& line) { return !ResolverServer(line).empty(); });
}

// Duplicates are compared without regard to case. The new list is written through
// SetSearchDomains, which rewrites the line in effect.
void ResolvConf::AddSearchDomain(const std::string& domain) {
  if (!IsValidHostName(domain))
    throw Error(EINVAL, "'" + domain + "' is not a valid domain name");
  auto domains = SearchDomains();
  for (const std::string& d : domains)
    if (strcasecmp(d.c_str(), domain.c_str()) == 0)
      throw Error(EEXIST, "the search domain " + domain + " is already listed");
  domains.push_back(domain);
  SetSearchDomains(domains);
}

void ResolvConf::RemoveSearchDomain(const std::string& domain) {
  auto domains = SearchDomains();
  const std::size_t before = domains.size();
  std::erase_if(domains,
                [&](const std::string& d) { return strcasecmp(d.c_str(), domain.c_str()) == 0; });
  if (domains.size() == before)
    throw Error(ENOENT, "the search domain " + domain + " is not listed");
  SetSearchDomains(domains);
}

// Every domain is validated before any line changes. For example, "domain a", "x", "search b" set
// to {c} gives "x", "search c": the last keyword line is replaced in place and the other one is
// dropped. An empty list removes every search and domain line. With no such line, a new one is
// appended.
void ResolvConf::SetSearchDomains(const std::vector<std::string>& domains) {
  for (const std::string& d : domains)
    if (!IsValidHostName(d))
      throw Error(EINVAL, "'" + d + "' is not a valid domain name");
  std::string line = "search";
  for (const std::string& d : domains)
    line += " " + d;
  // The last search or domain line is the one in effect: it becomes the new
  // one, and the others go.
  std::ptrdiff_t last = -1;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    const std::string key = ResolverKeyword(lines_[i]);
    if (key == "search" || key == "domain")
      last = static_cast<std::ptrdiff_t>(i);
  }
  std::vector<std::string> kept;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    const std::string key = ResolverKeyword(lines_[i]);
    if (static_cast<std::ptrdiff_t>(i) == last) {
      if (!domains.empty())
        kept.push_back(line);
    } else if (key != "search" && key != "domain") {
      kept.push_back(lines_[i]);
    }
  }
  if (last < 0 && !domains.empty())
    kept.push_back(line);
  lines_ = std::move(kept);
}

std::string ResolvConf::Text() const {
  return JoinLines(lines_);
}

// --- hosts -------------------------------------------------------------------

bool IsValidHostName(const std::string& name) {
  // Accepts names of at most 253 characters, with labels of 1 to 63 characters that neither start
  // nor end with '-'; '_' is allowed. "a..b" and ".a" are refused at the empty label, while "a."
  // passes, since a trailing dot ends no label.
  if (name.empty() || name.size() > 253)
    return false;
  std::size_t label = 0;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (c == '.') {
      if (label == 0 || name[i - 1] == '-')
        return false;
      label = 0;
      continue;
    }
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    (c == '-' && label > 0) || c == '_';
    if (!ok || ++label > 63)
      return false;
  }
  return name.back() != '-';
}

HostsFile HostsFile::Parse(const std::string& text) {
  HostsFile hosts;
  hosts.lines_ = SplitLines(text);
  return hosts;
}

HostsFile HostsFile::Load(const std::string& path) {
  return Parse(ReadTextFile(path));
}

// Only lines with an address and at least one name become entries. The address is kept as written.
// The comment is the text after the first '#', trimmed of blanks and a final '\r'.
std::vector<HostsEntry> HostsFile::Entries() const {
  std::vector<HostsEntry> entries;
  for (const std::string& line : lines_) {
    auto words = Words(line);
    // The lookup skips a line whose first word is no address.
    if (words.size() < 2 || !IsLibcAddress(words[0], false))
      continue;
    HostsEntry e;
    e.address = words[0];
    e.names.assign(words.begin() + 1, words.end());
    const auto hash = line.find('#');
    if (hash != std::string::npos) {
      std::string comment = line.substr(hash + 1);
      const auto first = comment.find_first_not_of(" \t");
      const auto last = comment.find_last_not_of(" \t\r");
      e.comment = first == std::string::npos ? "" : comment.substr(first, last - first + 1);
    }
    entries.push_back(std::move(e));
  }
  return entries;
}

// Everything is validated before the file changes. A comment holding a line break is refused
// because it would become a line of its own. An entry is a duplicate when its canonical address
// and its first name both match. The new line has the form "ADDRESS<TAB>name1 name2 # comment".
void HostsFile::Add(const std::string& address, const std::vector<std::string>& names,
                    const std::string& comment) {
  if (!IsAddress(address))
    throw Error(EINVAL, "'" + address + "' is not an IPv4 or IPv6 address");
  if (names.empty())
    throw Error(EINVAL, "a hosts entry needs a host name");
  for (const std::string& name : names)
    if (!IsValidHostName(name))
      throw Error(EINVAL, "'" + name + "' is not a valid host name");
  if (comment.find_first_of("\r\n") != std::string::npos)
    throw Error(EINVAL, "a hosts entry's comment must be one line");
  for (const HostsEntry& e : Entries())
    if (Canonical(e.address) == Canonical(address) && e.names[0] == names[0])
      throw Error(EEXIST, "the hosts entry " + address + " " + names[0] + " already exists");
  std::string line = address;
  line += "\t";
  for (std::size_t i = 0; i < names.size(); ++i)
    line += (i ? " " : "") + names[i];
  if (!comment.empty())
    line += " # " + comment;
  lines_.push_back(line);
}

// Matches the address by canonical form and the first name exactly, and removes every matching
// line.
void HostsFile::Remove(const std::string& address, const std::string& name) {
  const std::size_t before = lines_.size();
  std::erase_if(lines_, [&](const std::string& line) {
    auto words = Words(line);
    return words.size() >= 2 && IsLibcAddress(words[0], false) &&
           Canonical(words[0]) == Canonical(address) && words[1] == name;
  });
  if (lines_.size() == before)
    throw Error(ENOENT, "there is no hosts entry " + address + " " + name);
}

std::string HostsFile::Text() const {
  return JoinLines(lines_);
}

// --- files -------------------------------------------------------------------

std::string ReadTextFile(const std::string& path) {
  // A missing file reads as "", so callers treat an absent file as an empty one.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT)
      return {};
    FileError(errno, "cannot read", path);
  }
  // Read in place, into room for the whole file and one more byte (which
  // sees the end, or a file that grew meanwhile): a state file of many
  // thousand lines is read once, not copied from buffer to buffer.
  struct stat st {};
  std::size_t size =
      fstat(fd, &st) == 0 && st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 0;
  std::string text(size + 1, '\0');
  std::size_t done = 0;
  for (;;) {
    // A full buffer grows by 64 KiB. With the extra byte, a file that did not grow fills the
    // buffer only to the stat size, so the last read returns 0 without a resize.
    if (done == text.size())
      text.resize(text.size() + 65536);
    ssize_t n = read(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      const int err = errno;
      // The descriptor is closed before the throw, since no later step would close it.
      close(fd);
      FileError(err, "cannot read", path);
    }
    if (n == 0)
      break;
    done += static_cast<std::size_t>(n);
  }
  text.resize(done);
  close(fd);
  return text;
}

// The temporary file is made in the target's own directory, so the rename stays on one filesystem
// and readers see either the old or the new file whole. On any failure the temporary file is
// removed and the target is left untouched.
void WriteFileAtomically(const std::string& path, const std::string& content) {
  const std::string target = Target(path);
  const std::string dir = DirOf(target);
  MakeDirectories(dir);
  struct stat old {};
  const bool exists = stat(target.c_str(), &old) == 0;
  std::string temp = dir + "/" + TempPrefix(BaseOf(target)) + "XXXXXX";
  int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0)
    FileError(errno, "cannot write", target);
  auto fail = [&](int err) {
    close(fd);
    unlink(temp.c_str());
    FileError(err, "cannot write", target);
  };
  // Keeps the old file's permission bits, setuid and sticky included; a new file gets 0644.
  if (fchmod(fd, exists ? old.st_mode & 07777 : 0644) != 0)
    fail(errno);
  // The owner is copied only when running as root, since fchown to another owner fails otherwise.
  if (exists && geteuid() == 0 && fchown(fd, old.st_uid, old.st_gid) != 0)
    fail(errno);
  for (std::size_t done = 0; done < content.size();) {
    ssize_t n = write(fd, content.data() + done, content.size() - done);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      fail(errno);
    }
    done += static_cast<std::size_t>(n);
  }
  // The data reaches the disk before the rename, so the name never points to a file whose contents
  // were lost in a crash.
  if (fsync(fd) != 0)
    fail(errno);
  if (close(fd) != 0) {
    const int err = errno;
    unlink(temp.c_str());
    FileError(err, "cannot write", target);
  }
  if (rename(temp.c_str(), target.c_str()) != 0) {
    const int err = errno;
    unlink(temp.c_str());
    FileError(err, "cannot write", target);
  }
  // The rename is durable once the directory is.
  int dirFd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    fsync(dirFd);
    close(dirFd);
  }
}

// Every editor of a file in the same directory serialises on an exclusive flock of that directory.
// Unlock closes the descriptor, and so releases the lock, on every way out, a throw included.
// Under the lock, the file is read, passed to the edit, and then replaced or appended to.
void EditTextFile(const std::string& path,
                  const std::function<FileEdit(const std::string&)>& edit) {
  const std::string target = Target(path);
  const std::string dir = DirOf(target);
  MakeDirectories(dir);
  int dirFd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0)
    FileError(errno, "cannot open", dir);
  struct Unlock {
    int fd;
    ~Unlock() { close(fd); }
  } unlock{dirFd};
  while (flock(dirFd, LOCK_EX) != 0)
    if (errno != EINTR)
      FileError(errno, "cannot lock", dir);
  // A writer that died between creating its temporary file and renaming it
  // left the file behind; no writer holds one while we hold the lock.
  if (DIR* d = fdopendir(dup(dirFd))) {
    const std::string prefix = TempPrefix(BaseOf(target));
    std::vector<std::string> stale;
    while (dirent* entry = readdir(d))
      if (strncmp(entry->d_name, prefix.c_str(), prefix.size()) == 0)
        stale.push_back(entry->d_name);
    closedir(d);
    for (const std::string& name : stale)
      unlinkat(dirFd, name.c_str(), 0);
  }
  const std::string before = ReadTextFile(target);
  const FileEdit change = edit(before);
  // A replacement is written only when the text differs, so an edit that changes nothing never
  // touches the file.
  if (change.kind == FileEdit::Replace) {
    if (change.text != before)
      WriteFileAtomically(target, change.text);
    return;
  }
  // An empty append, or any other kind of edit, leaves the file as it is.
  if (change.kind != FileEdit::Append || change.text.empty())
    return;
  // An empty or missing file is written whole, through the atomic rewrite.
  if (before.empty()) {
    WriteFileAtomically(target, change.text);
    return;
  }
  // A writer that died while appending left a last line without its
  // newline, which readers ignore: it is cut off, and the new lines follow
  // the last whole one. A failed append is cut off the same way, so the
  // file ends as it was.
  const std::size_t whole = before.back() == '\n' ? before.size() : before.rfind('\n') + 1;
  // No O_APPEND: pwrite places each write at an explicit offset after the last whole line, which
  // is correct even after the truncation.
  int fd = open(target.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0)
    FileError(errno, "cannot write", target);
  // Cuts the file back to its whole lines, so a failed append leaves it as it was, less any
  // partial line it already had.
  auto fail = [&](int err) {
    if (ftruncate(fd, static_cast<off_t>(whole)) == 0)
      fdatasync(fd);
    close(fd);
    FileError(err, "cannot write", target);
  };
  if (whole != before.size() && ftruncate(fd, static_cast<off_t>(whole)) != 0)
    fail(errno);
  for (std::size_t done = 0; done < change.text.size();) {
    ssize_t n = pwrite(fd, change.text.data() + done, change.text.size() - done,
                       static_cast<off_t>(whole + done));
    if (n < 0) {
      if (errno == EINTR)
        continue;
      fail(errno);
    }
    done += static_cast<std::size_t>(n);
  }
  // The file's size changes: fdatasync writes it with the data, and no
  // directory entry changes.
  if (fdatasync(fd) != 0)
    fail(errno);
  if (close(fd) != 0)
    FileError(errno, "cannot write", target);
}

// Always a replacement; EditTextFile skips the write when the text comes back unchanged.
void UpdateTextFile(const std::string& path,
                    const std::function<std::string(const std::string&)>& edit) {
  EditTextFile(path, [&](const std::string& text) {
    return FileEdit{FileEdit::Replace, edit(text)};
  });
}

void UpdateResolvConf(const std::string& path, const std::function<void(ResolvConf&)>& edit) {
  UpdateTextFile(path, [&](const std::string& text) {
    // The comparison is against the original parsed again, not the raw text, because Text() adds a
    // newline the file may lack; comparing raw text would rewrite a file only for that.
    ResolvConf conf = ResolvConf::Parse(text);
    edit(conf);
    // An edit that changed nothing leaves the file byte for byte as it was.
    return conf.Text() == ResolvConf::Parse(text).Text() ? text : conf.Text();
  });
}

void UpdateHostsFile(const std::string& path, const std::function<void(HostsFile&)>& edit) {
  UpdateTextFile(path, [&](const std::string& text) {
    // Compared in the same way as for resolv.conf, so normalisation alone never causes a rewrite.
    HostsFile hosts = HostsFile::Parse(text);
    edit(hosts);
    return hosts.Text() == HostsFile::Parse(text).Text() ? text : hosts.Text();
  });
}

} // namespace LinuxNet
