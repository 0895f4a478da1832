/*
 * Exercises the path and string helpers, directory creation, single-file and byte copying, program
 * and temporary file names, and the working-directory scope, all against real files in a fresh
 * temporary directory per test. Small helpers build byte patterns and read a path's mode and
 * inode, so a test can tell a rewritten file from an untouched one. The FileHelpers fixture gives
 * each test its directory through P. CopyOneFileTest adds a source with a chosen mode and a
 * shifted modification time, and a check that a failed copy keeps the old target and leaves no
 * other entry. Permission failures run through RunUnprivileged after the directory is opened to
 * everyone, and a file-size limit makes a write fail part-way.
 */
#include "util/file_helpers.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <latch>
#include <thread>
#include <filesystem>
#include <vector>

#include "platform/core/lowio.h"
#include "tests/support/file_test_helpers.h"
#include "tests/support/test_support.h"
#include "tests/support/unprivileged.h"

namespace fs = std::filesystem;

namespace {

// Byte i is ((i * 131 + seed) >> 3) cut to 8 bits. For example, i = 1 with seed 7 gives 138 >> 3 =
// 17. Different seeds give different contents, so source and old target can be told apart.
Bytes Pattern(std::size_t size, unsigned seed) {
  Bytes b(size);
  for (std::size_t i = 0; i < size; ++i) b[i] = std::uint8_t((i * 131 + seed) >> 3);
  return b;
}

// Only permission and special bits are kept. ~0u on a failed stat never equals an expected mode.
unsigned Mode(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? unsigned(st.st_mode & 07777) : ~0u;
}

// stat follows links, so a hard link reports the same inode as its file; 0 means stat failed.
ino_t Inode(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// ---- Path splitting and string edits ----

struct SplitCase {
  const char* path;
  const char* dir;
  const char* name;
  const char* ext;
};

// In each case the last '.' after the last '/' starts the extension, so a leading-dot name is all
// extension. MakePath must join the parts back into the exact input, and the drive part is always
// empty.
TEST(PathSplit, FollowsTheRuntimeRulesWithSlashes) {
  const SplitCase cases[] = {
      {"/a/b/f.txt", "/a/b/", "f", ".txt"},
      {"f.tar.gz", "", "f.tar", ".gz"},
      {"/a.b/c", "/a.b/", "c", ""},
      {"/a/.profile", "/a/", "", ".profile"},
      {"/a/b/", "/a/b/", "", ""},
      {"/", "/", "", ""},
      {"", "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    SplitPath parts = SplitPathParts(c.path);
    EXPECT_EQ(parts.drive, "");
    EXPECT_EQ(parts.dir, c.dir);
    EXPECT_EQ(parts.name, c.name);
    EXPECT_EQ(parts.ext, c.ext);
    EXPECT_EQ(MakePath(parts), c.path);
  }
}

// Out starts as "unchanged"; expected nullptr means the call returns false.
struct PathCase {
  const char* path;
  const char* expected;
};

// out is preset so that a call which returns false but still writes to out is caught.
void ExpectPathResults(bool (*fn)(const std::string&, std::string&),
                       std::initializer_list<PathCase> cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    std::string out = "unchanged";
    EXPECT_EQ(fn(c.path, out), c.expected != nullptr);
    EXPECT_EQ(out, c.expected ? c.expected : "unchanged");
  }
}

TEST(PathSplit, DirectoryOfNeedsAnAbsolutePath) {
  // The directory keeps its final '/', and a relative or empty path fails.
  ExpectPathResults(DirectoryOf, {{"/a/b/f.txt", "/a/b/"},
                                  {"/f.txt", "/"},
                                  {"/a/b/", "/a/b/"},
                                  {"a/f.txt", nullptr},
                                  {"f.txt", nullptr},
                                  {"", nullptr}});
}

TEST(PathSplit, FileNameOfNeedsANameAfterTheLastSlash) {
  // A path without '/' is its own file name, while a trailing '/' leaves no name and fails.
  ExpectPathResults(FileNameOf, {{"/a/b/f.txt", "f.txt"},
                                 {"f", "f"},
                                 {"/a/.profile", ".profile"},
                                 {"/a/b/", nullptr},
                                 {"", nullptr}});
}

TEST(PathSplit, PathWithoutExtensionNeedsAnAbsolutePath) {
  // Only the last extension is cut, and a dot in a directory name is not taken as one.
  ExpectPathResults(PathWithoutExtension, {{"/d/pic.gif", "/d/pic"},
                                           {"/d.x/pic", "/d.x/pic"},
                                           {"/d/a.b.c", "/d/a.b"},
                                           {"d/pic.gif", nullptr},
                                           {"", nullptr}});
}

TEST(PathSplit, ReplaceExtension) {
  struct Case {
    const char* path;
    const char* ext;
    const char* expected;
  };
  // A missing dot is added and a given one is not doubled, as both pic.gif cases show. The
  // relative "a.b.c" works here. An empty path or extension leaves out untouched.
  const Case cases[] = {
      {"/d/pic.gif", "QuorinDaten", "/d/pic.QuorinDaten"},
      {"/d/pic.gif", ".QuorinDaten", "/d/pic.QuorinDaten"},
      {"/d.x/pic", "bmp", "/d.x/pic.bmp"},
      {"a.b.c", "x", "a.b.x"},
      {"", "bmp", "unchanged"},
      {"/d/pic.gif", "", "unchanged"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " + " + c.ext);
    std::string out = "unchanged";
    ReplaceExtension(c.path, out, c.ext);
    EXPECT_EQ(out, c.expected);
  }
}

TEST(PathSplit, ContainsNoCaseFoldsOnlyAsciiLetters) {
  struct Case {
    const char* text;
    const char* part;
    bool expected;
  };
  // A match may sit anywhere in the text, as ".BMP" inside "/x.bmp.old" shows. A part longer than
  // what is left never matches.
  const Case cases[] = {
      {"/x/Bild.Tif", ".TIF", true},
      {"/x.bmp.old", ".BMP", true},
      {"/x/a.gif", ".TIF", false},
      {"/x/a.ti", ".TIF", false},
      {"/x/\xC4.tif", "\xE4.TIF", false},  // Latin-1 letters are not folded
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " / " + c.part);
    EXPECT_EQ(ContainsNoCase(c.text, c.part), c.expected);
  }
}

TEST(PathSplit, TrailingSlashes) {
  // Doubled trailing slashes shrink to one and an empty path becomes "/", so the result is never
  // empty.
  const std::pair<const char*, const char*> added[] = {
      {"/a//", "/a/"}, {"a", "a/"}, {"/", "/"}, {"", "/"}};
  for (const auto& [in, expected] : added) {
    std::string path = in;
    AddTrailingBackslash(path);
    EXPECT_EQ(path, expected) << in;
  }
  // One leading '/' is dropped and a trailing one ensured: "/a" gives "a/", "//a/b" gives "/a/b/".
  // An empty path is refused and stays empty.
  const std::pair<const char*, const char*> normalized[] = {
      {"/a", "a/"}, {"a/", "a/"}, {"//a/b", "/a/b/"}};
  for (const auto& [in, expected] : normalized) {
    std::string path = in;
    EXPECT_TRUE(NormalizeDirectory(path));
    EXPECT_EQ(path, expected) << in;
  }
  std::string empty;
  EXPECT_FALSE(NormalizeDirectory(empty));
  EXPECT_EQ(empty, "");
}

// Every byte of an odd name can be told from the text shown, on one line.
TEST(CharacterEdits, VisibleNameEscapesControlsBackslashesAndBytesThatAreNotUtf8) {
  // Escapes stay one-to-one because a real backslash is doubled. Bytes that do not form valid
  // UTF-8 are shown one by one as \xHH: cut, overlong, surrogate and beyond-range sequences. A C1
  // control is escaped even though its UTF-8 is valid.
  const std::pair<std::string, std::string> cases[] = {
      {"plain name.txt", "plain name.txt"},
      {"Grüße €/日本", "Grüße €/日本"},  // UTF-8 stays
      {"a\nb\tc\rd", "a\\nb\\tc\\rd"},
      {"\a\b\v\f", "\\a\\b\\v\\f"},
      {std::string("nul\0esc\x1b" "del\x7f", 12), "nul\\x00esc\\x1bdel\\x7f"},
      {"back\\slash\\n", "back\\\\slash\\\\n"},  // a shown \n is never a real one
      {"latin1 \xe4\xff", "latin1 \\xe4\\xff"},
      {"cut \xc3", "cut \\xc3"},
      {"overlong \xc0\xaf", "overlong \\xc0\\xaf"},
      {"surrogate \xed\xa0\x80", "surrogate \\xed\\xa0\\x80"},
      {"C1 \xc2\x85", "C1 \\xc2\\x85"},
      {"past the end \xf4\x90\x80\x80", "past the end \\xf4\\x90\\x80\\x80"},
  };
  for (const auto& [name, shown] : cases) EXPECT_EQ(VisibleName(name), shown);
}

TEST(CharacterEdits, WorkInPlaceAndOnCopies) {
  std::string text = "\"/a b/c\"";
  // Input and output may be the same string.
  RemoveChar(text, text, '"');
  EXPECT_EQ(text, "/a b/c");
  std::string out;
  ReplaceChar(text, out, '/', '\\');
  EXPECT_EQ(out, "\\a b\\c");
  ReplaceChar(text, text, ' ', '_');
  EXPECT_EQ(text, "/a_b/c");

  // Three '\r' are counted, whether followed by '\n' or not. FirstLine stops before the first
  // '\r', so a leading '\r' gives an empty line.
  EXPECT_EQ(CountCarriageReturns("one\r\ntwo\r\rthree"), 3);
  EXPECT_EQ(CountCarriageReturns("no breaks\n"), 0);
  FirstLine("one\r\ntwo", out);
  EXPECT_EQ(out, "one");
  FirstLine("single", out);
  EXPECT_EQ(out, "single");
  FirstLine("\rlead", out);
  EXPECT_EQ(out, "");
}

// ---- Files and directories ----

class FileHelpers : public ::testing::Test {
 protected:
  // Each test gets its own directory; P joins a name onto it.
  TempDir Temp;
  std::string P(const std::string& name) const { return Temp.File(name); }
};

TEST_F(FileHelpers, FileExistsForFilesAndDirectories) {
  WriteFileBytes(P("f"), {1});
  EXPECT_TRUE(FileExists(P("f").c_str()));
  EXPECT_TRUE(FileExists(Temp.Path().c_str()));
  EXPECT_FALSE(FileExists(P("missing").c_str()));
  // Directories count as existing, and nullptr gives false without a crash.
  EXPECT_FALSE(FileExists(nullptr));
}

TEST_F(FileHelpers, CreatePathToMakesEveryDirectoryBeforeTheLastSlash) {
  // Only directories before the last '/' are made, so a trailing '/' makes the whole path. Doubled
  // slashes are skipped, and "/" or "" succeed with nothing to do.
  ASSERT_TRUE(CreatePathTo(P("a/b/f.txt")));
  EXPECT_TRUE(fs::is_directory(P("a/b")));
  EXPECT_FALSE(fs::exists(P("a/b/f.txt")));

  ASSERT_TRUE(CreatePathTo(P("a/c//d/")));
  EXPECT_TRUE(fs::is_directory(P("a/c/d")));

  EXPECT_TRUE(CreatePathTo("/"));
  EXPECT_TRUE(CreatePathTo(""));
}

TEST_F(FileHelpers, CreatePathToWorksOnRelativePaths) {
  // The relative path is made under the directory this scope changes into.
  TChangeToPath into(nullptr, Temp.Path().c_str());
  ASSERT_TRUE(CreatePathTo("rel/sub/f"));
  EXPECT_TRUE(fs::is_directory(P("rel/sub")));
}

TEST_F(FileHelpers, CreatePathToTakesAFileAsAnExistingPrefix) {
  WriteFileBytes(P("file"), {1});
  // The existing prefix is a file, yet with only a file name after it nothing needs making. Going
  // one level deeper needs a directory inside a file, which fails.
  EXPECT_TRUE(CreatePathTo(P("file/x")));   // nothing to create
  EXPECT_FALSE(CreatePathTo(P("file/sub/x")));  // cannot make a directory in a file
}

TEST_F(FileHelpers, CreatePathToStopsAtADirectoryItCannotMake) {
  // The directory must be reachable by the unprivileged child. "ro" then gets mode 0505, so no one
  // but root may create in it, and 0 from the child means CreatePathTo returned false.
  ASSERT_TRUE(OpenToEveryone(Temp.Path()));
  fs::create_directory(P("ro"));
  fs::permissions(P("ro"), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read |
                               fs::perms::others_exec);
  EXPECT_EQ(RunUnprivileged([&] { return CreatePathTo(P("ro/a/b/f")) ? 1 : 0; }), 0);
  EXPECT_FALSE(fs::exists(P("ro/a")));
}

// Several runs that share new folders make them at the same moment: a
// folder that another run made between the look and mkdir is no failure.
TEST_F(FileHelpers, CreatePathToAcceptsFoldersMadeMeanwhileByOthers) {
  // Four threads each make the same nine-level path, 100 times. The latch releases them together
  // to widen the overlap, and any single false return fails the round.
  constexpr int kRuns = 4, kRounds = 100;
  for (int round = 0; round < kRounds; ++round) {
    const std::string path = P("r" + std::to_string(round) + "/a/b/c/d/e/f/g/h/t");
    std::latch start(kRuns);
    std::atomic<int> failures = 0;
    std::vector<std::thread> runs;
    for (int i = 0; i < kRuns; ++i)
      runs.emplace_back([&] {
        start.arrive_and_wait();
        if (!CreatePathTo(path)) ++failures;
      });
    for (std::thread& run : runs) run.join();
    ASSERT_EQ(failures, 0) << path;
  }
}

// Something that is no folder in a folder's place is still a failure, also
// when mkdir is the one to find it.
TEST_F(FileHelpers, CreatePathToRefusesADanglingLinkInAFoldersPlace) {
  // stat on a dangling link fails as for a missing name, so the creation goes on to mkdir, which
  // then finds the link in the way.
  fs::create_symlink(P("nowhere"), P("dangling"));
  EXPECT_FALSE(CreatePathTo(P("dangling/sub/t")));
}

TEST_F(FileHelpers, CreatePathToRefusesPathsOfMaxPathCharacters) {
  // Components of 50 characters keep every name within the file system's limit.
  std::string path = Temp.Path();
  // A path of MAX_PATH - 1 characters must be accepted and one of MAX_PATH refused. The loop adds
  // 51-character steps ("/" plus 50) while one more still fits under the limit.
  const std::size_t limit = MAX_PATH - 1;
  while (path.size() + 51 < limit) path += "/" + std::string(50, 'd');
  std::string longest = path + "/" + std::string(limit - path.size() - 1, 'f');
  ASSERT_EQ(longest.size(), limit);
  EXPECT_TRUE(CreatePathTo(longest));
  EXPECT_TRUE(fs::is_directory(path));

  // "/x/" plus the filler brings the size to exactly MAX_PATH. Even "x" must not be created, so
  // the length is refused before any mkdir.
  std::string tooLong = path + "/x/" + std::string(MAX_PATH - path.size() - 3, 'f');
  ASSERT_EQ(tooLong.size(), std::size_t(MAX_PATH));
  EXPECT_FALSE(CreatePathTo(tooLong));
  EXPECT_FALSE(fs::exists(path + "/x"));
}

// ---- Copying ----

class CopyOneFileTest : public FileHelpers {
 protected:
  // The old target has another size and seed than the source, so a leftover would show.
  const Bytes SourceBytes = Pattern(300000, 7);
  const Bytes OldTarget = Pattern(1000, 99);

