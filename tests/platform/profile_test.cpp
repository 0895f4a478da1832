/*
 * Tests the INI-style profile functions on a sample with CRLF line ends, a comment line, a quoted
 * value, a section name with spaces and a value containing '='. Reads must match sections and keys
 * in any letter case, trim the spaces and quotes around values, and fall back when nothing
 * matches. Writes must change only the line concerned and keep the file's own line ends.
 * TProfileText is also parsed directly from every prefix of the sample.
 */
#include "platform/core/profile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "tests/support/test_support.h"

namespace {
// [ Other ] has spaces inside its brackets, the FILE0 value has a trailing space, and the FILE1
// line is commented out, so only the lowercase file1 line counts.
const std::string kSample =
    "; settings of the viewer\r\n"
    "[Recent]\r\n"
    "FILE0 = /a/b.bmp \r\n"
    ";FILE1=commented out\r\n"
    "file1=\"  quoted  \"\r\n"
    "\r\n"
    "[ Other ]\r\n"
    "Key=x=y\r\n";

std::string Get(const std::string& file, const char* section, const char* key,
                const char* fallback = "none", DWORD size = 256) {
  char out[256];
  // The return value must equal the length of what was written, without the terminator.
  DWORD n = GetPrivateProfileString(section, key, fallback, out, size, file.c_str());
  EXPECT_EQ(n, std::strlen(out));
  return out;
}

std::string Text(const std::string& file) {
  Bytes b = ReadFileBytes(file);
  return std::string(b.begin(), b.end());
}
}  // namespace

TEST(Profile, ReadsAsTheWindowsProfileFunctionsDo) {
  TempDir dir;
  std::string file = dir.File("app.ini");
  WriteFileBytes(file, Bytes(kSample.begin(), kSample.end()));
  struct Case {
    const char *section, *key, *expected;
  } cases[] = {
      {"Recent", "FILE0", "/a/b.bmp"},  {"RECENT", "file0", "/a/b.bmp"},
      {"recent", "FILE1", "  quoted  "}, {"Other", "key", "x=y"},
      {"Recent", "FILE2", "none"},      {"Missing", "FILE0", "none"},
  };
  for (const Case& c : cases) EXPECT_EQ(Get(file, c.section, c.key), c.expected) << c.key;
  // With size 4, only 3 characters and the terminator fit, which cuts /a/b.bmp to /a/.
  EXPECT_EQ(Get(file, "Recent", "FILE0", "", 4), "/a/");
  // A missing file with a null fallback gives an empty string.
  EXPECT_EQ(Get(dir.File("absent.ini"), "Recent", "FILE0", nullptr), "");
}

TEST(Profile, WritingChangesOnlyTheLineConcerned) {
  TempDir dir;
  std::string file = dir.File("app.ini");
  WriteFileBytes(file, Bytes(kSample.begin(), kSample.end()));
  // The key is matched in any case, but the line is rewritten with the caller's spelling and
  // without the spaces; the comment and the quoted line stay untouched.
  ASSERT_TRUE(WritePrivateProfileString("recent", "file0", "/c.gif", file.c_str()));
  // A new key in an existing section goes after that section's last key line, before the blank
  // line.
  ASSERT_TRUE(WritePrivateProfileString("Recent", "FILE2", "/d.tif", file.c_str()));
  ASSERT_TRUE(WritePrivateProfileString("New", "K", "v", file.c_str()));
  // A null value deletes the key line, and the section header stays.
  ASSERT_TRUE(WritePrivateProfileString("Other", "Key", nullptr, file.c_str()));
  EXPECT_EQ(Text(file),
            "; settings of the viewer\r\n"
            "[Recent]\r\n"
            "file0=/c.gif\r\n"
            ";FILE1=commented out\r\n"
            "file1=\"  quoted  \"\r\n"
            "FILE2=/d.tif\r\n"
            "\r\n"
            "[ Other ]\r\n"
            "[New]\r\n"
            "K=v\r\n");
  // A null key deletes the whole section, matched in any case.
  ASSERT_TRUE(WritePrivateProfileString("other", nullptr, nullptr, file.c_str()));
  EXPECT_EQ(Text(file).find("Other"), std::string::npos);

  // A new file gets Windows line ends; a last line without its end gets one.
  std::string fresh = dir.File("fresh.ini");
  ASSERT_TRUE(WritePrivateProfileString("S", "a", "1", fresh.c_str()));
  EXPECT_EQ(Text(fresh), "[S]\r\na=1\r\n");
  WriteFileBytes(fresh, {'[', 'S', ']', '\n', 'a', '=', '1'});
  // The file already uses LF, so the added key and the missing end of the last line are written
  // with LF, not CRLF.
  ASSERT_TRUE(WritePrivateProfileString("S", "b", "2", fresh.c_str()));
  EXPECT_EQ(Text(fresh), "[S]\na=1\nb=2\n");
}

TEST(Profile, AFileThatCannotBeReadIsNeverReplaced) {
  TempDir dir;
  std::string folder = dir.File("folder.ini");
  std::filesystem::create_directory(folder);
  // The target is a folder, so it cannot be read; the write fails and the folder is left as it
  // was.
  EXPECT_FALSE(WritePrivateProfileString("S", "a", "1", folder.c_str()));
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  // A missing parent folder makes the write fail too.
  EXPECT_FALSE(WritePrivateProfileString("S", "a", "1", dir.File("no/such/dir.ini").c_str()));
}

// Every prefix of a profile parses; a key is found whole or not at all.
TEST(Profile, EveryPrefixParses) {
  for (std::size_t n = 0; n <= kSample.size(); ++n) {
    TProfileText text(kSample.substr(0, n));
    std::string value;
    // A prefix that cuts the value short may still find the key; its value must then be a leading
    // part of x=y.
    if (text.Get("Other", "Key", value)) {
      EXPECT_EQ(value, std::string("x=y").substr(0, value.size()));
    }
    // Bytes() gives back exactly the text that was parsed, with nothing dropped or added.
    EXPECT_EQ(text.Bytes(), kSample.substr(0, n));
  }
}
