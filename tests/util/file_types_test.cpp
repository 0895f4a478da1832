/*
 * Tests the file-type helpers against a registry whose HKEY_CLASSES_ROOT is kept as an INI-style
 * store under the config folder. Before each test the fixture points XDG_CONFIG_HOME at a fresh
 * temporary folder, and afterwards it restores or removes that variable, so every key a test
 * writes lands in that folder's classes.ini. Value reads a key's default value through the
 * registry calls, and StoreText reads the raw store text, so a test can check both views of one
 * write.
 */
#include "util/file_types.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "tests/support/test_support.h"

namespace {
// Points the class registry at the test's own folder, never the user's.
class FileTypes : public ::testing::Test {
 protected:
  void SetUp() override {
    // Saves any prior value so TearDown can restore it; if the variable was unset, saved stays
    // empty and TearDown unsets it again.
    if (const char* old = std::getenv("XDG_CONFIG_HOME")) saved = old;
    // The final 1 overwrites any existing value.
    setenv("XDG_CONFIG_HOME", dir.Path().c_str(), 1);
  }
  void TearDown() override {
    if (saved) setenv("XDG_CONFIG_HOME", saved->c_str(), 1);
    else unsetenv("XDG_CONFIG_HOME");
  }
  std::string StoreText() const {
    Bytes b = ReadFileBytes(dir.File("quorin/classes.ini"));
    return std::string(b.begin(), b.end());
  }
  TempDir dir;
  std::optional<std::string> saved;
};

std::string Value(const char* path) {
  HKEY key = nullptr;
  if (RegOpenKey(HKEY_CLASSES_ROOT, path, &key) != ERROR_SUCCESS) return "<none>";
  char out[256];
  // The buffer length in bytes is passed in as the limit for the value read.
  LONG size = sizeof out;
  LONG result = RegQueryValue(key, nullptr, out, &size);
  // The key is closed before the result is checked, so it is closed on both the success and the
  // error path.
  RegCloseKey(key);
  // On failure out is not read; "<error>" marks a key that opened but whose value could not be
  // read.
  return result == ERROR_SUCCESS ? out : "<error>";
}
}  // namespace

TEST_F(FileTypes, RegisterWritesTheTypeItsClassAndCommandInTheStore) {
  EXPECT_EQ(ClassRegistryFile(), dir.File("quorin/classes.ini"));
  // Registering qtst makes .qtst name the class qtst_auto_file, gives that class the description
  // as its value, and stores the program plus " %1" under shell\open\command.
  ASSERT_TRUE(RegisterFileType("qtst", "Quorin test", "/opt/quorin/view"));
  EXPECT_EQ(Value(".qtst"), "qtst_auto_file");
  EXPECT_EQ(Value("QTST_AUTO_FILE"), "Quorin test");  // names match without case
  EXPECT_EQ(Value("qtst_auto_file\\shell\\open\\command"), "/opt/quorin/view %1");
  // Keys created on the way to the command get an empty default value.
  EXPECT_EQ(Value("qtst_auto_file\\shell"), "");
  // Each key is stored as a bracketed section with CRLF line ends, and its default value as @=.
  EXPECT_NE(StoreText().find("[qtst_auto_file\\shell\\open\\command]\r\n@=/opt/quorin/view %1\r\n"),
            std::string::npos);
  std::string program;
  ASSERT_TRUE(FindOpenCommand(".qtst", program));
  // Everything before %1 is kept, including the trailing blank.
  EXPECT_EQ(program, "/opt/quorin/view ");
}