  void MakeSource(fs::perms mode = fs::perms(0640)) {
    WriteFileBytes(P("src"), SourceBytes);
    fs::permissions(P("src"), mode);
    // The modification time moves back 50 hours and gains a sub-second part, so the equality check
    // later needs the copy to keep the time to the nanosecond, not just a recent one.
    fs::last_write_time(P("src"), fs::last_write_time(P("src")) - std::chrono::hours(50) +
                                      std::chrono::nanoseconds(123456789));
  }
  // The old target must be intact and no temporary file left anywhere.
  void ExpectOldTargetKept(const std::string& dir, const std::string& target) {
    EXPECT_EQ(ReadFileBytes(target), OldTarget);
    // Listing only the target proves no temporary file was left.
    EXPECT_EQ(Entries(dir), std::vector<std::string>{fs::path(target).filename().string()});
  }
};

TEST_F(CopyOneFileTest, CopiesContentsModeAndModificationTime) {
  MakeSource();
  ASSERT_TRUE(CopyOneFile(P("src").c_str(), P("dst").c_str(), false));
  EXPECT_EQ(ReadFileBytes(P("dst")), SourceBytes);
  EXPECT_EQ(Mode(P("dst")), 0640u);
  EXPECT_EQ(fs::last_write_time(P("dst")), fs::last_write_time(P("src")));
  EXPECT_EQ(Entries(Temp.Path()), (std::vector<std::string>{"dst", "src"}));
}

TEST_F(CopyOneFileTest, OverwritesALongerTarget) {
  WriteFileBytes(P("src"), {1, 2, 3});
  WriteFileBytes(P("dst"), Pattern(5000, 1));
  ASSERT_TRUE(CopyOneFile(P("src").c_str(), P("dst").c_str(), false));
  EXPECT_EQ(ReadFileBytes(P("dst")), (Bytes{1, 2, 3}));
}

TEST_F(CopyOneFileTest, CopiesAnEmptyFile) {
  WriteFileBytes(P("src"), {});
  WriteFileBytes(P("dst"), OldTarget);
  ASSERT_TRUE(CopyOneFile(P("src").c_str(), P("dst").c_str(), false));
  EXPECT_TRUE(ReadFileBytes(P("dst")).empty());
}

// With reset the 0444 source gives a 0644 target; without it the mode is copied.
TEST_F(CopyOneFileTest, ResetAttributesLeavesTheTargetWritableByItsOwner) {
  MakeSource(fs::perms(0444));
  ASSERT_TRUE(CopyOneFile(P("src").c_str(), P("kept").c_str(), false));
  EXPECT_EQ(Mode(P("kept")), 0444u);
  ASSERT_TRUE(CopyOneFile(P("src").c_str(), P("reset").c_str(), true));
  EXPECT_EQ(Mode(P("reset")), 0644u);
}

TEST_F(CopyOneFileTest, NamesDifferingInCaseAreDifferentFiles) {
  MakeSource();
  WriteFileBytes(P("SRC"), OldTarget);
  ASSERT_TRUE(CopyOneFile(P("src").c_str(), P("SRC").c_str(), false));
  EXPECT_EQ(ReadFileBytes(P("SRC")), SourceBytes);
}

// Three spellings of the same file: itself, a "./" path and a hard link. Each must return true
// without copying.
TEST_F(CopyOneFileTest, SameFileSucceedsWithoutCopying) {
  MakeSource();
  fs::create_hard_link(P("src"), P("link"));
  ino_t inode = Inode(P("src"));
  const std::string same[] = {P("src"), Temp.Path() + "/./src", P("link")};
  for (const auto& target : same) {
    SCOPED_TRACE(target);
    EXPECT_TRUE(CopyOneFile(P("src").c_str(), target.c_str(), true));
    EXPECT_EQ(Inode(P("src")), inode);  // a copy would have renamed a new file in
    EXPECT_EQ(ReadFileBytes(P("src")), SourceBytes);
  }
  EXPECT_EQ(Entries(Temp.Path()), (std::vector<std::string>{"link", "src"}));
}

TEST_F(CopyOneFileTest, MissingOrUnusableSourceFails) {
  WriteFileBytes(P("dst"), OldTarget);
  fs::create_directory(P("dir"));
  EXPECT_FALSE(CopyOneFile(P("missing").c_str(), P("dst").c_str(), false));
  EXPECT_FALSE(CopyOneFile(P("dir").c_str(), P("dst").c_str(), false));
  // Null on either side returns false, and ExpectOldTargetKept then checks that no failed call
  // touched dst or left anything behind.
  EXPECT_FALSE(CopyOneFile(nullptr, P("dst").c_str(), false));
  EXPECT_FALSE(CopyOneFile(P("dst").c_str(), nullptr, false));
  fs::remove(P("dir"));
  ExpectOldTargetKept(Temp.Path(), P("dst"));
}

TEST_F(CopyOneFileTest, FailureInAReadOnlyDirectoryKeepsTheOldTarget) {
  ASSERT_TRUE(OpenToEveryone(Temp.Path()));
  MakeSource();
  fs::create_directory(P("out"));
  WriteFileBytes(P("out/dst"), OldTarget);
  ::chmod(P("out/dst").c_str(), 0666);
  fs::permissions(P("out"), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read |
                                fs::perms::others_exec);
  EXPECT_EQ(RunUnprivileged([&] { return CopyOneFile(P("src").c_str(), P("out/dst").c_str(), false); }),
            0);
  ExpectOldTargetKept(P("out"), P("out/dst"));
}

// Limits the size of files this process may write, so that a copy fails
// half-way also for root.
class FileSizeLimit {
 public:
  // SIGXFSZ is ignored so that exceeding the limit makes the write fail instead of ending the
  // process. Only the soft limit is lowered, and the destructor restores both limit and handler.
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &Old);
    OldHandler = ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = Old;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &Old);
    ::signal(SIGXFSZ, OldHandler);
  }

 private:
  rlimit Old;
  sighandler_t OldHandler;
};

