// Where the command-line tools write their files: through links, into
// pipes in place, and, when they cannot, with the path and the reason.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/file_test_helpers.h"
#include "tests/support/test_support.h"
#include "tests/support/unprivileged.h"

namespace {
// QUORIN_CLI goes first as the program path, because RunCommand spawns without searching PATH.
CommandResult QuorinCli(std::vector<std::string> args) {
  args.insert(args.begin(), QUORIN_CLI);
  return RunCommand(args);
}

// verlado-list make LIST with pairs on its standard input.
CommandResult MakeList(const std::string& list, const std::string& pairs) {
  // The pairs pass through a file, because RunCommand gives the child /dev/null as input. The
  // scratch folder lives until the shell has finished.
  TempDir scratch;
  WriteFileBytes(scratch.File("pairs"), Bytes(pairs.begin(), pairs.end()));
  // The paths are put in single quotes for sh, so they must not contain one.
  return RunCommand({"/bin/sh", "-c",
                     std::string(VERLADO_LIST) + " make '" + list + "' < '" +
                         scratch.File("pairs") + "'"});
}

std::string Text(const std::string& path) {
  Bytes bytes = ReadFileBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

class OutputPaths : public ::testing::Test {
 protected:
  void SetUp() override {
    // Small enough for a pipe to hold its decoded copy whole.
    WriteFileBytes(Image(), MakeBmp(4, 4, 24, [](int x, int) {
                     return x == 1 ? RGB(255, 0, 0) : RGB(255, 255, 255);
                   }));
    // Every test needs this traced contour: the links test compares against it and the show cases
    // read it.
    ASSERT_EQ(QuorinCli({"trace", Image(), "-o", Contour()}).status, 0);
  }
  std::string Image() const { return dir.File("image.bmp"); }
  std::string Contour() const { return dir.File("contour.QuorinDaten"); }
  TempDir dir;
};

TEST_F(OutputPaths, ToolsWriteThroughLinksIntoTheFilesTheyName) {
  std::filesystem::create_directory(dir.File("real"));
  std::filesystem::create_directory(dir.File("links"));
  WriteFileBytes(dir.File("real/c.QuorinDaten"), Bytes{'o', 'l', 'd'});
  std::filesystem::create_symlink("../real/c.QuorinDaten", dir.File("links/c.QuorinDaten"));
  std::filesystem::create_symlink("../real/d.bmp", dir.File("links/d.bmp"));  // names nothing yet
  std::filesystem::create_symlink("../real/l", dir.File("links/l"));
  const std::string pairs = "/a\t/b\n";
  // Each tool writes through a link. c replaces an existing target, while d and l must create
  // theirs rather than replace the link.
  EXPECT_EQ(QuorinCli({"trace", Image(), "-o", dir.File("links/c.QuorinDaten")}).status, 0);
  EXPECT_EQ(QuorinCli({"decode", Image(), dir.File("links/d.bmp")}).status, 0);
  EXPECT_EQ(MakeList(dir.File("links/l"), pairs).status, 0);
  EXPECT_EQ(Text(dir.File("real/c.QuorinDaten")), Text(Contour()));
  EXPECT_EQ(Text(dir.File("real/d.bmp")).substr(0, 2), "BM");
  // The list written through the link has 13 bytes for the one pair.
  EXPECT_EQ(ReadFileBytes(dir.File("real/l")).size(), 4u + 2 + 2 + 2 + 2 + 1);
  for (const char* link : {"links/c.QuorinDaten", "links/d.bmp", "links/l"})
    EXPECT_TRUE(std::filesystem::is_symlink(dir.File(link))) << link;
  // No temporary or replacement file is left beside the targets.
  EXPECT_EQ(Entries(dir.File("real")), (std::vector<std::string>{"c.QuorinDaten", "d.bmp", "l"}));
}

TEST_F(OutputPaths, ToolsWriteIntoAPipeNamedByItsProcEntry) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);  // inherited by the tools
  // The read end is non-blocking, so a case whose tool wrote nothing reads -1 instead of hanging;
  // that count is taken as 0 below.
  ASSERT_EQ(::fcntl(ends[0], F_SETFL, O_NONBLOCK), 0);
  // Inside each tool, /proc/self/fd/N resolves to its own inherited copy of the write end.
  const std::string entry = "/proc/self/fd/" + std::to_string(ends[1]);
  std::filesystem::create_symlink(entry, dir.File("to-pipe"));
  const struct Case {
    std::function<CommandResult()> run;
    std::string start;  // what the pipe must carry first
  } cases[] = {
      {[&] { return QuorinCli({"decode", Image(), entry}); }, "BM"},
      {[&] { return QuorinCli({"show", Contour(), "--svg", dir.File("to-pipe")}); }, "<?xml"},
      {[&] { return MakeList(entry, "/a\t/b\n"); }, std::string("\1\0\0\0\2\0/a", 8)},
      {[&] { return MakeList(dir.File("to-pipe"), "/a\t/b\n"); }, std::string("\1\0\0\0", 4)},
  };
  // Each case is read before the next one runs, so the pipe carries one tool's output at a time,
  // and the small image keeps it within one read.
  for (const Case& c : cases) {
    CommandResult r = c.run();
    EXPECT_EQ(r.status, 0) << r.err;
    char carried[4096];
    const long n = ::read(ends[0], carried, sizeof carried);
    EXPECT_EQ(std::string(carried, std::size_t(std::max(n, 0L))).substr(0, c.start.size()),
              c.start);
  }
  // Writing into the pipe left the link itself in place.
  EXPECT_TRUE(std::filesystem::is_symlink(dir.File("to-pipe")));
  ::close(ends[0]);
  ::close(ends[1]);
}

