// verlado-list: writes, reads and runs verlado's copy lists; --help lists
// the commands, options and exit codes.
//
// run: progress on stdout, the message list on stderr (Ctrl-C ends the run
// at once, also while it waits on a pipe; a file being copied keeps its old
// target).
//
// Names are shown with control characters and bytes that are not UTF-8
// written out (\t, \n, \xff, \\), so that one entry is one line.
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "tools/command_options.h"
#include "util/file_helpers.h"
#include "verlado_app/copy_engine.h"

namespace {
constexpr const char* kSynopsis =
    "Usage: verlado-list make LIST [--flag N] < PAIRS\n"
    "  or:  verlado-list show LIST\n"
    "  or:  verlado-list run LIST [--quiet]\n";

constexpr const char* kHelp =
    "Writes, shows and runs verlado's copy lists on the console.\n"
    "\n"
    "Commands:\n"
    "  make LIST           a copy list of the \"source<TAB>target\" lines on standard\n"
    "                      input\n"
    "  show LIST           the entries as stored, \"source<TAB>target<TAB>flag\"\n"
    "  run LIST            the copy verlado makes, without a window: a line per file,\n"
    "                      the byte count of a file over 64 MiB while it is copied\n"
    "                      (on a terminal only), and at the end the files and bytes\n"
    "                      copied, the seconds and MB/s (10^6 bytes per second)\n"
    "\n"
    "Options:\n"
    "  --flag N            the flag byte of every entry of make (0 to 255, default 0)\n"
    "  --quiet             run prints nothing but the messages\n"
    "  --help              this text\n"
    "  --version           the name and version\n"
    "\n"
    "An option's value follows as the next word or after '=' (--flag=1).\n"
    "\n"
    "Exit status:\n"
    "  0  done; run: copied without a message\n"
    "  1  run: copied with warnings; show: the list cannot be read or is damaged\n"
    "  2  wrong usage; run: an error, or cancelled (Ctrl-C)\n"
    "  3  make: the list not written\n";

constexpr TToolTexts kTool = {"verlado-list", kSynopsis, kHelp};

int Usage(const std::string& problem) { return UsageError(kTool, problem); }

int Make(const std::string& list, int flag) {
  std::vector<TCopyInfo> entries;
  std::string line;
  for (int number = 1; std::getline(std::cin, line); ++number) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    std::size_t tab = line.find('\t');
    if (tab == std::string::npos)
      return Usage("line " + std::to_string(number) + ": expected source<TAB>target");
    entries.push_back({line.substr(0, tab), line.substr(tab + 1), char(flag)});
  }
  if (!WriteCopyListFile(list.c_str(), entries)) {
    std::fprintf(stderr, "verlado-list: %s: cannot write the list: %s\n",
                 VisibleName(list).c_str(), std::strerror(errno));
    return 3;
  }
  return 0;
}

int Show(const std::string& list) {
  std::vector<TCopyInfo> entries;
  switch (ReadCopyListEntries(list.c_str(), entries)) {
    case CopyListResult::Ok: break;
    case CopyListResult::CannotOpen:
      std::fprintf(stderr, "verlado-list: %s: cannot open the list\n", VisibleName(list).c_str());
      return 1;
    case CopyListResult::Corrupt:
      std::fprintf(stderr, "verlado-list: %s: the list is damaged (shorter than its counts "
                           "say)\n", VisibleName(list).c_str());
      return 1;
  }
  for (const TCopyInfo& e : entries)
    std::printf("%s\t%s\t%u\n", VisibleName(e.Source).c_str(), VisibleName(e.Target).c_str(),
                unsigned(static_cast<unsigned char>(e.Flag)));
  return 0;
}

// Ctrl-C may come while the run waits in a call that never returns by
// itself (a list or a target that is a pipe nobody serves), so the run ends
// here and now. A copy under way never reaches its target, which keeps its
// old contents: the new ones are still in a temporary file.
void OnInterrupt(int) {
  static const char kCancelled[] = "Kopiervorgang abgebrochen!\n";
  [[maybe_unused]] ssize_t written = ::write(STDERR_FILENO, kCancelled, sizeof kCancelled - 1);
  ::_exit(2);
}

// The engine with progress lines on the console.
class TConsoleCopyManager : public TCopyManager {
 public:
  explicit TConsoleCopyManager(bool quiet) : Quiet(quiet), Terminal(::isatty(STDOUT_FILENO)) {}

