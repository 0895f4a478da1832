// What verlado-list run tells while and after it copies, and its options.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "tests/support/test_support.h"

namespace {
// A list of pairs written through verlado-list make.
void MakeList(const std::string& list, const std::string& pairs) {
  // The pairs go to a scratch file that reaches make on standard input through a shell redirect.
  // The scratch directory lives until the command has ended. A failing ASSERT here ends only this
  // helper, not the calling test.
  TempDir scratch;
  WriteFileBytes(scratch.File("pairs"), Bytes(pairs.begin(), pairs.end()));
  ASSERT_EQ(RunCommand({"/bin/sh", "-c",
                        std::string(VERLADO_LIST) + " make '" + list + "' < '" +
                            scratch.File("pairs") + "'"})
                .status,
            0);
}

// The last line of a text, with its line end.
std::string LastLine(const std::string& text) {
  // The search starts one character before the end, so the text's own final newline is skipped.
  // Example: "x\ny\n" (size 4) is searched from index 2, finds the newline at 1 and gives "y\n". A
  // text with no earlier newline, or shorter than two characters, comes back whole.
  const std::size_t before = text.size() >= 2 ? text.rfind('\n', text.size() - 2)
                                              : std::string::npos;
  return text.substr(before == std::string::npos ? 0 : before + 1);
}

// regex_match must cover the whole last line, newline included. Groups 1 and 2 capture the file
// and byte counts, "files?" allows the singular, and seconds and rate need two decimals each.
const std::regex kSummary(R"((\d+) files?, (\d+) bytes copied in \d+\.\d\d s \(\d+\.\d\d MB/s\)
)");

// The sizes 3, 5 and 0 give the expected 3 files and 8 bytes, so an empty file still counts. In
// the second case only b is copied. Each case rewrites the same list l.
TEST(VerladoListRun, EndsWithFilesBytesSecondsAndRate) {
  TempDir dir;
  WriteFileBytes(dir.File("a"), Bytes(3, 'a'));
  WriteFileBytes(dir.File("b"), Bytes(5, 'b'));
  WriteFileBytes(dir.File("empty"), Bytes());
  struct Case {
    std::string pairs;
    int status;
    std::string files, bytes;
  } cases[] = {
      {dir.File("a") + "\t" + dir.File("o/a") + "\n" + dir.File("b") + "\t" + dir.File("o/b") +
           "\n" + dir.File("empty") + "\t" + dir.File("o/e") + "\n",
       0, "3", "8"},
      // A missing source is a warning; the run goes on.
      {dir.File("gone") + "\t" + dir.File("o/g") + "\n" + dir.File("b") + "\t" +
           dir.File("o/b") + "\n",
       1, "1", "5"},
  };
  for (const Case& c : cases) {
    MakeList(dir.File("l"), c.pairs);
    CommandResult r = RunCommand({VERLADO_LIST, "run", dir.File("l")});
    EXPECT_EQ(r.status, c.status) << r.err;
    std::smatch m;
    const std::string last = LastLine(r.out);
    // A failed match stops the test here, since m would then hold no groups.
    ASSERT_TRUE(std::regex_match(last, m, kSummary)) << r.out;
    EXPECT_EQ(m[1], c.files);
    EXPECT_EQ(m[2], c.bytes);
    // Not on a terminal: no byte counts, only the file lines and the end.
    EXPECT_EQ(r.out.find('\r'), std::string::npos);
  }
}

// --quiet is taken before or after LIST. Standard output stays empty, but the stderr message and
// status 1 remain, and a is still copied.
TEST(VerladoListRun, QuietPrintsOnlyTheMessages) {
  TempDir dir;
  WriteFileBytes(dir.File("a"), Bytes(3, 'a'));
  MakeList(dir.File("l"), dir.File("gone") + "\t" + dir.File("o/g") + "\n" + dir.File("a") +
                              "\t" + dir.File("o/a") + "\n");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{VERLADO_LIST, "run", dir.File("l"), "--quiet"},
        {VERLADO_LIST, "run", "--quiet", dir.File("l")}}) {
    CommandResult r = RunCommand(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Kann Datei nicht finden:\n" + dir.File("gone") + "\n");
  }
  EXPECT_EQ(ReadFileBytes(dir.File("o/a")), Bytes(3, 'a'));
}

