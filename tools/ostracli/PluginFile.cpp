//===- PluginFile.cpp - What a plug-in file says without loading it -------===//
#include "PluginFile.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace Ostra {

namespace {

/// A file open for reading, closed with the object.
class ReadOnlyFile {
public:
  explicit ReadOnlyFile(const std::string& path)
      : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~ReadOnlyFile() {
    if (fd_ >= 0)
      ::close(fd_);
  }
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

  /// The file's size; none when it is not open or not a regular file.
  std::optional<std::uint64_t> Size() const {
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode))
      return std::nullopt;
    return static_cast<std::uint64_t>(st.st_size);
  }

  /// Reads exactly \p size bytes at \p offset into \p out.
  bool Read(std::uint64_t offset, std::size_t size, void* out) const {
    auto* bytes = static_cast<char*>(out);
    while (size > 0) {
      ssize_t got = ::pread(fd_, bytes, size, static_cast<off_t>(offset));
      if (got < 0 && errno == EINTR)
        continue;
      if (got <= 0)
        return false;
      bytes += got;
      size -= static_cast<std::size_t>(got);
      offset += static_cast<std::uint64_t>(got);
    }
    return true;
  }

private:
  int fd_; ///< The open file, or -1.
};

/// Whether [offset, offset + size) lies within a file of \p fileSize bytes.
bool Within(std::uint64_t offset, std::uint64_t size, std::uint64_t fileSize) {
  return offset <= fileSize && size <= fileSize - offset;
}

} // namespace

std::optional<std::string> ReadSectionText(const std::string& path, const char* section) {
  ReadOnlyFile file(path);
  const std::optional<std::uint64_t> fileSize = file.Size();
  Elf64_Ehdr header{};
  if (!fileSize || !Within(0, sizeof header, *fileSize) || !file.Read(0, sizeof header, &header))
    return std::nullopt;
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
      header.e_ident[EI_DATA] != ELFDATA2LSB || header.e_shentsize != sizeof(Elf64_Shdr) ||
      header.e_shnum == 0 || header.e_shstrndx >= header.e_shnum)
    return std::nullopt;
  const std::uint64_t tableSize = std::uint64_t{header.e_shnum} * sizeof(Elf64_Shdr);
  if (!Within(header.e_shoff, tableSize, *fileSize))
    return std::nullopt;
  std::vector<Elf64_Shdr> sections(header.e_shnum);
  if (!file.Read(header.e_shoff, tableSize, sections.data()))
    return std::nullopt;

  // The section names, a table of NUL-ended strings; a name is compared with
  // the bytes that follow its offset, never past the table's end.
  const Elf64_Shdr& names = sections[header.e_shstrndx];
  if (names.sh_type != SHT_STRTAB || !Within(names.sh_offset, names.sh_size, *fileSize) ||
      names.sh_size > (std::uint64_t{1} << 24))
    return std::nullopt;
  std::string nameTable(names.sh_size, '\0');
  if (!file.Read(names.sh_offset, nameTable.size(), nameTable.data()))
    return std::nullopt;
  const std::size_t wantedSize = std::strlen(section) + 1; // with its NUL
  for (const Elf64_Shdr& entry : sections) {
    if (entry.sh_name >= nameTable.size() || nameTable.size() - entry.sh_name < wantedSize ||
        std::memcmp(nameTable.data() + entry.sh_name, section, wantedSize) != 0)
      continue;
    // A version is a line of text: a section larger than a page is not one.
    if (entry.sh_type != SHT_PROGBITS || entry.sh_size == 0 || entry.sh_size > 4096 ||
        !Within(entry.sh_offset, entry.sh_size, *fileSize))
      return std::nullopt;
    std::string text(entry.sh_size, '\0');
    if (!file.Read(entry.sh_offset, text.size(), text.data()))
      return std::nullopt;
    const std::size_t end = text.find('\0');
    if (end == std::string::npos)
      return std::nullopt;
    text.resize(end);
    return text;
  }
  return std::nullopt;
}

} // namespace Ostra
