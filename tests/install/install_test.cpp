// The install as a user's desktop meets it: the programs, their desktop
// entries, the copy lists' file type, icons, manual pages and completions
// under the prefix, and nothing outside it. Installs into its own folder.
#include <gtest/gtest.h>

#include <QImage>
#include <cctype>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "desktop/program_icons.h"
#include "tests/support/test_support.h"

namespace {
namespace fs = std::filesystem;

// Each name is checked for an executable under bin/, for a manual page when those are built, and
// for a NAME line in that page.
const char* const kPrograms[] = {"quorin", "verlado", "quorin-cli", "verlado-list"};

// Takes the file's bytes unchanged into a string, so the searches below see the file's own line
// ends.
std::string ReadText(const std::string& path) {
  Bytes bytes = ReadFileBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

// All tests share the one staged install held in the static Dir. SetUpTestSuite must have run
// before Staged, Prefix or At are used.
class Installed : public testing::Test {
 protected:
  // One install for all tests: under a staging folder (DESTDIR) and a
  // prefix of the test's own, so that a wrong destination still lands in
  // the test's folder.
  static void SetUpTestSuite() {
    Dir = std::make_unique<TempDir>();
    // /usr/bin/env sets DESTDIR only for the cmake child process. With DESTDIR, cmake prepends the
    // staging folder to every installed path, prefix included.
    const CommandResult install =
        RunCommand({"/usr/bin/env", "DESTDIR=" + Dir->File("stage"), QUORIN_CMAKE, "--install",
                    QUORIN_BUILD_DIR, "--prefix", Dir->File("prefix")});
    // The failure message shows both output streams of the install.
    ASSERT_EQ(install.status, 0) << install.out << install.err;
  }
  static void TearDownTestSuite() { Dir.reset(); }

  static std::string Staged() { return Dir->File("stage"); }
  // The prefix is appended to the staging path as it stands. For example, stage "/t/stage" and
  // prefix "/t/prefix" give "/t/stage/t/prefix", which is where DESTDIR puts the files.
  static std::string Prefix() { return Staged() + Dir->File("prefix"); }
  static std::string At(const std::string& relative) { return Prefix() + "/" + relative; }

  static std::unique_ptr<TempDir> Dir;
};
// The static member needs this one out-of-class definition.
std::unique_ptr<TempDir> Installed::Dir;

TEST_F(Installed, EverythingLandsUnderThePrefix) {
  std::vector<std::string> expected;
  for (const char* program : kPrograms) {
    expected.push_back(std::string("bin/") + program);
    // Manual pages are only expected when the build made them.
    if (QUORIN_MAN_PAGES) expected.push_back(std::string("share/man/man1/") + program + ".1");
  }
  for (const char* file : {"share/applications/quorin.desktop", "share/applications/verlado.desktop",
                           "share/mime/packages/verlado.xml",
                           "share/bash-completion/completions/quorin-cli",
                           "share/bash-completion/completions/verlado-list"})
    expected.push_back(file);
  // A missing path or a directory at that place fails the check.
  for (const std::string& file : expected) EXPECT_TRUE(fs::is_regular_file(At(file))) << file;
  for (const char* program : kPrograms) {
    const fs::perms perms = fs::status(At(std::string("bin/") + program)).permissions();
    // Only the bit for other users is required, so a program that only its owner can run fails.
    EXPECT_NE(perms & fs::perms::others_exec, fs::perms::none) << program;
  }
  // rfind with start position 0 can only match at the very beginning, so it returns 0 exactly when
  // the path starts with the prefix. Any file outside the prefix therefore shows up as a failure.
  for (const auto& entry : fs::recursive_directory_iterator(Staged())) {
    if (entry.is_directory()) continue;
    EXPECT_EQ(entry.path().string().rfind(Prefix() + "/", 0), 0u) << entry.path();
  }
}

TEST_F(Installed, DesktopEntriesStartTheProgramsForTheirFiles) {
  struct Case {
    const char* entry;
    std::vector<std::string> lines;  // each a whole line of the entry
  };
  const Case cases[] = {
      {"quorin.desktop", {"Exec=quorin %f", "Icon=quorin", "Type=Application"}},
      {"verlado.desktop",
       {"Exec=verlado %f", "Icon=verlado", "MimeType=application/x-verlado-copylist;"}},
  };
  for (const Case& c : cases) {
    // Both the text and each wanted line get newlines around them, so only whole lines match. The
    // first line of the file can match because of the leading "\n"; the last can only match if the
    // file ends with a newline.
    const std::string text = "\n" + ReadText(At(std::string("share/applications/") + c.entry));
    for (const std::string& line : c.lines)
      EXPECT_NE(text.find("\n" + line + "\n"), std::string::npos) << c.entry << ": " << line;
  }
  // Every image type Quorin reads, under the names desktops use for them.
  const std::string quorin = ReadText(At("share/applications/quorin.desktop"));
  // 10 is the length of "\nMimeType=", so types holds the rest of the file from that key's value
  // on.
  const std::string types = quorin.substr(quorin.find("\nMimeType=") + 10);
  // Each type is searched with its trailing ";". For example, "image/emf;" is not found inside
  // "image/x-emf;".
  for (const char* type : {"image/bmp", "image/gif", "image/jpeg", "image/tiff", "image/x-tga",
                           "image/vnd.zbrush.pcx", "image/x-photo-cd", "image/png", "image/emf",
                           "image/x-emf", "image/wmf", "image/x-wmf"})
    EXPECT_NE(types.find(std::string(type) + ";"), std::string::npos) << type;
}

TEST_F(Installed, DesktopEntriesPassTheValidator) {
  const std::string validate = ProgramOnPath("desktop-file-validate");
  // A missing tool skips the test instead of failing it.
  if (validate.empty()) GTEST_SKIP() << "desktop-file-validate is not installed (desktop-file-utils)";
  for (const char* entry : {"quorin.desktop", "verlado.desktop"}) {
    const CommandResult result = RunCommand({validate, At(std::string("share/applications/") + entry)});
    EXPECT_EQ(result.status, 0) << entry;
    // The validator must also print nothing, so warnings fail the test as well as errors.
    EXPECT_EQ(result.out + result.err, "") << entry;
  }
}

// The file type's definition, compiled as the desktop compiles it, names
// copy lists by their extension.
TEST_F(Installed, CopyListsAreKnownByTheirName) {
  const std::string update = ProgramOnPath("update-mime-database");
  if (update.empty()) GTEST_SKIP() << "update-mime-database is not installed (shared-mime-info)";
  // Builds the compiled files, globs2 among them, inside the staged share/mime.
  const CommandResult result = RunCommand({update, At("share/mime")});
  ASSERT_EQ(result.status, 0) << result.err;
  // globs2 lines read weight:type:pattern. The search starts at the colon after the weight, so any
  // weight is accepted.
  EXPECT_NE(ReadText(At("share/mime/globs2")).find(":application/x-verlado-copylist:*.verlado\n"),
            std::string::npos);
}

// Each program's icon at each size of the theme; at 16 pixels the small
// image as the window shows it, at 256 the large one, eight times.
TEST_F(Installed, IconsOfBothProgramsAtEverySize) {
  const std::pair<const char*, const TIconTemplate*> programs[] = {{"quorin", QuorinIcon()},
                                                                   {"verlado", VerladoIcon()}};
  for (const auto& [name, icon] : programs) {
    ASSERT_NE(icon, nullptr) << name;
    // A file that is missing or cannot be read gives a null image, which fails the size check.
    for (int n : {16, 22, 24, 32, 48, 64, 128, 256}) {
      const std::string file = At("share/icons/hicolor/" + std::to_string(n) + "x" +
                                  std::to_string(n) + "/apps/" + name + ".png");
      const QImage image(QString::fromStdString(file));
      EXPECT_EQ(image.size(), QSize(n, n)) << file;
    }
    const auto file = [&](int n) {
      return QString::fromStdString(At("share/icons/hicolor/" + std::to_string(n) + "x" +
                                       std::to_string(n) + "/apps/" + name + ".png"));
    };
    const QImage small(icon->Small), large(icon->Large), at16(file(16)), at256(file(256));
    int wrong = 0;
    // Each 256-pixel is compared with the large image at (x/8, y/8), e.g. (17, 250) with (2, 31),
    // so large is read across 32×32 pixels. The 16×16 corner is also checked against the small
    // image. A pixel counts once even if both comparisons differ.
    for (int y = 0; y < 256; ++y)
      for (int x = 0; x < 256; ++x)
        wrong += at256.pixel(x, y) != large.pixel(x / 8, y / 8) ||
                 (x < 16 && y < 16 && at16.pixel(x, y) != small.pixel(x, y));
    EXPECT_EQ(wrong, 0) << name;
  }
}

TEST_F(Installed, ManualPagesNameEachProgram) {
  if (!QUORIN_MAN_PAGES) GTEST_SKIP() << "built without help2man: no manual pages";
  for (const char* program : kPrograms) {
    std::string upper = program;
    // The cast to unsigned char keeps toupper defined for bytes above 127.
    for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
    const std::string page = ReadText(At(std::string("share/man/man1/") + program + ".1"));
    EXPECT_NE(page.find(".TH " + upper + " \"1\""), std::string::npos) << program;
    // "\\-" in the C++ source is the two characters backslash and hyphen, the roff dash after the
    // program name.
    EXPECT_NE(page.find(".SH NAME\n" + std::string(program) + " \\- "), std::string::npos) << program;
  }
  // The word IMAGE appears in the quorin page alone; the other pages are not searched for it.
  EXPECT_NE(ReadText(At("share/man/man1/quorin.1")).find("IMAGE"), std::string::npos);
}

// What bash offers for a half-typed word, from the installed completion.
TEST_F(Installed, BashCompletesCommandsOptionsAndFiles) {
  // Gives the file and folder completions something fixed to offer: one .bmp file and one folder.
  TempDir work;
  WriteFileBytes(work.File("bild.bmp"), {});
  fs::create_directory(work.File("ordner"));
  struct Case {
    const char* program;
    std::vector<std::string> words;  // the last one is being completed
    std::string offered;
  };
  const Case cases[] = {
      {"quorin-cli", {"t"}, "trace"},
      {"quorin-cli", {"--"}, "--help --version"},
      {"quorin-cli", {"trace", "bild.bmp", "--l"}, "--largest"},
      {"quorin-cli", {"show", "x", "-"}, "--svg"},
      {"quorin-cli", {"trace", "bild.bmp", "-d", ""}, "ordner"},
      {"quorin-cli", {"trace", "bild.bmp", "--key", ""}, ""},
      {"quorin-cli", {"info", "bi"}, "bild.bmp"},
      {"verlado-list", {""}, "make show run --help --version"},
      {"verlado-list", {"run", "x", "--q"}, "--quiet"},
      {"verlado-list", {"make", "x", "--flag", ""}, ""},
      {"verlado-list", {"show", "o"}, "ordner"},
  };
  for (const Case& c : cases) {
    std::string words = c.program;
    // Each word is single-quoted so an empty word stays its own element of COMP_WORDS.
    for (const std::string& word : c.words) words += " '" + word + "'";
    const std::string function = std::string(c.program) == "quorin-cli" ? "_quorin_cli" : "_verlado_list";
    // COMP_WORDS[0] is the program, so the last test word sits at index c.words.size(). For
    // example, {"trace", "bild.bmp", "--l"} gives COMP_CWORD=3, which points at "--l".
    const std::string script = "cd '" + work.Path() + "' && source '" +
                               At(std::string("share/bash-completion/completions/") + c.program) +
                               "' && COMP_WORDS=(" + words + ") && COMP_CWORD=" +
                               std::to_string(c.words.size()) + " && " + function +
                               " && echo \"${COMPREPLY[*]}\"";
    // --norc keeps the user's bash startup file from changing the completion.
    const CommandResult result = RunCommand({"/bin/bash", "--norc", "-c", script});
    EXPECT_EQ(result.status, 0) << words << result.err;
    // echo joins COMPREPLY with single spaces, so an empty reply prints only the newline.
    EXPECT_EQ(result.out, c.offered + "\n") << words;
  }
}
}  // namespace
