//===- FilesTest.cpp - resolv.conf, hosts and their atomic rewrites -------===//
#include "Lab.h"

#include "LinuxNet/Error.h"
#include "LinuxNet/Files.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <random>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace LinuxNet;
using namespace LinuxNetTest;

namespace {

/// A directory of its own under /tmp, removed afterwards.
class FilesTest : public ::testing::Test {
protected:
  // mkdtemp fills in the six X's in place, so the template must be a writable array, and dir_ is
  // taken from it only once the call has succeeded.
  void SetUp() override {
    char dir[] = "/tmp/linuxnet-files-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
  }
  // Everything the tests made goes with the directory, including temporary files left behind by
  // child writers that were killed.
  void TearDown() override { Shell("rm -rf " + dir_); }
  // Every entry except "." and ".." is returned, hidden names included, so a writer's leftover
  // temporary file shows up here.
  std::vector<std::string> Listing() const {
    std::vector<std::string> names;
    // A directory that cannot be opened gives an empty list, not a failure.
    if (DIR* d = opendir(dir_.c_str())) {
      while (dirent* e = readdir(d))
        if (e->d_name[0] != '.' || (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")))
          names.emplace_back(e->d_name);
      closedir(d);
    }
    // Sorting lets tests compare the result with a literal, alphabetically ordered vector.
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string dir_; ///< The test's directory.
};

// One ResolvConf is edited step by step, and Text() is checked to keep comment, options and
// sortlist lines where they stood while nameserver and search lines change.
TEST_F(FilesTest, ResolvConfEditsChangeOnlyTheLinesTheyManage) {
  ResolvConf conf = ResolvConf::Parse("# written by hand\n"
                                      "; an old comment\n"
                                      "options ndots:2 timeout:1\n"
                                      "nameserver 192.0.2.53\n"
                                      "nameserver 2001:DB8::53   # v6\n"
                                      "search old.example\n"
                                      "sortlist 10.0.0.0/255.0.0.0\n"
                                      "domain lab.example\n");
  EXPECT_EQ(conf.Nameservers(), (std::vector<std::string>{"192.0.2.53", "2001:DB8::53"}));
  // The later "domain" line overrides the earlier "search" line, so only lab.example is reported.
  EXPECT_EQ(conf.SearchDomains(), std::vector<std::string>{"lab.example"});
  conf.AddNameserver("198.51.100.53");
  // Duplicates are found by address, not by text: 2001:db8::53 clashes with the listed
  // 2001:DB8::53. The error message quotes the spelling that was passed in.
  ExpectError([&] { conf.AddNameserver("2001:db8::53"); }, EEXIST,
              "the DNS server 2001:db8::53 is already listed");
  ExpectError([&] { conf.AddNameserver("10.0.0"); }, EINVAL,
              "'10.0.0' is not an IPv4 or IPv6 address");
  conf.RemoveNameserver("192.0.2.53");
  ExpectError([&] { conf.RemoveNameserver("192.0.2.53"); }, ENOENT,
              "the DNS server 192.0.2.53 is not listed");
  conf.AddSearchDomain("corp.example");
  // Search domains compare without regard to case, so Corp.Example clashes with corp.example.
  ExpectError([&] { conf.AddSearchDomain("Corp.Example"); }, EEXIST,
              "the search domain Corp.Example is already listed");
  ExpectError([&] { conf.AddSearchDomain("bad domain"); }, EINVAL,
              "'bad domain' is not a valid domain name");
  ExpectError([&] { conf.RemoveSearchDomain("nope.example"); }, ENOENT,
              "the search domain nope.example is not listed");
  // The kept server line stays as written, with its trailing comment. The new server follows it.
  // The old search and domain lines are gone, and one search line at the end holds both domains in
  // the order they were added.
  EXPECT_EQ(conf.Text(), "# written by hand\n"
                         "; an old comment\n"
                         "options ndots:2 timeout:1\n"
                         "nameserver 2001:DB8::53   # v6\n"
                         "nameserver 198.51.100.53\n"
                         "sortlist 10.0.0.0/255.0.0.0\n"
                         "search lab.example corp.example\n");
  conf.RemoveSearchDomain("lab.example");
  conf.RemoveSearchDomain("corp.example");
  conf.RemoveAllNameservers();
  // With no servers and no domains left, no nameserver or search line is written at all.
  EXPECT_EQ(conf.Text(), "# written by hand\n"
                         "; an old comment\n"
                         "options ndots:2 timeout:1\n"
                         "sortlist 10.0.0.0/255.0.0.0\n");
  // An empty text parses to an empty config. The link-local address with a %eth0 zone counts as a
  // valid server.
  ResolvConf empty = ResolvConf::Parse("");
  empty.AddNameserver("fe80::1%eth0");
  empty.AddSearchDomain("lab.example");
  EXPECT_EQ(empty.Text(), "nameserver fe80::1%eth0\nsearch lab.example\n");
}

// A hosts file is parsed into entries. Adds and removes must leave the loopback lines and the
// comment line exactly as they were.
TEST_F(FilesTest, HostsEditsKeepEveryLineTheyDidNotWrite) {
  HostsFile hosts = HostsFile::Parse("127.0.0.1\tlocalhost\n"
                                     "::1\tlocalhost ip6-localhost ip6-loopback\n"
                                     "# lab hosts\n"
                                     "10.1.0.5   web web.lab   # the web server\n");
  // The comment-only line is not an entry, so four lines give three entries. The inline comment is
  // stored without its '#' and the spaces around it.
  const auto entries = hosts.Entries();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[1].names,
            (std::vector<std::string>{"localhost", "ip6-localhost", "ip6-loopback"}));
  EXPECT_EQ(entries[2].address, "10.1.0.5");
  EXPECT_EQ(entries[2].comment, "the web server");
  hosts.Add("2001:db8::6", {"db", "db.lab"}, "database");
  ExpectError([&] { hosts.Add("10.1.0.5", {"web"}); }, EEXIST,
              "the hosts entry 10.1.0.5 web already exists");
  ExpectError([&] { hosts.Add("10.1.0.7", {"bad_name!"}); }, EINVAL,
              "'bad_name!' is not a valid host name");
  ExpectError([&] { hosts.Add("10.1.0.7", {"ok"}, "two\nlines"); }, EINVAL,
              "a hosts entry's comment must be one line");
  ExpectError([&] { hosts.Add("10.1.0.256", {"ok"}); }, EINVAL,
              "'10.1.0.256' is not an IPv4 or IPv6 address");
  // Removing by address and one name drops the whole line, web.lab included, as the expected text
  // below shows.
  hosts.Remove("10.1.0.5", "web");
  ExpectError([&] { hosts.Remove("10.1.0.5", "web"); }, ENOENT,
              "there is no hosts entry 10.1.0.5 web");
  // Addresses match in any spelling.
  hosts.Remove("2001:DB8:0::6", "db");
  EXPECT_EQ(hosts.Text(), "127.0.0.1\tlocalhost\n"
                          "::1\tlocalhost ip6-localhost ip6-loopback\n"
                          "# lab hosts\n");
  // The refused names cover an empty name, a hyphen at either end of a label, an empty label, a
  // space, and a 64-character label.
  EXPECT_TRUE(IsValidHostName("a-b.example"));
  for (const std::string& bad :
       std::vector<std::string>{"", "-a", "a-", "a..b", "a b", std::string(64, 'x')})
    EXPECT_FALSE(IsValidHostName(bad)) << bad;
}

// Rewrites go through a symlink, keep the target's mode, skip writing when nothing changed, and
// create missing parent directories.
TEST_F(FilesTest, RewritesKeepModeAndSymlinkAndCreateDirectories) {
  const std::string real = dir_ + "/real.conf";
  WriteFileAtomically(real, "nameserver 192.0.2.1\n");
  ASSERT_EQ(chmod(real.c_str(), 0640), 0);
  // The link target is relative, so it resolves inside dir_, next to the link.
  ASSERT_EQ(symlink("real.conf", (dir_ + "/resolv.conf").c_str()), 0);
  // The update is applied to the link's target: the link stays a link, and the target keeps its
  // 0640 mode.
  UpdateResolvConf(dir_ + "/resolv.conf", [](ResolvConf& c) { c.AddNameserver("192.0.2.2"); });
  struct stat st {};
  ASSERT_EQ(lstat((dir_ + "/resolv.conf").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(stat(real.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(ReadTextFile(real), "nameserver 192.0.2.1\nnameserver 192.0.2.2\n");
  // A write through the link itself replaces the target as well.
  WriteFileAtomically(dir_ + "/resolv.conf", "nameserver 192.0.2.3\n");
  ASSERT_EQ(lstat((dir_ + "/resolv.conf").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(ReadTextFile(real), "nameserver 192.0.2.3\n");
  // An edit that changes nothing leaves the file alone, missing newline and all.
  WriteFileAtomically(real, "nameserver 192.0.2.1");
  // The inode is recorded so the no-op update below can be shown to have left this very file in
  // place, not a rewritten copy.
  ASSERT_EQ(stat(real.c_str(), &st), 0);
  const ino_t before = st.st_ino;
  UpdateResolvConf(real, [](ResolvConf&) {});
  ASSERT_EQ(stat(real.c_str(), &st), 0);
  // An equal inode means no replacement file was renamed in. That is also why the missing final
  // newline survives.
  EXPECT_EQ(st.st_ino, before);
  // A refused edit writes nothing.
  EXPECT_THROW(UpdateResolvConf(real, [](ResolvConf& c) { c.AddNameserver("192.0.2.1"); }), Error);
  // The callback threw before anything was written, so the file still lacks its newline.
  EXPECT_EQ(ReadTextFile(real), "nameserver 192.0.2.1");
  // Both missing directories, netns and netns/lab, are created. A new entry is written as address,
  // a tab, then the names.
  UpdateHostsFile(dir_ + "/netns/lab/hosts", [](HostsFile& h) { h.Add("10.0.0.1", {"a"}); });
  EXPECT_EQ(ReadTextFile(dir_ + "/netns/lab/hosts"), "10.0.0.1\ta\n");
  // Only these three names remain, so no temporary file was left by any rewrite.
  EXPECT_EQ(Listing(), (std::vector<std::string>{"netns", "real.conf", "resolv.conf"}));
}

// This test needs root, because only root can hand the file to another owner and group.
TEST_F(FilesTest, RewritesKeepOwnerAndGroupAndNewFilesAreReadableByAll) {
  if (geteuid() != 0)
    GTEST_SKIP() << "changing a file's owner needs root";
  const std::string hosts = dir_ + "/hosts";
  WriteFileAtomically(hosts, "127.0.0.1\tlocalhost\n");
  // An owner and group other than root are given so that a replacement file created by root would
  // show if they were not carried over.
  ASSERT_EQ(chown(hosts.c_str(), 65534, 65533), 0);
  ASSERT_EQ(chmod(hosts.c_str(), 0604), 0);
  struct stat st {};
  ASSERT_EQ(stat(hosts.c_str(), &st), 0);
  const ino_t before = st.st_ino;
  UpdateHostsFile(hosts, [](HostsFile& h) { h.Add("192.0.2.7", {"db", "db.lab"}, "primary"); });
  ASSERT_EQ(stat(hosts.c_str(), &st), 0);
  // A new inode shows the file was replaced through rename, so the owner, group and mode below
  // must have been copied onto the replacement.
  EXPECT_NE(st.st_ino, before) << "the file was not replaced whole";
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_gid, 65533u);
  EXPECT_EQ(st.st_mode & 07777, 0604u);
  // With a comment, the line reads address, tab, names separated by spaces, then " # " and the
  // comment.
  EXPECT_EQ(ReadTextFile(hosts), "127.0.0.1\tlocalhost\n192.0.2.7\tdb db.lab # primary\n");
  // A file that did not exist is root's, readable by every resolver.
  UpdateResolvConf(dir_ + "/resolv.conf", [](ResolvConf& c) { c.AddNameserver("192.0.2.53"); });
  // A file created from nothing gets mode 0644 and the writing user, here root.
  ASSERT_EQ(stat((dir_ + "/resolv.conf").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  EXPECT_EQ(st.st_uid, 0u);
}

TEST_F(FilesTest, AFailedRewriteLeavesNoTemporaryFile) {
  // The rename fails: a directory stands where the file would go.
  ASSERT_EQ(mkdir((dir_ + "/hosts").c_str(), 0755), 0);
  try {
    // Renaming a regular file onto a directory fails with EISDIR, and the message reads "cannot
    // write <path>: " followed by the system's text for that code.
    WriteFileAtomically(dir_ + "/hosts", "10.0.0.1\ta\n");
    ADD_FAILURE() << "a file replaced a directory";
  } catch (const Error& e) {
    EXPECT_EQ(e.Code(), EISDIR);
    EXPECT_EQ(std::string(e.what()), "cannot write " + dir_ + "/hosts: Is a directory");
  }
  // Only the directory remains, so the temporary file was removed after the failed rename.
  EXPECT_EQ(Listing(), std::vector<std::string>{"hosts"});
}

TEST_F(FilesTest, TheResolversLimitAndCanonicalDuplicatesAreRefused) {
  const std::string path = dir_ + "/resolv.conf";
  WriteFileAtomically(path, "nameserver 192.0.2.1\nnameserver 2001:db8::1\n");
  // This makes three servers, which is the most the code accepts.
  UpdateResolvConf(path, [](ResolvConf& c) { c.AddNameserver("192.0.2.3"); });
  // The third server is the resolver's last; a fourth would never be asked.
  try {
    // A fourth server is refused with ENOSPC.
    UpdateResolvConf(path, [](ResolvConf& c) { c.AddNameserver("192.0.2.4"); });
    ADD_FAILURE() << "a fourth server was listed";
  } catch (const Error& e) {
    EXPECT_EQ(e.Code(), ENOSPC);
  }
  // The same server written another way is the same server.
  try {
    // The removal frees a slot first, so the failure comes from the duplicate check:
    // 2001:0db8:0:0::1 is the same address as 2001:db8::1.
    UpdateResolvConf(path, [](ResolvConf& c) {
      c.RemoveNameserver("192.0.2.3");
      c.AddNameserver("2001:0db8:0:0::1");
    });
    ADD_FAILURE() << "a server was listed twice";
  } catch (const Error& e) {
    EXPECT_EQ(e.Code(), EEXIST);
  }
  EXPECT_EQ(ReadTextFile(path),
            "nameserver 192.0.2.1\nnameserver 2001:db8::1\nnameserver 192.0.2.3\n");
  const std::string hosts = dir_ + "/hosts";
  UpdateHostsFile(hosts, [](HostsFile& h) { h.Add("2001:db8::7", {"db"}); });
  // hosts entries also compare addresses in canonical form: 2001:db8:0::7 equals 2001:db8::7.
  EXPECT_THROW(UpdateHostsFile(hosts, [](HostsFile& h) { h.Add("2001:db8:0::7", {"db"}); }), Error);
  EXPECT_EQ(ReadTextFile(hosts), "2001:db8::7\tdb\n");
}

TEST_F(FilesTest, AProcessKilledMidRewriteLeavesTheOldOrTheNewFile) {
  const std::string path = dir_ + "/resolv.conf";
  std::string a, b;
  // 6000 lines of about 35 bytes make each version roughly 200 KB. That is large enough that a
  // kill often lands part way through a rewrite.
  for (int i = 0; i < 6000; ++i) {
    a += "nameserver 192.0.2." + std::to_string(i % 250) + "  # old " + std::to_string(i) + "\n";
    b += "nameserver 198.51.100." + std::to_string(i % 250) + "  # new " + std::to_string(i) + "\n";
  }
  WriteFileAtomically(path, a);
  // The seed comes from the clock and is shown with any failure, so a run's sleep lengths can be
  // reproduced.
  const unsigned seed = static_cast<unsigned>(
      std::chrono::steady_clock::now().time_since_epoch().count() & 0xffffffff);
  std::mt19937 random(seed);
  SCOPED_TRACE("seed " + std::to_string(seed));
  int killedMidWay = 0;
  for (int round = 0; round < 40; ++round) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child flips the file between a and b until it is killed, and it never reaches the
    // parent's code below.
    if (child == 0) {
      for (;;)
        UpdateTextFile(path, [&](const std::string& old) { return old == a ? b : a; });
    }
    // Sleeping 0 to 4000 microseconds spreads the kills over different points of a rewrite.
    usleep(std::uniform_int_distribution<unsigned>(0, 4000)(random));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    const std::string now = ReadTextFile(path);
    // After each kill the file must be exactly one whole version. A mix or a truncated file fails
    // here.
    ASSERT_TRUE(now == a || now == b) << "round " << round << ": " << now.size() << " bytes";
    // Names other than resolv.conf are temporary files left by the killed writer. They are only
    // counted, because whether a kill leaves one depends on timing.
    for (const std::string& name : Listing())
      killedMidWay += name != "resolv.conf";
  }
  // The next writer clears what killed ones left behind.
  UpdateTextFile(path, [&](const std::string&) { return a; });
  EXPECT_EQ(Listing(), std::vector<std::string>{"resolv.conf"});
  // The count is printed in gtest's column style rather than asserted, since it varies from run to
  // run.
  std::cout << "[          ] " << killedMidWay << " of 40 kills left a temporary file\n";
}

TEST_F(FilesTest, TheNextWriterClearsWhatAKilledWriterLeft) {
  const std::string path = dir_ + "/resolv.conf";
  WriteFileAtomically(path, "nameserver 192.0.2.1\n");
  // A writer slow enough to be caught with its temporary file made: it is
  // killed the moment a second name shows in the directory.
  const std::string big(64 << 20, '#');
  // 64 MiB of content (67,108,864 bytes) keeps the writer busy long enough to be caught before its
  // rename.
  bool left = false;
  for (int attempt = 0; attempt < 5 && !left; ++attempt) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The child's edit ignores the old text and writes the big string. _exit keeps the child
      // from running the parent's test code.
      UpdateTextFile(path, [&](const std::string&) { return big; });
      _exit(0);
    }
    int status = 0;
    // The parent spins until a second name appears or the child has finished. waitpid with WNOHANG
    // returns 0 while the child still runs.
    while (Listing().size() == 1 && waitpid(child, &status, WNOHANG) == 0) {
    }
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    left = Listing().size() > 1;
    // If the writer got its rename done, the small file is restored so the next attempt starts
    // from the same state.
    if (!left)
      WriteFileAtomically(path, "nameserver 192.0.2.1\n");
  }
  ASSERT_TRUE(left) << "every writer renamed its file before it could be killed";
  // The edit must read the original content, not the leftover, and must remove the leftover
  // temporary file.
  UpdateResolvConf(path, [](ResolvConf& c) { c.AddNameserver("192.0.2.2"); });
  EXPECT_EQ(Listing(), std::vector<std::string>{"resolv.conf"});
  EXPECT_EQ(ReadTextFile(path), "nameserver 192.0.2.1\nnameserver 192.0.2.2\n");
}

// Four processes each make 25 updates to one file at once. Any edit lost to a read-modify-write
// race shows up in the count.
TEST_F(FilesTest, ConcurrentWritersLoseNoEdit) {
  const std::string path = dir_ + "/hosts";
  WriteFileAtomically(path, "127.0.0.1\tlocalhost\n");
  std::vector<pid_t> children;
  for (int w = 0; w < 4; ++w) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (int i = 0; i < 25; ++i)
        UpdateHostsFile(path, [&](HostsFile& h) {
          // Each writer's addresses are 10.2.<w>.<i>. The names h0 to h24 repeat across writers,
          // but with different addresses, so no add clashes.
          h.Add("10.2." + std::to_string(w) + "." + std::to_string(i), {"h" + std::to_string(i)});
        });
      _exit(0);
    }
    children.push_back(child);
  }
  for (pid_t child : children) {
    int status = 0;
    waitpid(child, &status, 0);
    // An exception escaping a child would end it by signal rather than exit status 0.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  // 4 writers × 25 adds = 100 entries, plus localhost, makes 101.
  EXPECT_EQ(HostsFile::Load(path).Entries().size(), 101u);
}

TEST_F(FilesTest, AppendsAddWholeLinesAndCutWhatAnUnfinishedOneLeft) {
  const std::string path = dir_ + "/state";
  auto append = [&](const std::string& text) {
    // FileEdit pairs a kind (None, Append or Replace) with text, and the callback gets the current
    // content.
    EditTextFile(path, [&](const std::string&) { return FileEdit{FileEdit::Append, text}; });
  };
  // A missing file is written whole, through a temporary file.
  append("a\n");
  EXPECT_EQ(ReadTextFile(path), "a\n");
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // The inode is kept to show that appends, and the in-place truncation below, all stay in this
  // same file.
  const ino_t inode = st.st_ino;
  append("b\n");
  // An append that did not finish: its line is cut off, the next follows
  // the last whole one, in the same file.
  EXPECT_EQ(ReadTextFile(path), "a\nb\n");
  {
    // Mode "w" truncates in place, keeping the inode, and writes content whose last line has no
    // newline, like an append that stopped part way.
    FILE* f = fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs("a\nb\n+\tweb\t10.0.0.1", f);
    fclose(f);
  }
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_ino, inode);
  append("c\n");
  EXPECT_EQ(ReadTextFile(path), "a\nb\nc\n");
  // A file that is one unfinished line is cut to nothing first.
  {
    FILE* f = fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs("+\tweb", f);
    fclose(f);
  }
  append("d\n");
  // The file held only the unfinished "+\tweb", so it was cut to empty before "d\n" was written.
  EXPECT_EQ(ReadTextFile(path), "d\n");
  // None writes nothing; Replace writes the file whole (another inode).
  EditTextFile(path, [](const std::string&) { return FileEdit{}; });
  // A default FileEdit is None, and it changed nothing.
  EXPECT_EQ(ReadTextFile(path), "d\n");
  EditTextFile(path, [](const std::string& text) {
    return FileEdit{FileEdit::Replace, text + "e\n"};
  });
  EXPECT_EQ(ReadTextFile(path), "d\ne\n");
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // Replace goes through a temporary file and rename, so the inode differs from the one recorded.
  EXPECT_NE(st.st_ino, inode);
}

TEST_F(FilesTest, AFailedAppendLeavesTheFileAsItWas) {
  const std::string path = dir_ + "/state";
  // The file holds "firewall\t1\t0\n" (13 bytes) and then an unfinished "half" (4 bytes), 17 bytes
  // in all.
  WriteFileAtomically(path, "firewall\t1\t0\nhalf");
  // The file may not grow past its size plus a few bytes: the write of a
  // longer record fails part way (EFBIG, with SIGXFSZ ignored).
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // With SIGXFSZ ignored, writing past the size limit returns EFBIG instead of killing the
    // process.
    signal(SIGXFSZ, SIG_IGN);
    // The soft and hard file-size limits are both 20 bytes. After "half" is cut, 13 + 25 bytes of
    // record would make 38, so the write stops part way.
    struct rlimit limit {
      20, 20
    };
    setrlimit(RLIMIT_FSIZE, &limit);
    try {
      EditTextFile(path, [](const std::string&) {
        return FileEdit{FileEdit::Append, "+\tshellAccess\t10.200.0.1\n"};
      });
    } catch (const Error& e) {
      // Exit 0 means the append reported EFBIG, 2 means some other error, and 1 below means it
      // claimed success.
      _exit(e.Code() == EFBIG ? 0 : 2);
    }
    _exit(1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  // A child killed by a signal fails here instead of being read as an exit code.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: reported done, 2: another error";
  // What was appended is gone, and so is the unfinished line it cut off,
  // which no reader takes.
  EXPECT_EQ(ReadTextFile(path), "firewall\t1\t0\n");
}

using NamespaceFilesTest = LabTest;

TEST_F(NamespaceFilesTest, ChangesAreWhatIpNetnsExecShowsTheNamespace) {
  // The edits go to the namespace's own file paths. Exec runs commands inside the namespace.
  UpdateResolvConf(ns_->ResolvConfPath(), [](ResolvConf& c) {
    c.AddNameserver("198.51.100.53");
    c.AddSearchDomain("lab.example");
  });
  UpdateHostsFile(ns_->HostsPath(), [](HostsFile& h) { h.Add("10.1.0.5", {"web.lab", "web"}); });
  // The expected text shows that the comment and server present before the edit are kept ahead of
  // the added ones.
  EXPECT_EQ(
      Exec("cat /etc/resolv.conf").out,
      "# lab resolver\nnameserver 192.0.2.53\nnameserver 198.51.100.53\nsearch lab.example\n");
  EXPECT_EQ(Exec("cat /etc/hosts").out, "127.0.0.1\tlocalhost\n10.1.0.5\tweb.lab web\n");
  EXPECT_EQ(ResolvConf::Load(ns_->ResolvConfPath()).Nameservers(),
            (std::vector<std::string>{"192.0.2.53", "198.51.100.53"}));
}

} // namespace