  void Progress(int index, int count, const std::string& source,
                const std::string& target) override {
    if (Quiet) return;
    Shown = -1;
    std::printf("[%d/%d] %s -> %s\n", index, count, VisibleName(source).c_str(),
                VisibleName(target).c_str());
    std::fflush(stdout);
  }
  // A large file's count moves on its own line, rewritten in place; a log
  // file gets no such lines, where they would only pile up.
  void CopyProgress(std::int64_t done, std::int64_t size) override {
    if (Quiet || !Terminal || size <= kLargeFile || done == Shown) return;
    Shown = done;
    std::printf("\r%lld of %lld bytes", static_cast<long long>(done),
                static_cast<long long>(size));
    if (done == size) std::printf("\n");
    std::fflush(stdout);
  }

 private:
  static constexpr std::int64_t kLargeFile = std::int64_t(64) << 20;
  bool Quiet;
  bool Terminal;
  std::int64_t Shown = -1;  // the count on the line now
};

// "2 files, 1234 bytes copied in 0.01 s (0.12 MB/s)".
void PrintSummary(const TCopyManager& manager, std::chrono::steady_clock::duration took) {
  const double seconds = std::chrono::duration<double>(took).count();
  const double rate = seconds > 0 ? double(manager.BytesCopied) / seconds / 1e6 : 0;
  std::printf("%d %s, %lld bytes copied in %.2f s (%.2f MB/s)\n", manager.FilesCopied,
              manager.FilesCopied == 1 ? "file" : "files",
              static_cast<long long>(manager.BytesCopied), seconds, rate);
  std::fflush(stdout);
}

void PrintMessages(const std::vector<std::string>& messages) {
  for (const std::string& text : messages) {
    std::string shown;
    for (std::size_t i = 0; i < text.size(); ++i)
      if (text.compare(i, 2, "\r\n") != 0) shown += text[i];
    std::fprintf(stderr, "%s\n", shown.c_str());
  }
}

int RunList(const std::string& list, bool quiet) {
  struct sigaction action = {};
  action.sa_handler = OnInterrupt;
  sigaction(SIGINT, &action, nullptr);
  TConsoleCopyManager manager(quiet);
  const auto start = std::chrono::steady_clock::now();
  bool ok = manager.ReadCopyList(list.c_str()) && manager.Run();
  if (!quiet) PrintSummary(manager, std::chrono::steady_clock::now() - start);
  PrintMessages(manager.Messages);
  if (!ok) return 2;
  return manager.Messages.empty() ? 0 : 1;
}

bool ParseFlag(const std::string& text, int& flag) {
  const std::optional<std::uint64_t> value = ParseDecimal(text, 0, 255);
  if (value) flag = int(*value);
  return value.has_value();
}
// Each command takes one LIST and these options.
struct TCommand {
  const char* name;
  std::vector<TOptionRule> options;
};
const TCommand kCommands[] = {
    {"make", {{"--flag", true}}},
    {"show", {}},
    {"run", {{"--quiet", false}}},
};

int RunCommand(const std::string& command, const TCommandLine& line) {
  const std::string& list = line.Operands()[0];
  if (command == "show") return Show(list);
  if (command == "run") return RunList(list, line.Has("--quiet"));
  int flag = 0;
  if (auto text = line.Value("--flag"); text && !ParseFlag(*text, flag))
    return Usage("--flag takes 0 to 255");
  return Make(list, flag);
}

int Run(const std::vector<std::string>& args) {
  if (auto answered = AnswerHelpOrVersion(kTool, args)) return *answered;
  if (args.empty()) return Usage("missing arguments");
  for (const TCommand& command : kCommands) {
    if (args[0] != command.name) continue;
    TCommandLine line;
    std::string problem =
        line.Parse(std::vector<std::string>(args.begin() + 1, args.end()), command.options);
    if (problem.empty() && line.Operands().size() != 1)
      problem = std::string(command.name) + " takes one LIST";
    return problem.empty() ? RunCommand(command.name, line) : Usage(problem);
  }
  return Usage("wrong arguments for '" + args[0] + "'");
}
}  // namespace

int main(int argc, char** argv) { return Run(std::vector<std::string>(argv + 1, argv + argc)); }
