// Where the atomic writer puts its bytes: through links, into special files
// in place, never over a file the user may not write; and what a replace
// keeps and flushes. The copier writes its targets the same way.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>

#include "platform/core/atomic_file.h"
#include "platform/core/files.h"
#include "tests/support/file_test_helpers.h"
#include "tests/support/open_hook.h"
#include "tests/support/test_support.h"
#include "tests/support/unprivileged.h"

namespace {
int gDataSyncs = 0;
std::string gWatched;         // a file whose bytes each flush records
std::string gWatchedAtFlush;  // ... here
// Run once when the next unnamed file is opened; an errno it returns makes
// that open fail as on a file system without unnamed files.
std::function<int()> gBeforeUnnamedOpen;
}  // namespace

// Counts the data flushes of this test program and notes what the watched
// file held at each, to show when and in which order a writer flushes.
extern "C" int fdatasync(int fd) {
  ++gDataSyncs;
  if (!gWatched.empty()) {
    Bytes held = ReadFileBytes(gWatched);
    gWatchedAtFlush.assign(held.begin(), held.end());
  }
  return int(::syscall(SYS_fdatasync, fd));
}

int OnOpen(const char*, int flags) {
  if ((flags & O_TMPFILE) != O_TMPFILE || !gBeforeUnnamedOpen) return 0;
  return std::exchange(gBeforeUnnamedOpen, nullptr)();
}

