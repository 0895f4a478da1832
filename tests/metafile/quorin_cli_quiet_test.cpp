// quorin-cli decoding metafiles where scripts and CI run it: as root, with
// no runtime folder in the environment, it says nothing on stderr.
#include <gtest/gtest.h>

#include "tests/support/file_test_helpers.h"
#include "tests/support/metafile_builder.h"
#include "tests/support/test_support.h"

TEST(QuorinCliMetafile, DecodesWithoutRuntimeFolderSilently) {
  TempDir dir;
  // Qt falls back to a runtime folder under the temporary folder: keep it in ours.
  ScopedEnv tmp("TMPDIR", dir.Path());
  ScopedEnv runtime("XDG_RUNTIME_DIR", std::nullopt);
  const MetaBytes rectangle = Wmf({WmfRecord(0x041B, {50, 60, 20, 10})});
  const struct {
    const char* name;
    MetaBytes bytes;
  } cases[] = {
      {"plain.wmf", rectangle},
      {"placeable.wmf", Placeable(0, 0, 100, 100, 1440, rectangle)},
      {"picture.emf", Emf(2646, 2643, {EmfRecord(42, {10, 20, 60, 50})})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFileBytes(dir.File(c.name), c.bytes);
    const CommandResult r = RunCommand({QUORIN_CLI, "decode", dir.File(c.name), dir.File("out.bmp")});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
  }
}