TEST_F(CopyOneFileTest, FailureHalfWayKeepsTheOldTarget) {
  MakeSource();
  fs::create_directory(P("out"));
  WriteFileBytes(P("out/dst"), OldTarget);
  fs::permissions(P("out/dst"), fs::perms(0444));
  bool copied;
  {
    // 150000 bytes of the 300000-byte source fit, so the write fails midway. The limit ends with
    // this scope, before the checks.
    FileSizeLimit limit(SourceBytes.size() / 2);
    copied = CopyOneFile(P("src").c_str(), P("out/dst").c_str(), true);
  }
  EXPECT_FALSE(copied);
  ExpectOldTargetKept(P("out"), P("out/dst"));
  EXPECT_EQ(Mode(P("out/dst")), 0644u);  // attributes are reset even so
}

TEST_F(CopyOneFileTest, ADirectoryInTheTargetsPlaceStays) {
  MakeSource();
  fs::create_directories(P("out/dst"));
  // The directory is neither replaced nor removed, and nothing else is left in out.
  EXPECT_FALSE(CopyOneFile(P("src").c_str(), P("out/dst").c_str(), false));
  EXPECT_TRUE(fs::is_directory(P("out/dst")));
  EXPECT_EQ(Entries(P("out")), std::vector<std::string>{"dst"});
}

