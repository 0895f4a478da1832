// verlado-list run as a real process, with its list on stdin where it makes one.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "tests/support/test_support.h"

namespace {
CommandResult List(const std::vector<std::string>& args, const std::string& input = "") {
  TempDir scratch;
  WriteFileBytes(scratch.File("in"), Bytes(input.begin(), input.end()));
  std::string command = std::string(VERLADO_LIST);
  for (const auto& a : args) command += " '" + a + "'";
  return RunCommand({"/bin/sh", "-c", command + " < '" + scratch.File("in") + "'"});
}

TEST(VerladoList, MakeAndShowRoundTripTheListAsStored) {
  TempDir dir;
  const std::string pairs = "/a b/x\t /t/x \r\n\n/src\t/dst\n";
  ASSERT_EQ(List({"make", dir.File("l"), "--flag", "200"}, pairs).status, 0);
  Bytes stored = ReadFileBytes(dir.File("l"));
  EXPECT_EQ(Bytes(stored.begin(), stored.begin() + 4), (Bytes{2, 0, 0, 0}));
  CommandResult shown = List({"show", dir.File("l")});
  EXPECT_EQ(shown.status, 0);
  EXPECT_EQ(shown.out, "/a b/x\t /t/x \t200\n/src\t/dst\t200\n");
}

TEST(VerladoList, RunReportsCleanWarningsAndErrorsByExitStatus) {
  TempDir dir;
  WriteFileBytes(dir.File("s"), Bytes{'x'});
  const std::string s = dir.File("s");
  struct Case {
    std::string pairs;
    int status;
    std::string err;
  } cases[] = {
      {s + "\t" + dir.File("o/t") + "\n", 0, ""},
      {s + "\t" + dir.File("o/t") + "\n" + dir.File("gone") + "\t" + dir.File("o/g") + "\n", 1,
       "Kann Datei nicht finden:\n" + dir.File("gone") + "\n"},
      {s + "\t" + s + "/sub/t\n", 2, "Fehler bei Pfaderzeugung:\n"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(List({"make", dir.File("l")}, c.pairs).status, 0);
    CommandResult r = List({"run", dir.File("l")});
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.err.substr(0, c.err.size()), c.err);
  }
  EXPECT_EQ(ReadFileBytes(dir.File("o/t")), Bytes{'x'});
}

TEST(VerladoList, RefusesBadUsageAndDamagedLists) {
  TempDir dir;
  WriteFileBytes(dir.File("damaged"), Bytes{9, 0, 0, 0});
  EXPECT_EQ(List({"make", dir.File("l")}, "no tab here\n").status, 2);
  EXPECT_EQ(List({"make", dir.File("l"), "--flag", "256"}).status, 2);
  EXPECT_EQ(List({"frob", dir.File("l")}).status, 2);
  EXPECT_EQ(List({"show", dir.File("damaged")}).status, 1);
  CommandResult r = List({"run", dir.File("damaged")});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("Die Kopierliste ist beschädigt:\n" + dir.File("damaged")), std::string::npos);
  EXPECT_EQ(List({"make", dir.File("missing/l")}, "a\tb\n").status, 3);
}
// A stored list: count, then per entry source, target (16-bit length and
// bytes) and the flag.
Bytes StoredList(const std::vector<std::pair<std::string, std::string>>& entries) {
  Bytes b = {std::uint8_t(entries.size()), 0, 0, 0};
  for (const auto& [source, target] : entries) {
    for (const std::string* text : {&source, &target}) {
      b.push_back(std::uint8_t(text->size()));
      b.push_back(0);
      b.insert(b.end(), text->begin(), text->end());
    }
    b.push_back(1);
  }
  return b;
}

std::string Quoted(const std::string& s) { return "'" + s + "'"; }

