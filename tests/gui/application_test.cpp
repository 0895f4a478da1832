// The application object: how the programs start from a console, and the
// language of Qt's own texts.
#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QLibraryInfo>
#include <QLocale>
#include <QPushButton>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "platform/ui/application.h"
#include "platform/ui/file_dialog.h"
#include "tests/support/qt_support.h"
#include "tests/support/test_support.h"

namespace {
struct StartCase {
  std::vector<std::string> environment;  // all the program gets
  std::vector<std::string> command;
  int status;
  std::string firstLineOut;
  std::string err;
};
void PrintTo(const StartCase& c, std::ostream* os) {
  for (const auto& word : c.environment) *os << word << ' ';
  for (const auto& word : c.command) *os << word << ' ';
}

class ProgramStart : public testing::TestWithParam<StartCase> {};

// Run with nothing in the environment but what the case names, so that no
// display of the machine running the tests is found.
TEST_P(ProgramStart, AnswersOnTheConsoleWithoutAWindow) {
  const StartCase& c = GetParam();
  TempDir dir;
  WriteFileBytes(dir.File("liste"), Bytes{0, 0, 0, 0});
  std::vector<std::string> argv = {"/usr/bin/env", "-i"};
  argv.insert(argv.end(), c.environment.begin(), c.environment.end());
  argv.insert(argv.end(), {"/usr/bin/timeout", "20"});
  for (const std::string& word : c.command)
    argv.push_back(word == "LIST" ? dir.File("liste") : word);
  CommandResult result = RunCommand(argv);
  EXPECT_EQ(result.status, c.status);
  EXPECT_EQ(result.out.substr(0, result.out.find('\n') + 1), c.firstLineOut);
  EXPECT_EQ(result.err, c.err);
}

const std::string kQuorinNoDisplay = "quorin: no display: set DISPLAY or run quorin-cli\n";
const std::string kVerladoNoDisplay =
    "verlado: no display: set DISPLAY or run verlado-list run LIST\n";

INSTANTIATE_TEST_SUITE_P(
    BothPrograms, ProgramStart,
    testing::Values(
        StartCase{{}, {QUORIN}, 1, "", kQuorinNoDisplay},
        StartCase{{"QT_QPA_PLATFORM=xcb"}, {QUORIN}, 1, "", kQuorinNoDisplay},
        StartCase{{"QT_QPA_PLATFORM=wayland;xcb"}, {QUORIN}, 1, "", kQuorinNoDisplay},
        StartCase{{}, {QUORIN, "--help"}, 0, "Usage: quorin [IMAGE | --help | --version]\n", ""},
        StartCase{{}, {QUORIN, "--version"}, 0, "quorin " QUORIN_VERSION "\n", ""},
        StartCase{{}, {VERLADO, "LIST"}, 1, "", kVerladoNoDisplay},
        StartCase{{}, {VERLADO, "--help"}, 0, "Usage: verlado LIST | --help | --version\n", ""},
        StartCase{{}, {VERLADO, "--version"}, 0, "verlado " QUORIN_VERSION "\n", ""}));

// --help as man pages are made from it: the options and exit codes, in
// sections of their own.
TEST(ProgramHelp, ListsOptionsAndExitCodes) {
  for (const char* program : {QUORIN, VERLADO}) {
    CommandResult r = RunCommand({program, "--help"});
    EXPECT_EQ(r.status, 0);
    for (const char* part : {"\nOptions:\n  --help ", "\n  --version ", "\nExit status:\n  0  ",
                             "\n  1  "})
      EXPECT_NE(r.out.find(part), std::string::npos) << program << ": " << part;
  }
}

// The text of the open dialog's accept button while an application object
// lives.
QString OpenButtonText() {
  TModule module({}, {}, nullptr);
  TApplication app("Probe", module);
  QString text;
  ScriptedUser user;
  user.Then([&text](QWidget* dialog) {
    text = dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Open)->text();
    QTest::keyClick(dialog, Qt::Key_Escape);
  });
  TOpenSaveDialog::TData data(OFN_FILEMUSTEXIST);
  TFileOpenDialog(nullptr, data).Execute();
  return text;
}

TEST(QtTexts, FollowTheUsersLanguage) {
  const std::string translations =
      QLibraryInfo::path(QLibraryInfo::TranslationsPath).toStdString() + "/qtbase_de.qm";
  if (!std::filesystem::exists(translations)) GTEST_SKIP() << "no German texts of Qt here";
  const QLocale before;
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  const QString german = OpenButtonText();
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  const QString english = OpenButtonText();
  QLocale::setDefault(before);
  EXPECT_EQ(german, QStringLiteral("&Öffnen"));
  EXPECT_EQ(english, QStringLiteral("&Open"));
}
}  // namespace
