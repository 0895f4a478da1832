#include "verlado_app/copy_engine.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <set>
#include <thread>

#include "platform/core/files.h"
#include "platform/core/lowio.h"
#include "util/file_helpers.h"
#include "tests/support/open_hook.h"
#include "tests/support/test_support.h"
#include "tests/support/unprivileged.h"

namespace fs = std::filesystem;

namespace {
// How often this test program opened the watched path, and how often it
// looked at it by name otherwise (existence tests and status queries).
std::string gWatched;
int gOpens = 0;
int gLooks = 0;

void Note(const char* path, int& counter) {
  if (!gWatched.empty() && path && gWatched == path) ++counter;
}
}  // namespace

int OnOpen(const char* path, int) {
  Note(path, gOpens);
  return 0;
}

extern "C" int access(const char* path, int mode) {
  Note(path, gLooks);
  return int(::syscall(SYS_faccessat, AT_FDCWD, path, mode));
}

extern "C" int stat(const char* path, struct stat* info) {
  Note(path, gLooks);
  return int(::syscall(SYS_newfstatat, AT_FDCWD, path, info, 0));
}

namespace {
Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Records the progress calls; can request cancel at a given call.
class RecordingManager : public TCopyManager {
 public:
  std::vector<int> Indices;
  int CancelAtCall = 0;
  std::function<void(int index)> OnProgress;
  void Progress(int index, int count, const std::string&, const std::string&) override {
    Indices.push_back(index);
    EXPECT_EQ(count, int(CopyList.size()));
    if (int(Indices.size()) == CancelAtCall) CancelRequested = true;
    if (OnProgress) OnProgress(index);
  }
};

// A small file system of its own, mounted for one test.
class ScopedTmpfs {
 public:
  ScopedTmpfs(const std::string& at, const char* size, unsigned long flags = 0) : At(at) {
    fs::create_directory(at);
    Mounted = ::mount("tmpfs", at.c_str(), "tmpfs", flags, size) == 0;
  }
  ~ScopedTmpfs() {
    if (Mounted) ::umount2(At.c_str(), MNT_DETACH);
  }
  ScopedTmpfs(const ScopedTmpfs&) = delete;
  ScopedTmpfs& operator=(const ScopedTmpfs&) = delete;
  bool Mounted = false;