TEST_F(FileTypes, OpenCommandIsCutBeforeItsPlaceholderWithoutQuotes) {
  struct Case {
    const char *command, *program;
  } cases[] = {
      {"\"/opt/my view/run\" \"%1\"", "/opt/my view/run"},
      {"/usr/bin/view /dde %1", "/usr/bin/view"},
      {"\"/usr/bin/view\" -x %1 -y", "/usr/bin/view -x "},
      {"/usr/bin/view", "/usr/bin/view"},
      {" \"/a b/v\" \"%1\"", " /a b/v"},  // blanks at the edge are kept too
  };
  for (const Case& c : cases) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKey(HKEY_CLASSES_ROOT, ".qv", &key), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValue(key, nullptr, REG_SZ, "qvfile", 6), ERROR_SUCCESS);
    RegCloseKey(key);
    ASSERT_EQ(RegSetValue(HKEY_CLASSES_ROOT, "qvfile\\shell\\open\\command", REG_SZ, c.command, 0),
              ERROR_SUCCESS);
    // The output starts as "stale" so that a call which leaves it unchanged is caught.
    std::string program = "stale";
    ASSERT_TRUE(FindOpenCommand(".qv", program));
    EXPECT_EQ(program, c.program) << c.command;
  }
  std::string program = "stale";
  // An extension with no association gives false and clears the output to empty.
  EXPECT_FALSE(FindOpenCommand(".none", program));
  EXPECT_EQ(program, "");
}

TEST_F(FileTypes, UnregisterDeletesTheWholeTreeAndNothingElse) {
  // A null description is accepted.
  ASSERT_TRUE(RegisterFileType("qa", nullptr, "/bin/a"));
  ASSERT_TRUE(RegisterFileType("qb", "B", "/bin/b"));
  ASSERT_EQ(RegSetValue(HKEY_CLASSES_ROOT, "qa_auto_file\\shell\\print\\command", REG_SZ, "p", 1),
            ERROR_SUCCESS);
  // A key with subkeys is not deleted alone.
  EXPECT_EQ(RegDeleteKey(HKEY_CLASSES_ROOT, "qa_auto_file"), ERROR_ACCESS_DENIED);
  // The class tree goes with all its subkeys, including the print verb added by hand, while the
  // other type's keys stay.
  EXPECT_TRUE(UnregisterFileType("qa"));
  EXPECT_EQ(Value(".qa"), "<none>");
  EXPECT_EQ(Value("qa_auto_file"), "<none>");
  EXPECT_EQ(Value("qa_auto_file\\shell\\print\\command"), "<none>");
  EXPECT_EQ(Value("qb_auto_file\\shell\\open\\command"), "/bin/b %1");
  // Unregistering a type that is already gone still reports success.
  EXPECT_TRUE(UnregisterFileType("qa"));
  // An empty or null subkey name is refused with ERROR_BADKEY instead of deleting from the root; a
  // tree that is already gone gives ERROR_FILE_NOT_FOUND.
  EXPECT_EQ(DeleteKeyTree(HKEY_CLASSES_ROOT, ""), ERROR_BADKEY);
  EXPECT_EQ(DeleteKeyTree(HKEY_CLASSES_ROOT, nullptr), ERROR_BADKEY);
  EXPECT_EQ(DeleteKeyTree(HKEY_CLASSES_ROOT, "qa_auto_file"), ERROR_FILE_NOT_FOUND);
}

TEST_F(FileTypes, EnumerationGivesImmediateSubkeysOnce) {
  ASSERT_TRUE(RegisterFileType("qc", nullptr, "/bin/c"));
  ASSERT_EQ(RegSetValue(HKEY_CLASSES_ROOT, "qc_auto_file\\shell\\edit\\command", REG_SZ, "e", 1),
            ERROR_SUCCESS);
  HKEY shell = nullptr;
  ASSERT_EQ(RegOpenKey(HKEY_CLASSES_ROOT, "qc_auto_file\\shell", &shell), ERROR_SUCCESS);
  char name[16];
  std::vector<std::string> names;
  // The loop ends at the first index that fails. Only direct children come back, in creation
  // order, and the nested command keys are not listed.
  for (DWORD i = 0; RegEnumKey(shell, i, name, sizeof name) == ERROR_SUCCESS; ++i) names.push_back(name);
  RegCloseKey(shell);
  EXPECT_EQ(names, (std::vector<std::string>{"open", "edit"}));
}
