//===- PluginFileTest.cpp - Plug-in versions read from the file -----------===//
//
// ostracli --version reads each plug-in's version from a section of the
// file instead of loading it. The file is input like any other: these tests
// feed the reader the real plug-in, a program without the section, and
// copies of the plug-in damaged where a reader that trusts the file would
// read past its end or loop on a name that never ends.
//
//===----------------------------------------------------------------------===//
#include "PluginFile.h"
#include "Host.h"

#include <gtest/gtest.h>

#include <elf.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

extern "C" const char* AutoCli_PluginVersion();

namespace {

namespace fs = std::filesystem;
using Ostra::ReadSectionText;

std::vector<char> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

/// A scratch directory, removed with its files at the end of the test.
class PluginFileTest : public ::testing::Test {
protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("plugin-file-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    plugin_ = ReadFile(NETWORK_PLUGIN_FILE);
    ASSERT_GT(plugin_.size(), sizeof(Elf64_Ehdr));
  }
  void TearDown() override { fs::remove_all(dir_); }

  /// Writes \p bytes to a file of the scratch directory; returns its path.
  std::string Write(const std::string& name, const std::vector<char>& bytes) {
    std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<long>(bytes.size()));
    return path;
  }

  /// A copy of the plug-in with its header changed by \p edit.
  std::string WithHeader(const std::string& name, void (*edit)(Elf64_Ehdr&)) {
    std::vector<char> bytes = plugin_;
    edit(*reinterpret_cast<Elf64_Ehdr*>(bytes.data()));
    return Write(name, bytes);
  }

  /// The section header of \p bytes named \p name.
  static Elf64_Shdr* Section(std::vector<char>& bytes, const char* name) {
    auto& header = *reinterpret_cast<Elf64_Ehdr*>(bytes.data());
    auto* sections = reinterpret_cast<Elf64_Shdr*>(bytes.data() + header.e_shoff);
    const char* names = bytes.data() + sections[header.e_shstrndx].sh_offset;
    for (int i = 0; i < header.e_shnum; ++i)
      if (std::string(names + sections[i].sh_name) == name)
        return &sections[i];
    return nullptr;
  }

  fs::path dir_;             ///< The scratch directory.
  std::vector<char> plugin_; ///< The bytes of the built plug-in.
};

TEST_F(PluginFileTest, TheFileSaysWhatTheLoadedPluginSays) {
  std::optional<std::string> version = ReadSectionText(NETWORK_PLUGIN_FILE, Ostra::kVersionSection);
  ASSERT_TRUE(version.has_value());
  EXPECT_EQ(*version, AutoCli_PluginVersion());
  // Not any section: a file without it has no version to read.
  EXPECT_FALSE(ReadSectionText("/bin/sh", Ostra::kVersionSection).has_value());
  EXPECT_FALSE(ReadSectionText(NETWORK_PLUGIN_FILE, ".ostracli.versio").has_value());
  EXPECT_FALSE(ReadSectionText(NETWORK_PLUGIN_FILE, ".ostracli.version.x").has_value());
}

TEST_F(PluginFileTest, FilesThatAreNoPluginHaveNoVersion) {
  EXPECT_FALSE(ReadSectionText((dir_ / "missing.so").string(), Ostra::kVersionSection));
  EXPECT_FALSE(ReadSectionText(dir_.string(), Ostra::kVersionSection)); // a directory
  EXPECT_FALSE(ReadSectionText(Write("empty.so", {}), Ostra::kVersionSection));
  EXPECT_FALSE(
      ReadSectionText(Write("text.so", std::vector<char>(4096, 'x')), Ostra::kVersionSection));
  std::vector<char> cut(plugin_.begin(), plugin_.begin() + sizeof(Elf64_Ehdr) - 1);
  EXPECT_FALSE(ReadSectionText(Write("cut.so", cut), Ostra::kVersionSection));
  // Cut before the section table, which ends the file.
  cut.assign(plugin_.begin(), plugin_.end() - 1);
  EXPECT_FALSE(ReadSectionText(Write("cut2.so", cut), Ostra::kVersionSection));
}