// Pipes and named pipes have no length to ask for: the list is read to its end.
TEST(VerladoList, ReadsListsFromPipesAndNamedPipes) {
  TempDir dir;
  WriteFileBytes(dir.File("s"), Bytes{'x'});
  WriteFileBytes(dir.File("l"), StoredList({{dir.File("s"), dir.File("o/t")}}));
  ASSERT_EQ(::mkfifo(dir.File("fifo").c_str(), 0600), 0);
  const std::string tool = VERLADO_LIST, list = Quoted(dir.File("l"));
  const std::string shown = dir.File("s") + "\t" + dir.File("o/t") + "\t1\n";
  const std::string viaPipe = "cat " + list + " | " + tool + " show /proc/self/fd/0";
  const std::string viaFifo = "cat " + list + " > " + Quoted(dir.File("fifo")) + " & " + tool +
                              " show " + Quoted(dir.File("fifo")) + "; wait";
  for (const std::string& command : {viaPipe, viaFifo}) {
    CommandResult r = RunCommand({"/bin/sh", "-c", command});
    EXPECT_EQ(r.status, 0) << command << "\n" << r.err;
    EXPECT_EQ(r.out, shown) << command;
  }
  CommandResult run = RunCommand({"/bin/sh", "-c", "cat " + list + " | " + tool + " run /proc/self/fd/0"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadFileBytes(dir.File("o/t")), Bytes{'x'});
}

// One entry is one line: tabs, newlines and bytes that are not UTF-8 in a
// name are written out, in the listing, the progress and the messages.
TEST(VerladoList, ShowsOddNamesEscaped) {
  TempDir dir;
  const std::string odd = dir.File("a\tb\nc\xff");
  WriteFileBytes(odd, Bytes{'x'});
  const std::string gone = dir.File("weg\n");
  WriteFileBytes(dir.File("l"), StoredList({{odd, dir.File("t\\1")}, {gone, dir.File("t2")}}));
  const std::string oddShown = dir.File("a\\tb\\nc\\xff");
  CommandResult shown = RunCommand({VERLADO_LIST, "show", dir.File("l")});
  EXPECT_EQ(shown.out, oddShown + "\t" + dir.File("t\\\\1") + "\t1\n" + dir.File("weg\\n") + "\t" +
                           dir.File("t2") + "\t1\n");
  CommandResult run = RunCommand({VERLADO_LIST, "run", dir.File("l")});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out.substr(0, run.out.find('\n') + 1),
            "[1/2] " + oddShown + " -> " + dir.File("t\\\\1") + "\n");
  EXPECT_EQ(run.err, "Kann Datei nicht finden:\n" + dir.File("weg\\n") + "\n");
  CommandResult missing = RunCommand({VERLADO_LIST, "show", dir.File("keine\nListe")});
  EXPECT_EQ(missing.err, "verlado-list: " + dir.File("keine\\nListe") + ": cannot open the list\n");
}

// Ctrl-C ends a run at once, also while it waits in a call that would not
// return by itself: here the list is a named pipe whose writer sends nothing.
TEST(VerladoList, CtrlCEndsARunThatWaits) {
  TempDir dir;
  const std::string fifo = dir.File("fifo"), err = dir.File("err");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT, 0600);
  const char* argv[] = {VERLADO_LIST, "run", fifo.c_str(), nullptr};
  pid_t child;
  ASSERT_EQ(posix_spawn(&child, argv[0], &actions, nullptr, const_cast<char**>(argv), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  // Our end opens once the run has opened the list: then it waits for bytes.
  int writer = -1;
  for (int tries = 0; writer < 0 && tries < 2000; ++tries) {
    writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (writer < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_GE(writer, 0);
  ::kill(child, SIGINT);
  int status = 0;
  pid_t ended = 0;
  for (int tries = 0; ended == 0 && tries < 2000; ++tries) {
    ended = ::waitpid(child, &status, WNOHANG);
    if (ended == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::close(writer);  // lets a run that did not end go on to its end
  if (ended == 0) ::waitpid(child, &status, 0);
  EXPECT_NE(ended, 0) << "still running after Ctrl-C";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;
  const Bytes said = ReadFileBytes(err);
  EXPECT_EQ(std::string(said.begin(), said.end()), "Kopiervorgang abgebrochen!\n");
}
}  // namespace
