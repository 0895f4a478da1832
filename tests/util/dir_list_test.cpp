#include "util/dir_list.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {
// root/ a.bmp B.GIF c.txt noext pipe.bmp(FIFO) link.bmp -> a.bmp
//       sub/ d.bmp e.gif deep/ f.BMP
//       Zed/ g.gif
//       dirlink -> sub (not entered)
class DirList : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* d : {"sub/deep", "Zed"}) fs::create_directories(Root() + "/" + d);
    for (const char* f : {"a.bmp", "B.GIF", "c.txt", "noext", "sub/d.bmp", "sub/e.gif",
                          "sub/deep/f.BMP", "Zed/g.gif"})
      WriteFileBytes(Root() + "/" + f, Bytes(3, 'x'));
    ASSERT_EQ(mkfifo((Root() + "/pipe.bmp").c_str(), 0600), 0);
    fs::create_symlink("a.bmp", Root() + "/link.bmp");
    fs::create_directory_symlink("sub", Root() + "/dirlink");
  }
  std::string Root() const { return dir.File("root"); }
  TempDir dir;
};
}  // namespace

TEST_F(DirList, SubdirectoriesAreUpperCasedPlainDirectoriesWithoutDots) {
  std::vector<std::string> names = {"stale"};
  ASSERT_TRUE(ListSubdirectories(Root() + "/", names, true));
  EXPECT_EQ(names, (std::vector<std::string>{"ZED", "SUB"}));  // byte order: "Zed" < "sub"
  // Without the final '/' every name keeps the separator, the dots included.
  ASSERT_TRUE(ListSubdirectories(Root(), names, false));
  EXPECT_EQ(names, (std::vector<std::string>{"/.", "/..", "/ZED", "/SUB"}));
  EXPECT_FALSE(ListSubdirectories("", names, true));
  EXPECT_TRUE(names.empty());
  EXPECT_FALSE(ListSubdirectories(Root() + "/sub/deep/", names, true));
  // Only A-Z change case.
  fs::create_directory(Root() + "/sub/deep/\xC3\xA4x");
  ASSERT_TRUE(ListSubdirectories(Root() + "/sub/deep/", names, true));
  EXPECT_EQ(names, (std::vector<std::string>{"\xC3\xA4X"}));
}

TEST_F(DirList, FilesMatchAnyPatternWithoutCaseOnceEachThroughPlainDirectories) {
  std::string top = Root() + "//";
  std::vector<std::string> files = {"stale"};
  ListFiles(top, {"*.bmp", "*.gif", "*.BMP"}, true, files);
  EXPECT_EQ(top, Root());
  const std::string r = Root() + "/";
  // Per directory the patterns in turn; a subdirectory's files before its own
  // subdirectories; links to files count, pipes and links to directories not.
  EXPECT_EQ(files, (std::vector<std::string>{r + "a.bmp", r + "link.bmp", r + "B.GIF",
                                             r + "Zed/g.gif", r + "sub/d.bmp", r + "sub/e.gif",
                                             r + "sub/deep/f.BMP"}));
  ListFiles(top, {"*.bmp"}, false, files);
  EXPECT_EQ(files, (std::vector<std::string>{r + "a.bmp", r + "link.bmp"}));
  // "*.*" takes names without a dot too.
  ListFiles(top, {"*.*"}, false, files);
  EXPECT_EQ(files, (std::vector<std::string>{r + "B.GIF", r + "a.bmp", r + "c.txt",
                                             r + "link.bmp", r + "noext"}));
  std::string missing = dir.File("missing");
  ListFiles(missing, {"*.*"}, true, files);
  EXPECT_TRUE(files.empty());
}

TEST_F(DirList, SortedListerOrdersByPath) {
  TDirList lister({"*.gif", "*.bmp"}, true, true);
  lister.List(Root() + "/", false);
  std::vector<std::string> paths;
  for (const TFileInfo& f : lister.Entries()) {
    paths.push_back(f.Path.substr(Root().size() + 1));
    EXPECT_EQ(f.Size, 3);  // a link to a file has the file's size
  }
  EXPECT_EQ(paths, (std::vector<std::string>{"B.GIF", "Zed/g.gif", "a.bmp", "link.bmp",
                                             "sub/d.bmp", "sub/deep/f.BMP", "sub/e.gif"}));
}

TEST_F(DirList, CopyMatchingFilesMakesTheTargetAndCopiesOnlyTheTopFiles) {
  std::string source = Root() + "/";
  std::string target = dir.File("new/deeper//");
  ASSERT_TRUE(CopyMatchingFiles(source, target, {"*.gif", "*.txt"}));
  EXPECT_EQ(target, dir.File("new/deeper/"));
  std::vector<std::string> copied;
  for (const auto& e : fs::directory_iterator(target)) copied.push_back(e.path().filename());
  std::sort(copied.begin(), copied.end());
  EXPECT_EQ(copied, (std::vector<std::string>{"B.GIF", "c.txt"}));
  EXPECT_EQ(ReadFileBytes(target + "c.txt"), Bytes(3, 'x'));

  // A file where the target should be: nothing can be copied.
  WriteFileBytes(dir.File("blocked"), {});
  std::string blocked = dir.File("blocked/inside");
  EXPECT_FALSE(CopyMatchingFiles(source, blocked, {"*.gif"}));
  EXPECT_EQ(blocked, dir.File("blocked/inside/"));
}