TEST_F(PluginFileTest, DamagedHeadersAreRefusedNotFollowed) {
  const std::vector<std::pair<const char*, void (*)(Elf64_Ehdr&)>> damage = {
      {"table-past-end.so", [](Elf64_Ehdr& h) { h.e_shoff = ~Elf64_Off{0} - 8; }},
      {"too-many.so", [](Elf64_Ehdr& h) { h.e_shnum = 0xffff; }},
      {"names-beyond.so", [](Elf64_Ehdr& h) { h.e_shstrndx = h.e_shnum; }},
      {"entry-size.so", [](Elf64_Ehdr& h) { h.e_shentsize = sizeof(Elf64_Shdr) / 2; }},
      {"32-bit.so", [](Elf64_Ehdr& h) { h.e_ident[EI_CLASS] = ELFCLASS32; }},
      {"big-endian.so", [](Elf64_Ehdr& h) { h.e_ident[EI_DATA] = ELFDATA2MSB; }},
  };
  for (const auto& [name, edit] : damage)
    EXPECT_FALSE(ReadSectionText(WithHeader(name, edit), Ostra::kVersionSection)) << name;
}

TEST_F(PluginFileTest, DamagedSectionsAreRefusedNotFollowed) {
  auto damaged = [&](const char* name, void (*edit)(std::vector<char>&, Elf64_Shdr&)) {
    std::vector<char> bytes = plugin_;
    Elf64_Shdr* section = Section(bytes, Ostra::kVersionSection);
    EXPECT_NE(section, nullptr);
    if (section)
      edit(bytes, *section);
    return ReadSectionText(Write(name, bytes), Ostra::kVersionSection);
  };
  // The version's bytes past the end of the file, or a size that wraps.
  EXPECT_FALSE(damaged("offset.so",
                       [](std::vector<char>& b, Elf64_Shdr& s) { s.sh_offset = b.size() - 2; }));
  EXPECT_FALSE(
      damaged("wrap.so", [](std::vector<char>&, Elf64_Shdr& s) { s.sh_size = ~Elf64_Xword{0}; }));
  // A text without its NUL is no text: nothing of what follows it is read.
  EXPECT_FALSE(damaged("no-nul.so", [](std::vector<char>& b, Elf64_Shdr& s) {
    for (Elf64_Xword i = 0; i < s.sh_size; ++i)
      b[s.sh_offset + i] = 'v';
  }));
  // A name offset beyond the table of names.
  EXPECT_FALSE(
      damaged("name.so", [](std::vector<char>&, Elf64_Shdr& s) { s.sh_name = 0x7fffffff; }));
  // Unchanged, the same copy reads back.
  EXPECT_EQ(damaged("intact.so", [](std::vector<char>&, Elf64_Shdr&) {}),
            std::optional<std::string>(AutoCli_PluginVersion()));
}

TEST_F(PluginFileTest, VersionsOnlyLoadsNoTree) {
  Write("network.so", plugin_);
  std::unique_ptr<Ostra::CommandTree> tree =
      Ostra::CommandTree::Load(dir_.string(), Ostra::CommandTree::Need::Versions);
  ASSERT_EQ(tree->Plugins().size(), 1u);
  EXPECT_EQ(tree->Plugins()[0].version, AutoCli_PluginVersion());
  EXPECT_EQ(tree->Plugins()[0].path, (dir_ / "network.so").string());
  EXPECT_TRUE(tree->Root()->GetNamespaceNodeNames().empty());
  // A file that carries no version is loaded to ask it, and one that cannot
  // be loaded is refused as when the tree is built.
  Write("broken.so", {});
  try {
    Ostra::CommandTree::Load(dir_.string(), Ostra::CommandTree::Need::Versions);
    ADD_FAILURE() << "a plug-in that cannot be loaded was accepted";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()),
              "cannot load the plug-in " + (dir_ / "broken.so").string() + ": file too short");
  }
}

} // namespace