namespace {
bool WriteThrough(const std::string& target, const std::string& text) {
  TAtomicFile file(target);
  file.Write(text.data(), text.size());
  return file.Commit();
}

std::string Text(const std::string& path) {
  Bytes bytes = ReadFileBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

void PutText(const std::string& path, const std::string& text, mode_t mode = 0644) {
  WriteFileBytes(path, Bytes(text.begin(), text.end()));
  ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

// The file's type and permission bits, the link itself for a link.
mode_t ModeOf(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

// Makes a private umask the tests' own, whatever the shell's is.
class AtomicFileTest : public ::testing::Test {
 protected:
  void SetUp() override { OldMask = ::umask(022); }
  void TearDown() override { ::umask(OldMask); }
  TempDir dir;

 private:
  mode_t OldMask = 0;
};

TEST_F(AtomicFileTest, FollowsSymbolicLinksToTheFileTheyName) {
  std::filesystem::create_directory(dir.File("real"));
  std::filesystem::create_directory(dir.File("links"));
  PutText(dir.File("real/file"), "old");
  std::filesystem::create_symlink(dir.File("real/file"), dir.File("links/absolute"));
  // Relative links count from the link's folder, not the working directory.
  std::filesystem::create_symlink("../real/file", dir.File("links/relative"));
  std::filesystem::create_symlink("relative", dir.File("links/chain"));
  std::filesystem::create_symlink("../real/new", dir.File("links/dangling"));
  const std::pair<const char*, const char*> cases[] = {
      {"links/absolute", "real/file"},
      {"links/relative", "real/file"},
      {"links/chain", "real/file"},
      {"links/dangling", "real/new"},
  };
  for (const auto& [link, file] : cases) {
    const std::string text = std::string("through ") + link;
    EXPECT_TRUE(WriteThrough(dir.File(link), text)) << link;
    EXPECT_TRUE(S_ISLNK(ModeOf(dir.File(link)))) << link;
    EXPECT_EQ(Text(dir.File(file)), text) << link;
  }
  // No temporary names left behind, in either folder.
  EXPECT_EQ(Entries(dir.File("real")), (std::vector<std::string>{"file", "new"}));
  EXPECT_EQ(Entries(dir.File("links")),
            (std::vector<std::string>{"absolute", "chain", "dangling", "relative"}));
}

TEST_F(AtomicFileTest, WritesIntoSpecialFilesInPlace) {
  ASSERT_EQ(::mkfifo(dir.File("fifo").c_str(), 0600), 0);
  // A reader waits already, so the writer's open need not.
  const int fifoReader = ::open(dir.File("fifo").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(fifoReader, 0);
  std::filesystem::create_symlink("fifo", dir.File("to-fifo"));
  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);
  // Bytes that never arrive fail the test instead of hanging it.
  ASSERT_EQ(::fcntl(pipeEnds[0], F_SETFL, O_NONBLOCK), 0);
  const std::pair<std::string, int> cases[] = {
      {dir.File("fifo"), fifoReader},
      {dir.File("to-fifo"), fifoReader},
      {"/proc/self/fd/" + std::to_string(pipeEnds[1]), pipeEnds[0]},
  };
  for (const auto& [target, reader] : cases) {
    EXPECT_TRUE(WriteThrough(target, "bytes")) << target;
    char got[16] = {};
    EXPECT_EQ(::read(reader, got, sizeof got), 5) << target;
    EXPECT_STREQ(got, "bytes");
  }
  EXPECT_EQ(ModeOf(dir.File("fifo")), S_IFIFO | 0600);
  EXPECT_TRUE(S_ISLNK(ModeOf(dir.File("to-fifo"))));
  EXPECT_EQ(Entries(dir.Path()), (std::vector<std::string>{"fifo", "to-fifo"}));
  for (int fd : {fifoReader, pipeEnds[0], pipeEnds[1]}) ::close(fd);
}

TEST_F(AtomicFileTest, ADeviceNodeStaysTheDeviceForWriterAndCopier) {
  const std::string node = dir.File("null");
  const dev_t nullDevice = makedev(1, 3);
  if (::mknod(node.c_str(), S_IFCHR | 0600, nullDevice) != 0)
    GTEST_SKIP() << "cannot make device nodes here";
  const int probe = ::open(node.c_str(), O_WRONLY);
  if (probe < 0) GTEST_SKIP() << "device nodes cannot be opened here";
  ::close(probe);
  PutText(dir.File("source"), "copied", 0644);
  {
    TAtomicFile file(node);
    EXPECT_TRUE(file.WritesInPlace());
    file.Write("x", 1);
    EXPECT_TRUE(file.Commit());
  }
  // Mode and times are the source's only for a new file, never a device's.
  EXPECT_EQ(CopyFileTo(dir.File("source").c_str(), node.c_str(), false, true),
            CopyOutcome::Copied);
  struct stat st;
  ASSERT_EQ(::lstat(node.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode, S_IFCHR | 0600);
  EXPECT_EQ(st.st_rdev, nullDevice);
  EXPECT_EQ(Entries(dir.Path()), (std::vector<std::string>{"null", "source"}));
}

TEST_F(AtomicFileTest, RefusesWhatCannotBeWrittenWithTheReason) {
  std::filesystem::create_directory(dir.File("folder"));
  std::filesystem::create_symlink("loop-b", dir.File("loop-a"));
  std::filesystem::create_symlink("loop-a", dir.File("loop-b"));
  const std::pair<std::string, int> cases[] = {
      {"", ENOENT},
      {dir.File("folder"), EISDIR},
      {dir.File("folder/"), EISDIR},
      {dir.File("absent/"), EISDIR},
      {dir.File("absent/file"), ENOENT},
      {dir.File("loop-a"), ELOOP},
  };
  for (const auto& [target, error] : cases) {
    errno = 0;
    EXPECT_FALSE(WriteThrough(target, "x")) << target;
    EXPECT_EQ(errno, error) << target;
  }
  EXPECT_TRUE(std::filesystem::is_directory(dir.File("folder")));
  EXPECT_EQ(Entries(dir.Path()), (std::vector<std::string>{"folder", "loop-a", "loop-b"}));
}

TEST_F(AtomicFileTest, AFileTheUserMayNotWriteIsNotReplaced) {
  ASSERT_TRUE(OpenToEveryone(dir.Path()));
  PutText(dir.File("read-only"), "old", 0444);
  PutText(dir.File("shared"), "old", 0666);
  const std::pair<const char*, int> cases[] = {
      {"read-only", EACCES},
      {"shared", 0},
      {"new", 0},
  };
  for (const auto& [name, error] : cases) {
    const std::string target = dir.File(name);
    EXPECT_EQ(RunUnprivileged([&] { return WriteThrough(target, "new") ? 0 : errno; }), error)
        << name;
  }
  EXPECT_EQ(Text(dir.File("read-only")), "old");
  EXPECT_EQ(Text(dir.File("shared")), "new");
  EXPECT_EQ(Entries(dir.Path()), (std::vector<std::string>{"new", "read-only", "shared"}));
}

TEST_F(AtomicFileTest, AReplacedFileKeepsItsPermissionBitsUnlessTheCopierSetsTheSource) {
  for (mode_t mode : {0600, 0640, 0751}) {
    PutText(dir.File("kept"), "old", mode);
    EXPECT_TRUE(WriteThrough(dir.File("kept"), "new"));
    EXPECT_EQ(ModeOf(dir.File("kept")), S_IFREG | mode);
  }
  // The copier gives its target the source's bits, also through a link.
  PutText(dir.File("source"), "copied", 0640);
  PutText(dir.File("target"), "old", 0600);
  std::filesystem::create_symlink("target", dir.File("link"));
  EXPECT_EQ(CopyFileTo(dir.File("source").c_str(), dir.File("link").c_str(), false, false),
            CopyOutcome::Copied);
  EXPECT_TRUE(S_ISLNK(ModeOf(dir.File("link"))));
  EXPECT_EQ(Text(dir.File("target")), "copied");
  EXPECT_EQ(ModeOf(dir.File("target")), S_IFREG | 0640);
  EXPECT_EQ(Entries(dir.Path()), (std::vector<std::string>{"kept", "link", "source", "target"}));
}

TEST_F(AtomicFileTest, FlushesTheNewDataBeforeItReplacesAFileAndOnlyThen) {
  PutText(dir.File("source"), "copied");
  PutText(dir.File("old"), "old");
  gWatched = dir.File("old");
  gDataSyncs = 0;
  EXPECT_TRUE(WriteThrough(dir.File("new"), "new"));
  EXPECT_EQ(CopyFileTo(dir.File("source").c_str(), dir.File("copy").c_str(), false, false),
            CopyOutcome::Copied);
  EXPECT_EQ(gDataSyncs, 0);  // nothing old to lose
  EXPECT_TRUE(WriteThrough(dir.File("old"), "new"));
  EXPECT_EQ(gDataSyncs, 1);
  EXPECT_EQ(gWatchedAtFlush, "old");  // flushed while the old file was still in place
  EXPECT_EQ(Text(dir.File("old")), "new");
  EXPECT_EQ(CopyFileTo(dir.File("source").c_str(), dir.File("copy").c_str(), false, false),
            CopyOutcome::Copied);
  EXPECT_EQ(gDataSyncs, 2);
  gWatched.clear();
}

// A new target gets the finished file under its name directly; a target
// that appeared while the copy was written, or a folder without unnamed
// files, goes through the replace path with its checks and its flush.
TEST_F(AtomicFileTest, NewTargetsAreLinkedDirectlyAndRacesFallBackToReplacing) {
  enum class Before { Absent, AppearsMeanwhile, Present };
  struct Case {
    bool unnamedFiles;
    Before target;
    bool failIfExists;
    CopyOutcome outcome;
    const char* text;  // the target's afterwards
    int flushes;
  } cases[] = {
      {true, Before::Absent, true, CopyOutcome::Copied, "copied", 0},
      {true, Before::AppearsMeanwhile, false, CopyOutcome::Copied, "copied", 1},
      {true, Before::AppearsMeanwhile, true, CopyOutcome::Failed, "appeared", 0},
      {true, Before::Present, false, CopyOutcome::Copied, "copied", 1},
      {false, Before::Absent, true, CopyOutcome::Copied, "copied", 0},
      {false, Before::AppearsMeanwhile, false, CopyOutcome::Copied, "copied", 1},
      {false, Before::AppearsMeanwhile, true, CopyOutcome::Failed, "appeared", 0},
      {false, Before::Present, false, CopyOutcome::Copied, "copied", 1},
  };
  PutText(dir.File("source"), "copied");
  const std::string target = dir.File("target");
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "unnamed files " << c.unnamedFiles << ", target "
                                    << int(c.target) << ", failIfExists " << c.failIfExists);
    std::filesystem::remove(target);
    if (c.target == Before::Present) PutText(target, "old");
    gBeforeUnnamedOpen = [&] {
      if (c.target == Before::AppearsMeanwhile) PutText(target, "appeared");
      return c.unnamedFiles ? 0 : EOPNOTSUPP;
    };
    gDataSyncs = 0;
    EXPECT_EQ(CopyFileTo(dir.File("source").c_str(), target.c_str(), c.failIfExists, false),
              c.outcome);
    EXPECT_EQ(gBeforeUnnamedOpen, nullptr);  // the unnamed file was tried
    gBeforeUnnamedOpen = nullptr;
    EXPECT_EQ(Text(target), c.text);
    EXPECT_EQ(gDataSyncs, c.flushes);
    EXPECT_EQ(Entries(dir.Path()), (std::vector<std::string>{"source", "target"}));
  }
}
}  // namespace