TEST_F(FileHelpers, CopyBytesMovesExactlyCountBytes) {
  const Bytes data = Pattern(200000, 3);
  WriteFileBytes(P("in"), data);
  TFileHandle in(_open(P("in").c_str(), _O_RDONLY));
  TFileHandle out(_open(P("out").c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC));
  ASSERT_TRUE(in.IsOpen() && out.IsOpen());
  // Whence 0 is SEEK_SET and 1 is SEEK_CUR. Copying starts at each handle's current position: from
  // offset 10 in the input.
  ASSERT_EQ(_lseek(in.Get(), 10, 0), 10);
  ASSERT_TRUE(CopyBytes(in.Get(), out.Get(), 150000));  // several buffer loads
  EXPECT_EQ(_lseek(in.Get(), 0, 1), 150010);  // handles stay open where the copy ended
  // A count of 0 succeeds and a negative one fails.
  EXPECT_TRUE(CopyBytes(in.Get(), out.Get(), 0));
  EXPECT_FALSE(CopyBytes(in.Get(), out.Get(), -1));
  EXPECT_FALSE(CopyBytes(in.Get(), out.Get(), 50000));  // only 39990 bytes are left
  // Only bytes 10 to 150009 are in out, so the failed short copy added nothing.
  EXPECT_EQ(ReadFileBytes(P("out")), Bytes(data.begin() + 10, data.begin() + 150010));
}