 private:
  std::string At;
};

class CopyEngine : public ::testing::Test {
 protected:
  std::string P(const std::string& name) const { return dir.File(name); }
  void Source(const std::string& name, const std::string& text) { WriteFileBytes(P(name), Text(text)); }
  // Writes the list and loads it into the engine.
  bool Load(const std::vector<TCopyInfo>& entries) {
    EXPECT_TRUE(WriteCopyListFile(P("list").c_str(), entries));
    return manager.ReadCopyList(P("list").c_str());
  }
  TempDir dir;
  RecordingManager manager;
};

TEST_F(CopyEngine, EmptyListRunsCleanly) {
  ASSERT_TRUE(Load({}));
  EXPECT_TRUE(manager.Run());
  EXPECT_TRUE(manager.Messages.empty());
}

TEST_F(CopyEngine, BlanksAreTrimmedAndOnlyExactDuplicatesMerge) {
  ASSERT_TRUE(Load({{"/a", "/b", 1}, {"  /a ", " /b", 2}, {"/A", "/b", 3}, {"\t/a", "/b", 4}}));
  ASSERT_EQ(manager.CopyList.size(), 3u);
  EXPECT_EQ(manager.CopyList[0]->Flag, 1);  // the first occurrence keeps its flag
  EXPECT_EQ(manager.CopyList[1]->Source, "/A");  // names are case-sensitive
  EXPECT_EQ(manager.CopyList[2]->Source, "\t/a");  // only blanks are trimmed
}

TEST_F(CopyEngine, CopiesIntoNewFoldersAndTheIndexJumpsOverSkippedEntries) {
  Source("one", "1");
  Source("two", "22");
  ASSERT_TRUE(Load({{P("one"), P("out/x/one"), 0},
                    {P("two"), P("two"), 0},  // source equals target: skipped silently
                    {P("two"), P("out/two"), 0},
                    {P("one"), "", 0}, {P("one"), P("out/y/one"), 0}}));
  EXPECT_TRUE(manager.Run());
  EXPECT_TRUE(manager.Messages.empty());
  EXPECT_EQ(manager.Indices, (std::vector<int>{1, 3, 5}));
  EXPECT_EQ(ReadFileBytes(P("out/x/one")), Text("1"));
  EXPECT_EQ(ReadFileBytes(P("out/two")), Text("22"));
  EXPECT_EQ(ReadFileBytes(P("out/y/one")), Text("1"));
}

// Consecutive targets share their folder's handle; each must still land
// where its own path says, whichever folder the one before went to.
TEST_F(CopyEngine, EachTargetLandsInItsOwnFolderWhateverCameBefore) {
  fs::create_directories(P("out/a"));
  fs::create_directories(P("out/ab"));
  fs::create_directories(P("work/out/a"));
  fs::create_symlink("../ab/linked", P("out/a/link"));
  // Relative targets count from a folder inside the temporary one, so that
  // even a name counted from the wrong place stays in it.
  const TChangeToPath inTheTempDir(nullptr, P("work").c_str());
  struct Case {
    std::string target;
    std::string landsAt;  // relative to the temporary folder
  } cases[] = {
      {P("out/a/1"), "out/a/1"},
      {P("out/ab/2"), "out/ab/2"},  // a folder whose name begins like the last one's
      {P("out/a/3"), "out/a/3"},
      {P("out/a/sub/4"), "out/a/sub/4"},  // made on the way
      {P("out/5"), "out/5"},
      {P("work/out/a/6"), "work/out/a/6"},
      {"out/a/7", "work/out/a/7"},  // relative, after the same folder named absolutely
      {"8", "work/8"},
      {P("out/a/link"), "out/ab/linked"},  // a relative link counts from its own folder
  };
  std::vector<TCopyInfo> entries;
  for (const Case& c : cases) {
    const std::string source = "s" + std::to_string(entries.size());
    Source(source, c.landsAt);
    entries.push_back({P(source), c.target, 0});
  }
  ASSERT_TRUE(Load(entries));
  EXPECT_TRUE(manager.Run());
  EXPECT_TRUE(manager.Messages.empty());
  std::set<std::string> expected, copied;
  for (const Case& c : cases) {
    expected.insert(c.landsAt);
    EXPECT_EQ(ReadFileBytes(P(c.landsAt)), Text(c.landsAt)) << c.target;
  }
  for (const auto& item : fs::recursive_directory_iterator(dir.Path()))
    if (item.is_regular_file() && !item.is_symlink() && item.path().filename().string()[0] != 's' &&
        item.path().filename() != "list")
      copied.insert(fs::relative(item.path(), dir.Path()).string());
  EXPECT_EQ(copied, expected);
}

// The run's count of files and bytes holds what was written: a target that
// is another name of its source (a hard link) is no copy.
TEST_F(CopyEngine, CountsOnlyFilesReallyCopied) {
  Source("one", "123");
  Source("two", "45");
  fs::create_hard_link(P("one"), P("same"));
  ASSERT_TRUE(Load({{P("one"), P("same"), 0}, {P("two"), P("t2"), 0}}));
  EXPECT_TRUE(manager.Run());
  EXPECT_TRUE(manager.Messages.empty());
  EXPECT_EQ(manager.FilesCopied, 1);
  EXPECT_EQ(manager.BytesCopied, 2);
  EXPECT_EQ(ReadFileBytes(P("same")), Text("123"));
}

TEST_F(CopyEngine, MissingSourcesAreWarningsAndTheRunGoesOn) {
  Source("one", "1");
  ASSERT_TRUE(Load({{P("gone"), P("t1"), 0}, {P("one"), P("t2"), 0}}));
  EXPECT_TRUE(manager.Run());
  EXPECT_EQ(manager.Messages, (std::vector<std::string>{"Kann Datei nicht finden:\r\n" + P("gone")}));
  EXPECT_EQ(ReadFileBytes(P("t2")), Text("1"));
}

TEST_F(CopyEngine, ErrorsEndTheRunWithTheirMessage) {
  Source("one", "1");
  Source("file", "I am a file");
  fs::create_directory(P("folder"));
  WriteFileBytes(P("kept"), Text("old"));
  const std::string tooLong = "/" + std::string(300, 'x') + "/t";
  struct Case {
    std::vector<TCopyInfo> list;
    std::string message;
  } cases[] = {
      {{{P("one"), P("file/sub/t"), 0}},
       "Fehler bei Pfaderzeugung:\r\n" + P("file/sub/") + "\r\nVorgang abgebrochen!"},
      {{{P("one"), tooLong, 0}},
       "Fehler bei Pfaderzeugung:\r\n/" + std::string(300, 'x') + "/\r\nVorgang abgebrochen!"},
      // A folder cannot be copied; the old target stays as it was.
      {{{P("folder"), P("kept"), 0}}, "Kann Datei nicht kopieren:\r\n" + P("kept") + "\r\nVorgang abgebrochen!"},
  };
  for (const Case& c : cases) {
    RecordingManager m;
    m.CheckSpace = false;
    ASSERT_TRUE(WriteCopyListFile(P("list").c_str(), c.list));
    ASSERT_TRUE(m.ReadCopyList(P("list").c_str()));
    EXPECT_FALSE(m.Run());
    EXPECT_EQ(m.Messages, std::vector<std::string>{c.message});
  }
  EXPECT_EQ(ReadFileBytes(P("kept")), Text("old"));
}

// Targets whose folders cannot be made: the space check lets them through
// to the folder step, whose message names the folder as given.
TEST_F(CopyEngine, TargetsWhoseFoldersCannotBeMadeAreNamedInTheMessage) {
  Source("one", "1");
  Source("file", "I am a file");
  fs::create_symlink(P("loop-b"), P("loop-a"));
  fs::create_symlink(P("loop-a"), P("loop-b"));
  const std::string longName = P(std::string(300, 'x'));
  // Components of 200 bytes; the whole path one byte over the limit.
  std::string deep = dir.Path();
  while (deep.size() + 201 < std::size_t(MAX_PATH)) deep += "/" + std::string(200, 'd');
  const std::string tooLong = deep + "/" + std::string(MAX_PATH - deep.size() - 1, 't');
  ASSERT_EQ(tooLong.size(), std::size_t(MAX_PATH));
  const std::pair<std::string, std::string> cases[] = {
      {longName + "/t", longName + "/"},
      {P("loop-a/sub/t"), P("loop-a/sub/")},
      {tooLong, deep + "/"},
  };
  for (const auto& [target, folder] : cases) {
    RecordingManager m;
    ASSERT_TRUE(WriteCopyListFile(P("list").c_str(), {{P("one"), target, 0}}));
    ASSERT_TRUE(m.ReadCopyList(P("list").c_str()));
    EXPECT_FALSE(m.Run());
    EXPECT_EQ(m.Messages, std::vector<std::string>{"Fehler bei Pfaderzeugung:\r\n" + folder +
                                                   "\r\nVorgang abgebrochen!"});
  }
  // A folder nobody may write in, root included.
  ScopedTmpfs readOnly(P("ro"), "size=1m", MS_RDONLY);
  if (readOnly.Mounted) {
    RecordingManager m;
    ASSERT_TRUE(WriteCopyListFile(P("list").c_str(), {{P("one"), P("ro/new/t"), 0}}));
    ASSERT_TRUE(m.ReadCopyList(P("list").c_str()));
    EXPECT_FALSE(m.Run());
    EXPECT_EQ(m.Messages, std::vector<std::string>{"Fehler bei Pfaderzeugung:\r\n" + P("ro/new/") +
                                                   "\r\nVorgang abgebrochen!"});
  }
  // Relative targets are named as given.
  TChangeToPath into(nullptr, dir.Path().c_str());
  RecordingManager m;
  ASSERT_TRUE(WriteCopyListFile(P("list").c_str(), {{P("one"), "file/sub/t", 0}}));
  ASSERT_TRUE(m.ReadCopyList(P("list").c_str()));
  EXPECT_FALSE(m.Run());
  EXPECT_EQ(m.Messages,
            std::vector<std::string>{"Fehler bei Pfaderzeugung:\r\nfile/sub/\r\nVorgang abgebrochen!"});
}

// A target as long as the platform allows is copied like any other.
TEST_F(CopyEngine, CopiesToATargetOfTheLongestPath) {
  Source("one", "1");
  std::string deep = dir.Path();
  while (deep.size() + 201 < std::size_t(MAX_PATH) - 1) deep += "/" + std::string(200, 'd');
  const std::string target = deep + "/" + std::string(MAX_PATH - 2 - deep.size(), 't');
  ASSERT_EQ(target.size(), std::size_t(MAX_PATH) - 1);
  ASSERT_TRUE(Load({{P("one"), target, 0}}));
  EXPECT_TRUE(manager.Run());
  EXPECT_TRUE(manager.Messages.empty());
  EXPECT_EQ(ReadFileBytes(target), Text("1"));
}

TEST_F(CopyEngine, FailedCopyIntoAReadOnlyFolderKeepsTheOldTarget) {
  ASSERT_TRUE(OpenToEveryone(dir.Path()));
  Source("one", "new");
  fs::create_directory(P("ro"));
  WriteFileBytes(P("ro/t"), Text("old"));
  ::chmod(P("ro/t").c_str(), 0666);
  fs::permissions(P("ro"), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read |
                               fs::perms::others_exec);
  ASSERT_TRUE(Load({{P("one"), P("ro/t"), 0}}));
  EXPECT_EQ(RunUnprivileged([&] { return manager.Run() ? 1 : 0; }), 0);
  EXPECT_EQ(ReadFileBytes(P("ro/t")), Text("old"));
}

// The space check's open of a source serves its copy too: one open, and one
// look at the name before the copy, whatever the list's length.
TEST_F(CopyEngine, EachSourceIsOpenedOnce) {
  Source("one", "1");
  ASSERT_TRUE(Load({{P("one"), P("out/one"), 0}}));
  gWatched = P("one");
  gOpens = gLooks = 0;
  EXPECT_TRUE(manager.Run());
  gWatched.clear();
  EXPECT_EQ(gOpens, 1);
  EXPECT_EQ(gLooks, 1);
  EXPECT_EQ(ReadFileBytes(P("out/one")), Text("1"));
}

// What happens to a source between the space check and its copy shows in
// the copy, as when the copy opened it only then.
TEST_F(CopyEngine, SourcesChangedAfterTheCheckAreCopiedAsTheyAreNow) {
  struct Case {
    const char* change;
    std::function<void()> make;
    std::vector<std::string> messages;
    std::optional<std::string> copied;  // none: no target
  } cases[] = {
      {"unchanged", [] {}, {}, "two"},
      {"rewritten", [&] { Source("two", "rewritten"); }, {}, "rewritten"},
      {"rewritten, same length", [&] { Source("two", "TWO"); }, {}, "TWO"},
      {"replaced", [&] {
         Source("new", "replaced");
         fs::rename(P("new"), P("two"));
       }, {}, "replaced"},
      {"removed", [&] { fs::remove(P("two")); }, {"Kann Datei nicht finden:\r\n" + P("two")},
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    Source("one", "1");
    Source("two", "two");
    fs::remove_all(P("out"));
    RecordingManager m;
    ASSERT_TRUE(WriteCopyListFile(P("list").c_str(), {{P("one"), P("out/one"), 0},
                                                      {P("two"), P("out/two"), 0}}));
    ASSERT_TRUE(m.ReadCopyList(P("list").c_str()));
    m.OnProgress = [&](int index) {
      if (index == 1) c.make();
    };
    EXPECT_TRUE(m.Run());
    EXPECT_EQ(m.Messages, c.messages);
    if (c.copied)
      EXPECT_EQ(ReadFileBytes(P("out/two")), Text(*c.copied));
    else
      EXPECT_FALSE(fs::exists(P("out/two")));
  }
}

TEST_F(CopyEngine, CancelStopsBeforeTheNextFile) {
  Source("one", "1");
  ASSERT_TRUE(Load({{P("one"), P("t1"), 0}, {P("gone"), P("t0"), 0}, {P("one"), P("t2"), 0}}));
  manager.CancelAtCall = 1;
  EXPECT_FALSE(manager.Run());
  EXPECT_TRUE(fs::exists(P("t1")));
  EXPECT_FALSE(fs::exists(P("t2")));
  EXPECT_EQ(manager.Messages, (std::vector<std::string>{"Kann Datei nicht finden:\r\n" + P("gone"),
                                                        "Kopiervorgang abgebrochen!"}));
}

TEST_F(CopyEngine, SourcesLargerThanTheTargetFileSystemStopTheRunBeforeAnyCopy) {
  // A sparse file can claim more bytes than the whole file system holds.
  const std::uint64_t capacity = GetDiskCapacity(dir.Path().c_str());
  ASSERT_GT(capacity, 0u);
  Source("small", "s");
  Source("big", "");
  fs::resize_file(P("big"), capacity);
  // The entry with an empty target still counts against the first target's
  // file system.
  ASSERT_TRUE(Load({{P("small"), P("out/small"), 0}, {P("gone"), P("out/g"), 0}, {P("big"), "", 0}}));
  EXPECT_FALSE(manager.Run());
  EXPECT_FALSE(fs::exists(P("out")));
  EXPECT_EQ(manager.Messages,
            (std::vector<std::string>{"Kann Datei nicht finden:\r\n" + P("gone"),
                                      "Nicht genug Speicherkapazität auf dem Ziellaufwerk!"}));
}

// Pipes, devices and folders as sources: the space check counts them as
// unopenable without waiting on them, and their copy fails.
TEST_F(CopyEngine, SpecialSourcesAreUnopenableAndTheirCopyFails) {
  ASSERT_EQ(::mkfifo(P("fifo").c_str(), 0600), 0);
  fs::create_directory(P("folder"));
  std::vector<std::string> sources = {P("fifo"), P("folder")};
  if (::mknod(P("zero").c_str(), S_IFCHR | 0600, makedev(1, 5)) == 0) sources.push_back(P("zero"));
  for (const std::string& source : sources) {
    SCOPED_TRACE(source);
    RecordingManager m;
    ASSERT_TRUE(WriteCopyListFile(P("list").c_str(), {{source, P("t"), 0}}));
    ASSERT_TRUE(m.ReadCopyList(P("list").c_str()));
    auto check = std::async(std::launch::async, [&m] { return m.CheckTargetSpace(); });
    if (check.wait_for(std::chrono::seconds(20)) == std::future_status::timeout) {
      ADD_FAILURE() << "the space check waits on the pipe";
      TFileHandle writer(::open(P("fifo").c_str(), O_WRONLY | O_NONBLOCK));  // lets it go on
    }
    EXPECT_TRUE(check.get());
    EXPECT_EQ(m.Messages, std::vector<std::string>{"Kann Datei nicht öffnen:\r\n" + source});
    m.Messages.clear();
    EXPECT_FALSE(m.Run());
    EXPECT_EQ(m.Messages, std::vector<std::string>{"Kann Datei nicht kopieren:\r\n" + P("t") +
                                                   "\r\nVorgang abgebrochen!"});
    EXPECT_FALSE(fs::exists(P("t")));
  }
}

TEST_F(CopyEngine, UnreadableOrDamagedListsAreReportedAndCopyNothing) {
  fs::create_directory(P("a-folder"));
  Bytes good = {1, 0, 0, 0, 1, 0, 'a', 1, 0, 'b', 7};
  const std::pair<Bytes, std::string> damaged[] = {
      {Bytes(good.begin(), good.end() - 1), "Die Kopierliste ist beschädigt:\r\n"},
      {Bytes{0x10, 0, 0, 0, 1, 0}, "Die Kopierliste ist beschädigt:\r\n"},
      {Bytes{1, 0}, "Die Kopierliste ist beschädigt:\r\n"},
  };
  for (const auto& [bytes, header] : damaged) {
    WriteFileBytes(P("list"), bytes);
    TCopyManager m;
    EXPECT_FALSE(m.ReadCopyList(P("list").c_str()));
    EXPECT_TRUE(m.CopyList.empty());
    EXPECT_EQ(m.Messages, std::vector<std::string>{header + P("list")});
  }
  TCopyManager m;
  EXPECT_FALSE(m.ReadCopyList(P("a-folder").c_str()));
  EXPECT_EQ(m.Messages, std::vector<std::string>{"Kann Datei nicht öffnen:\r\n" + P("a-folder")});
  TCopyManager missing;
  EXPECT_FALSE(missing.ReadCopyList(P("no-list").c_str()));
  EXPECT_EQ(missing.Messages, std::vector<std::string>{"Kann Datei nicht finden:\r\n" + P("no-list")});
  WriteFileBytes(P("list"), good);
  std::vector<TCopyInfo> raw;
  ASSERT_EQ(ReadCopyListEntries(P("list").c_str(), raw), CopyListResult::Ok);
  EXPECT_EQ(raw[0].Flag, 7);
}
// A list from a named pipe has no length to ask for: it is read to its end,
// here written in pieces with pauses that a single read would not wait for.
TEST_F(CopyEngine, ReadsAListFromANamedPipe) {
  ASSERT_TRUE(WriteCopyListFile(P("stored").c_str(), {{"/a", "/b", 3}, {"/c", "/d", 4}}));
  const Bytes stored = ReadFileBytes(P("stored"));
  ASSERT_EQ(::mkfifo(P("fifo").c_str(), 0600), 0);
  // A reader that gives up early must fail this test, not end the program.
  struct IgnorePipeSignal {
    sighandler_t old = ::signal(SIGPIPE, SIG_IGN);
    ~IgnorePipeSignal() { ::signal(SIGPIPE, old); }
  } ignore;
  std::thread writer([&] {
    TFileHandle out(::open(P("fifo").c_str(), O_WRONLY));
    for (std::size_t at = 0; at < stored.size(); at += 5) {
      const std::size_t piece = std::min<std::size_t>(5, stored.size() - at);
      ASSERT_EQ(_write(out.Get(), stored.data() + at, piece), long(piece));
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  const bool read = manager.ReadCopyList(P("fifo").c_str());
  writer.join();
  ASSERT_TRUE(read) << manager.Messages[0];
  ASSERT_EQ(manager.CopyList.size(), 2u);
  EXPECT_EQ(manager.CopyList[1]->Target, "/d");
  EXPECT_EQ(manager.CopyList[1]->Flag, 4);
}

// Names in the messages show their odd bytes written out, one line each.
TEST_F(CopyEngine, MessagesShowOddNamesEscaped) {
  ASSERT_TRUE(Load({{P("gone\nname\xff"), P("t"), 0}}));
  EXPECT_TRUE(manager.Run());
  EXPECT_EQ(manager.Messages, std::vector<std::string>{"Kann Datei nicht finden:\r\n" + P("gone\\nname\\xff")});
}
// A sparse image longer than the target's free space, but not than its
// whole size, fits once its holes stay holes.
TEST_F(CopyEngine, ASparseSourceFitsWhereItsLengthWouldNot) {
  ScopedTmpfs small(P("small"), "size=8m");
  if (!small.Mounted) GTEST_SKIP() << "mounting a file system is not permitted here";
  WriteFileBytes(P("small/taken"), Bytes(5 << 20, 1));
  {
    TFileHandle image(_open(P("image").c_str(), _O_WRONLY | _O_CREAT));
    ASSERT_EQ(::ftruncate(image.Get(), 7 << 20), 0);
    ASSERT_EQ(::pwrite(image.Get(), "data", 4, 3 << 20), 4);
  }
  ASSERT_TRUE(Load({{P("image"), P("small/image"), 0}}));
  EXPECT_TRUE(manager.Run()) << manager.Messages.front();
  EXPECT_EQ(ReadFileBytes(P("small/image")), ReadFileBytes(P("image")));
}
}  // namespace
