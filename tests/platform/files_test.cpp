/*
 * Tests the file helpers of the platform layer: CopyFileA with the lower-level CopyOpenFileTo and
 * OpenRegularFile, owner write permission, disk capacity, the running program's path, temporary
 * paths and names, and the working directory. Each copy test works in its own temporary folder and
 * often ends by listing it, so a copy that fails or is refused must leave no partly written or
 * temporary file beside the target. Several cases rely on Linux features: /proc files of size 0,
 * /dev/shm, a device made with mknod, and sparse files. Where the system lacks one of these, the
 * test is skipped or narrowed.
 */
#include "platform/core/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/core/lowio.h"
#include "tests/support/file_test_helpers.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

// Gives each test a fresh temporary folder; P turns a bare name into a path inside it.
class CopyFileTest : public ::testing::Test {
 protected:
  TempDir Temp;
  std::string P(const std::string& name) const { return Temp.File(name); }
};

TEST_F(CopyFileTest, FailIfExistsKeepsTheTarget) {
  WriteFileBytes(P("src"), {1, 2});
  WriteFileBytes(P("dst"), {9});
  // With fail-if-exists set to TRUE, an existing target keeps its bytes, while a new name is
  // copied.
  EXPECT_FALSE(CopyFileA(P("src").c_str(), P("dst").c_str(), TRUE));
  EXPECT_EQ(ReadFileBytes(P("dst")), Bytes{9});
  EXPECT_TRUE(CopyFileA(P("src").c_str(), P("new").c_str(), TRUE));
  EXPECT_EQ(ReadFileBytes(P("new")), (Bytes{1, 2}));
  // Only the three real files remain, with no temporary file beside them.
  EXPECT_EQ(Entries(Temp.Path()), (std::vector<std::string>{"dst", "new", "src"}));
}

TEST_F(CopyFileTest, RefusesToCopyAFileOntoItself) {
  const Bytes data = {1, 2, 3, 4};
  WriteFileBytes(P("src"), data);
  // The same file under three names: the file itself, a hard link sharing its inode, and a
  // symlink; each copy onto it must be refused, and the source must keep its four bytes after
  // every attempt.
  fs::create_hard_link(P("src"), P("link"));
  fs::create_symlink(P("src"), P("symlink"));
  for (const char* target : {"src", "link", "symlink"}) {
    SCOPED_TRACE(target);
    EXPECT_FALSE(CopyFileA(P("src").c_str(), P(target).c_str(), FALSE));
    EXPECT_EQ(ReadFileBytes(P("src")), data);
  }
  EXPECT_EQ(Entries(Temp.Path()), (std::vector<std::string>{"link", "src", "symlink"}));
}

// Files under /proc report size 0 and leave the kernel copy nothing to do;
// their contents must come through all the same.
TEST_F(CopyFileTest, CopiesFilesWhoseSizeTheKernelDoesNotKnow) {
  ASSERT_TRUE(CopyFileA("/proc/self/status", P("status").c_str(), FALSE));
  Bytes copied = ReadFileBytes(P("status"));
  std::string text(copied.begin(), copied.end());
  EXPECT_NE(text.find("Name:"), std::string::npos);
}

// Between different file system types the kernel declines to copy and the
// data goes through a buffer, here in several loads.
TEST_F(CopyFileTest, CopiesAcrossFileSystems) {
  if (!fs::is_directory("/dev/shm")) GTEST_SKIP() << "no /dev/shm";
  // 3 MiB + 17 bytes makes the buffered copy take several loads and end on a partial one; mixing i
  // with i >> 12 makes a misplaced block read differently.
  Bytes data(3 * 1024 * 1024 + 17);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = std::uint8_t(i * 7 + (i >> 12));
  // The process id keeps the name apart from other runs.
  const std::string source = "/dev/shm/quorin-copy-" + std::to_string(::getpid());
  WriteFileBytes(source, data);
  BOOL copied = CopyFileA(source.c_str(), P("dst").c_str(), FALSE);
  // The source is removed before the assertions, so a failing check does not leave it in /dev/shm.
  fs::remove(source);
  ASSERT_TRUE(copied);
  EXPECT_EQ(ReadFileBytes(P("dst")), data);
}

TEST_F(CopyFileTest, CopiesIntoTheWorkingDirectoryForABareName) {
  WriteFileBytes(P("src"), {5});
  fs::path start = fs::current_path();
  // The working directory is restored before any check, so a failure does not leave later tests in
  // this folder.
  fs::current_path(Temp.Path());
  BOOL copied = CopyFileA("src", "bare", FALSE);
  fs::current_path(start);
  EXPECT_TRUE(copied);
  EXPECT_EQ(ReadFileBytes(P("bare")), Bytes{5});
}

TEST_F(CopyFileTest, MissingTargetDirectoryFails) {
  WriteFileBytes(P("src"), {5});
  EXPECT_FALSE(CopyFileA(P("src").c_str(), P("none/dst").c_str(), FALSE));
  // An empty target name fails as well.
  EXPECT_FALSE(CopyFileA(P("src").c_str(), "", FALSE));
}