// ---- Program directory, unique and temporary names ----

TEST(ProgramFiles, ModuleDirectoryHoldsTheRunningProgram) {
  std::string dir = "stale";
  // The call returns a reference to its own argument, which it overwrites with an absolute path
  // ending in '/'.
  EXPECT_EQ(&ModuleDirectory(dir), &dir);
  ASSERT_FALSE(dir.empty());
  EXPECT_EQ(dir.front(), '/');
  EXPECT_EQ(dir.back(), '/');
  EXPECT_TRUE(fs::exists(dir + "test_util"));
}

TEST(ProgramFiles, UniqueFileNameSkipsExistingNames) {
  std::string dir;
  ModuleDirectory(dir);
  // The process id in the prefix keeps concurrent test runs from sharing names. Numbering starts
  // at 0, so with 0 and 1 present the next name is 2.
  const std::string prefix = "unique-name-" + std::to_string(::getpid()) + "-";
  std::string name;
  UniqueFileName(name, prefix, ".tmp");
  EXPECT_EQ(name, dir + prefix + "0.tmp");
  WriteFileBytes(name, {});
  if (!fs::exists(name)) GTEST_SKIP() << "the program's directory is not writable";
  WriteFileBytes(dir + prefix + "1.tmp", {});
  std::string next;
  UniqueFileName(next, prefix, ".tmp");
  EXPECT_EQ(next, dir + prefix + "2.tmp");
  fs::remove(name);
  fs::remove(dir + prefix + "1.tmp");
}