// verlado-list with its standard output on a terminal of its own; returns
// what the terminal received.
std::string RunOnTerminal(const std::vector<std::string>& args) {
  // grantpt and unlockpt must succeed before the child can open the slave through its ptsname
  // path. Only fd 1 is opened there, with O_NOCTTY so it does not become the child's controlling
  // terminal. On failure the marker text makes the callers' find checks fail.
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return "(no terminal)";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, ::ptsname(master), O_WRONLY | O_NOCTTY, 0);
  // posix_spawn does not search PATH, so argv[0] also serves as the program's path.
  std::vector<char*> argv = {const_cast<char*>(VERLADO_LIST)};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t child;
  const bool started = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  std::string got;
  char piece[4096];
  // The terminal reports an error once the program has closed its side.
  for (long n; started && (n = ::read(master, piece, sizeof piece)) > 0;)
    got.append(piece, std::size_t(n));
  // The child is reaped only after its output is drained; its status is not checked.
  if (started) ::waitpid(child, nullptr, 0);
  ::close(master);
  return got;
}

TEST(VerladoListRun, ALargeFileShowsItsMovingByteCountOnATerminal) {
  TempDir dir;
  // 64 MiB plus one byte, 67108865. The first byte of each 4096-byte block holds the block
  // number's low 8 bits, so the data is not all zeros. The inner scope frees the buffer before the
  // run.
  constexpr std::size_t kSize = (std::size_t(64) << 20) + 1;
  {
    Bytes data(kSize, 0);
    for (std::size_t i = 0; i < kSize; i += 4096) data[i] = std::uint8_t(i >> 12);
    WriteFileBytes(dir.File("big"), data);
  }
  WriteFileBytes(dir.File("small"), Bytes(3, 's'));
  MakeList(dir.File("l"), dir.File("small") + "\t" + dir.File("o/small") + "\n" +
                              dir.File("big") + "\t" + dir.File("o/big") + "\n");
  std::string shown = RunOnTerminal({"run", dir.File("l")});
  // The terminal turns each line end into "\r\n".
  const std::string size = std::to_string(kSize);
  // An intermediate count of 16777216 (16 MiB) must follow a '\r' that rewrites the line. The
  // final count, equal to the size, ends in "\r\n", and the 3-byte file shows no count.
  EXPECT_NE(shown.find("\r16777216 of " + size + " bytes"), std::string::npos) << shown;
  EXPECT_NE(shown.find("\r" + size + " of " + size + " bytes\r\n"), std::string::npos) << shown;
  EXPECT_EQ(shown.find(" of 3 bytes"), std::string::npos) << shown;
  // The summary adds both sizes: kSize + 3 = 67108868 bytes.
  EXPECT_NE(shown.find("2 files, " + std::to_string(kSize + 3) + " bytes copied"),
            std::string::npos);
  EXPECT_EQ(RunOnTerminal({"run", dir.File("l"), "--quiet"}), "");
  EXPECT_EQ(std::filesystem::file_size(dir.File("o/big")), kSize);
}

// rfind(..., 0) == 0 checks that help begins with the usage text. Make with "--flag=7" rewrites
// the list from the printf pipe, and show prints the flag as the third column.
TEST(VerladoListRun, HelpVersionAndOptionValuesAsGnuToolsTakeThem) {
  TempDir dir;
  CommandResult help = RunCommand({VERLADO_LIST, "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Usage: verlado-list make LIST", 0), 0u) << help.out;
  for (const char* part : {"--flag", "--quiet", "--version", "\nExit status:\n", "MB/s"})
    EXPECT_NE(help.out.find(part), std::string::npos) << part;
  CommandResult version = RunCommand({VERLADO_LIST, "--version"});
  EXPECT_EQ(version.out, "verlado-list " QUORIN_VERSION "\n");
  MakeList(dir.File("l"), "");
  ASSERT_EQ(RunCommand({"/bin/sh", "-c",
                        std::string("printf 'a\\tb\\n' | ") + VERLADO_LIST + " make --flag=7 '" +
                            dir.File("l") + "'"})
                .status,
            0);
  EXPECT_EQ(RunCommand({VERLADO_LIST, "show", dir.File("l")}).out, "a\tb\t7\n");
  // Each case must exit with status 2 and name its reason on stderr.
  const std::pair<std::vector<std::string>, std::string> refused[] = {
      {{"run", dir.File("l"), "--quiet=yes"}, "takes no value"},
      {{"show", dir.File("l"), "--quiet"}, "unknown option '--quiet'"},
      {{"make", dir.File("l"), "--flag=256"}, "--flag takes 0 to 255"},
      {{"run", dir.File("l"), dir.File("l")}, "run takes one LIST"},
  };
  for (const auto& [args, part] : refused) {
    std::vector<std::string> argv = {VERLADO_LIST};
    argv.insert(argv.end(), args.begin(), args.end());
    CommandResult r = RunCommand(argv);
    EXPECT_EQ(r.status, 2) << part;
    EXPECT_NE(r.err.find(part), std::string::npos) << r.err;
  }
}
}  // namespace