TEST_F(CopyFileTest, SetFileOwnerWritableKeepsOtherBits) {
  WriteFileBytes(P("f"), {1});
  // 0455 gives the owner read only; adding owner write gives 0655, with the group and other bits
  // unchanged.
  fs::permissions(P("f"), fs::perms(0455));
  ASSERT_TRUE(SetFileOwnerWritable(P("f").c_str()));
  EXPECT_EQ(fs::status(P("f")).permissions(), fs::perms(0655));
  // A missing file and a null name both fail.
  EXPECT_FALSE(SetFileOwnerWritable(P("missing").c_str()));
  EXPECT_FALSE(SetFileOwnerWritable(nullptr));
}

// The source changes after the copy took its size and time: cut, grown, or
// rewritten with the same length. None of these is a copy of either state.
TEST_F(CopyFileTest, ASourceChangedDuringItsCopyFailsAndKeepsTheOldTarget) {
  const Bytes data(200000, 0x5a);
  struct Change {
    const char* what;
    std::function<void(const std::string&)> apply;
  } const changes[] = {
      {"cut", [](const std::string& f) { fs::resize_file(f, 1000); }},
      {"grown", [&](const std::string& f) { fs::resize_file(f, data.size() * 3); }},
      {"rewritten", [](const std::string& f) {
         // UTIME_OMIT keeps the access time; the second entry sets the modification time to
         // 1000000000 seconds, so the length stays the same and only the time shows the change.
         const struct timespec later[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
         ASSERT_EQ(::utimensat(AT_FDCWD, f.c_str(), later, 0), 0);
       }},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.what);
    WriteFileBytes(P("src"), data);
    WriteFileBytes(P("dst"), {9});
    // The source is opened and stat'ed first, then changed, so CopyOpenFileTo receives a stat that
    // no longer matches the file.
    TFileHandle in(_open(P("src").c_str(), _O_RDONLY));
    struct stat before;
    ASSERT_EQ(::fstat(in.Get(), &before), 0);
    change.apply(P("src"));
    // Each change must give Failed, keep the old one-byte target, and leave no temporary file
    // behind.
    EXPECT_EQ(CopyOpenFileTo(in.Get(), before, P("dst").c_str(), false, false), CopyOutcome::Failed);
    EXPECT_EQ(ReadFileBytes(P("dst")), Bytes{9});
    EXPECT_EQ(Entries(Temp.Path()), (std::vector<std::string>{"dst", "src"}));
  }
}

// Pipes, sockets, devices and folders are no files to copy: refused at once,
// never waited on or read without end.
TEST_F(CopyFileTest, SpecialFilesAreNotCopied) {
  // Opening a fifo for reading blocks until a writer comes, so the test expects a refusal rather
  // than a wait.
  ASSERT_EQ(::mkfifo(P("fifo").c_str(), 0600), 0);
  fs::create_directory(P("folder"));
  std::vector<std::string> sources = {"fifo", "folder"};
  // The device case runs only when mknod succeeds, which often needs privileges.
  if (::mknod(P("zero").c_str(), S_IFCHR | 0600, makedev(1, 5)) == 0) sources.push_back("zero");
  for (const std::string& name : sources) {
    SCOPED_TRACE(name);
    struct stat info;
    // OpenRegularFile gives -1 for anything that is not a regular file.
    EXPECT_EQ(OpenRegularFile(P(name).c_str(), info), -1);
    EXPECT_FALSE(CopyFileA(P(name).c_str(), P("dst").c_str(), FALSE));
    // No target is created, not even an empty one.
    EXPECT_FALSE(fs::exists(P("dst")));
  }
}

// Holes stay holes: the copy takes about the blocks of the source's data,
// not its whole length, and reads back the same.
TEST_F(CopyFileTest, CopiesHolesAsHoles) {
  // A 32 MiB file with 4 KiB of data at 0, at 8 MiB and in the last 4 KiB; everything else is
  // holes.
  constexpr off_t kSize = 32 << 20;
  const Bytes data(4096, 0x77);
  {
    TFileHandle out(_open(P("sparse").c_str(), _O_WRONLY | _O_CREAT));
    ASSERT_EQ(::ftruncate(out.Get(), kSize), 0);
    for (off_t at : {off_t(0), off_t(8 << 20), kSize - 4096})
      ASSERT_EQ(::pwrite(out.Get(), data.data(), data.size(), at), ssize_t(data.size()));
  }
  struct stat source, copy;
  ASSERT_EQ(::stat(P("sparse").c_str(), &source), 0);
  // st_blocks counts 512-byte units; if the space allocated reaches the full length, this file
  // system filled the holes and there is nothing to test.
  if (source.st_blocks * 512 >= kSize) GTEST_SKIP() << "this file system keeps no holes";
  ASSERT_TRUE(CopyFileA(P("sparse").c_str(), P("copy").c_str(), FALSE));
  ASSERT_EQ(::stat(P("copy").c_str(), &copy), 0);
  EXPECT_EQ(copy.st_size, kSize);
  // 12 KiB of data plus file system overhead stays well under 1 MiB, while filled holes would take
  // 32 MiB.
  EXPECT_LT(copy.st_blocks * 512, 1 << 20);
  EXPECT_EQ(ReadFileBytes(P("copy")), ReadFileBytes(P("sparse")));
  // A file that ends in a hole keeps its length.
  ASSERT_EQ(::truncate(P("sparse").c_str(), kSize * 2), 0);
  ASSERT_TRUE(CopyFileA(P("sparse").c_str(), P("copy").c_str(), FALSE));
  EXPECT_EQ(fs::file_size(P("copy")), std::uintmax_t(kSize * 2));
}