TEST(ProgramFiles, TempFileNameCreatesTheFileInTheTemporaryDirectory) {
  TempDir temp;
  ScopedEnv env("TMPDIR", temp.Path());
  std::string a, b;
  // Each call creates its file, so the second call must pick another name. Nonzero means success,
  // and exactly two entries must appear under TMPDIR.
  ASSERT_NE(TempFileName(a, "qt"), 0);
  ASSERT_NE(TempFileName(b, "qt"), 0);
  EXPECT_NE(a, b);
  EXPECT_EQ(a.rfind(temp.Path() + "/qt", 0), 0u) << a;
  EXPECT_TRUE(fs::is_regular_file(a));
  EXPECT_EQ(Entries(temp.Path()).size(), 2u);
}

TEST(ProgramFiles, TempFileNameFallsBackWhenTheTemporaryDirectoryIsMissing) {
  std::string name = "unchanged";
  {
    ScopedEnv env("TMPDIR", std::string("/nonexistent/quorin-tmp"));
    ASSERT_NE(TempFileName(name, "qt"), 0);
  }
  // With TMPDIR pointing nowhere, the name falls back to /tmp, and the file made there is removed
  // afterwards.
  EXPECT_EQ(name.rfind("/tmp/qt", 0), 0u) << name;
  EXPECT_TRUE(fs::is_regular_file(name));
  fs::remove(name);
}