TEST_F(OutputPaths, AWriteFailureNamesThePathAndTheReason) {
  std::filesystem::create_directory(dir.File("folder"));
  std::filesystem::create_directory(dir.File("taken.QuorinDaten"));
  const std::string folder = dir.File("folder"), absent = dir.File("absent/x");
  // The commands run while the array is built, before any check.
  const struct Case {
    CommandResult result;
    std::string message;
  } cases[] = {
      {QuorinCli({"decode", Image(), folder + "/"}),
       folder + "/: cannot write the file: Is a directory"},
      {QuorinCli({"decode", Image(), folder}), folder + ": cannot write the file: Is a directory"},
      {QuorinCli({"decode", Image(), ""}),
       "\"\": cannot write the file: No such file or directory"},
      {QuorinCli({"trace", Image(), "-o", dir.File("taken")}),
       dir.File("taken.QuorinDaten") + ": cannot write the file: Is a directory"},
      {QuorinCli({"show", Contour(), "--svg", absent}),
       absent + ": cannot write the file: No such file or directory"},
      {MakeList(folder, "/a\t/b\n"), folder + ": cannot write the list: Is a directory"},
      {MakeList(absent, "/a\t/b\n"), absent + ": cannot write the list: No such file or directory"},
  };
  for (const Case& c : cases) {
    // Each failure must exit with status 3, and stderr must carry the path, quoted when empty, and
    // the system's reason.
    EXPECT_EQ(c.result.status, 3) << c.message;
    EXPECT_NE(c.result.err.find(c.message), std::string::npos) << c.result.err;
  }
}

TEST_F(OutputPaths, AFileTheUserMayNotWriteIsAWriteFailure) {
  // mkdtemp makes the folder 0700, so otherwise the unprivileged child could not reach the image
  // or the files in it.
  ASSERT_TRUE(OpenToEveryone(dir.Path()));
  const std::string contour = dir.File("kept.QuorinDaten"), list = dir.File("kept.lst");
  WriteFileBytes(contour, Bytes{'o', 'l', 'd'});
  WriteFileBytes(list, Bytes{'o', 'l', 'd'});
  // Read-only files stop a normal user but not root, hence the child run below.
  for (const std::string& path : {contour, list}) ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  const std::pair<std::function<CommandResult()>, std::string> cases[] = {
      {[&] { return QuorinCli({"trace", Image(), "-o", contour}); },
       contour + ": cannot write the file: Permission denied"},
      {[&] { return MakeList(list, "/a\t/b\n"); },
       list + ": cannot write the list: Permission denied"},
  };
  for (const auto& [run, message] : cases) {
    // The child tells whether the tool failed as it should; it cannot fail
    // this test itself.
    EXPECT_EQ(RunUnprivileged([&] {
                CommandResult r = run();
                // Any other outcome is printed to the child's stderr for the log and reported as
                // status 1.
                if (r.status == 3 && r.err.find(message) != std::string::npos) return 0;
                std::fprintf(stderr, "status %d: %s", r.status, r.err.c_str());
                return 1;
              }),
              0)
        << message;
  }
  // The refused writes left both files untouched.
  EXPECT_EQ(Text(contour), "old");
  EXPECT_EQ(Text(list), "old");
}
}  // namespace