// Capacity is the total size (f_blocks × f_frsize), not the free space, so writing a file does not
// change it.
TEST(DiskCapacity, UsesTheNearestExistingAncestor) {
  TempDir temp;
  struct statvfs info;
  ASSERT_EQ(::statvfs(temp.Path().c_str(), &info), 0);
  const std::uint64_t capacity = std::uint64_t(info.f_blocks) * info.f_frsize;
  ASSERT_GT(capacity, 0u);
  WriteFileBytes(temp.File("file"), {1});

  EXPECT_EQ(GetDiskCapacity(temp.Path().c_str()), capacity);
  // A missing path, a path with a trailing slash and a path below a regular file all resolve to
  // the nearest existing ancestor, the temporary folder.
  EXPECT_EQ(GetDiskCapacity(temp.File("no/such/dir/").c_str()), capacity);
  EXPECT_EQ(GetDiskCapacity(temp.File("file/below").c_str()), capacity);

  fs::path start = fs::current_path();
  fs::current_path(temp.Path());
  std::uint64_t relative = GetDiskCapacity("no/such/target");
  // Relative and empty names resolve from the working directory, which is restored before the
  // checks.
  std::uint64_t empty = GetDiskCapacity("");
  fs::current_path(start);
  EXPECT_EQ(relative, capacity);
  EXPECT_EQ(empty, capacity);
}

TEST(ModuleFile, NamesTheRunningProgram) {
  char buffer[MAX_PATH];
  DWORD length = GetModuleFileName(buffer, MAX_PATH);
  ASSERT_GT(length, 0u);
  std::string path(buffer);
  // The returned length counts the characters without the terminator.
  EXPECT_EQ(path.size(), length);
  // The test binary is named test_platform, and /proc/self/exe must name the same file.
  EXPECT_EQ(fs::path(path).filename(), "test_platform");
  EXPECT_TRUE(fs::equivalent(path, "/proc/self/exe"));

  char small[4] = "abc";
  // A buffer too small for the path gives 0 and an empty string.
  EXPECT_EQ(GetModuleFileName(small, sizeof small), 0u);
  EXPECT_EQ(small[0], '\0');
}

TEST(TempFiles, TempPathFollowsTmpdir) {
  char buffer[MAX_PATH];
  {
    ScopedEnv env("TMPDIR", std::string("/var/tmp"));
    // "/var/tmp/" has 9 characters: the slash is added and the terminator is not counted; a 5-byte
    // buffer is too short and gives 0.
    EXPECT_EQ(GetTempPath(MAX_PATH, buffer), 9u);
    EXPECT_STREQ(buffer, "/var/tmp/");
    EXPECT_EQ(GetTempPath(5, buffer), 0u);
  }
  // An empty TMPDIR and an unset one both fall back to /tmp/.
  for (auto unset : {std::optional<std::string>(""), std::optional<std::string>()}) {
    ScopedEnv env("TMPDIR", unset);
    GetTempPath(MAX_PATH, buffer);
    EXPECT_STREQ(buffer, "/tmp/");
  }
}

TEST(TempFiles, TempFileNameCreatesNewFiles) {
  TempDir temp;
  char a[MAX_PATH], b[MAX_PATH];
  ASSERT_NE(GetTempFileName(temp.Path().c_str(), "pre", a), 0u);
  // With or without a trailing slash on the folder, the name starts with folder/pre; each call
  // creates a distinct file, so two entries exist.
  ASSERT_NE(GetTempFileName((temp.Path() + "/").c_str(), "pre", b), 0u);
  EXPECT_STRNE(a, b);
  EXPECT_EQ(std::string(a).rfind(temp.File("pre"), 0), 0u) << a;
  EXPECT_EQ(Entries(temp.Path()).size(), 2u);

  // A missing folder fails and empties the output; so does a folder name of 300 characters.
  EXPECT_EQ(GetTempFileName(temp.File("missing").c_str(), "pre", a), 0u);
  EXPECT_STREQ(a, "");
  EXPECT_EQ(GetTempFileName(std::string(300, 'd').c_str(), "pre", a), 0u);
}

TEST(WorkingDirectory, GetcwdNeedsRoomForTheTerminator) {
  std::string cwd = fs::current_path().string();
  std::vector<char> buffer(cwd.size() + 1);
  // A size equal to the path length leaves no room for the terminator and must give nullptr; one
  // byte more succeeds.
  EXPECT_EQ(_getcwd(buffer.data(), int(cwd.size())), nullptr);
  ASSERT_NE(_getcwd(buffer.data(), int(buffer.size())), nullptr);
  EXPECT_EQ(cwd, buffer.data());
}

}  // namespace