// ---- Working directory scope ----

TEST_F(FileHelpers, ChangeToPathRestoresTheWorkingDirectory) {
  const fs::path start = fs::current_path();
  fs::create_directories(P("sub"));
  {
    // The doubled trailing slash is accepted. Paths are compared in canonical form because the
    // current directory is reported resolved.
    TChangeToPath change(nullptr, (P("sub") + "//").c_str());
    EXPECT_EQ(fs::current_path(), fs::canonical(P("sub")));
  }
  EXPECT_EQ(fs::current_path(), start);
  {
    // With a first path given, leaving the scope goes there instead of back to the start, so the
    // start is restored by hand below.
    TChangeToPath change(Temp.Path().c_str(), P("sub").c_str());
    EXPECT_EQ(fs::current_path(), fs::canonical(P("sub")));
  }
  EXPECT_EQ(fs::current_path(), fs::canonical(Temp.Path()));
  fs::current_path(start);
  {
    // An empty target leaves the working directory unchanged.
    TChangeToPath change(nullptr, "");
    EXPECT_EQ(fs::current_path(), start);
  }
  {
    TChangeToPath change(nullptr, "/");
    EXPECT_EQ(fs::current_path(), fs::path("/"));
  }
  EXPECT_EQ(fs::current_path(), start);
}

}  // namespace
