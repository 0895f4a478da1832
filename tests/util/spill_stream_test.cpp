/*
 * Tests TSpillStream, which keeps written bytes in memory blocks and moves them into a file
 * descriptor when an allocation fails or a size limit is reached. The tests also cover the record
 * readers and writers that work on the stream and on raw descriptors. SpillFile gives each test a
 * fresh, emptied file in its own temporary folder, and HeldBytes rewinds a stream and reads back
 * every byte it holds.
 */
#include "util/spill_stream.h"

#include <fcntl.h>

#include <cstring>
#include <numeric>

#include "platform/core/lowio.h"
#include "tests/support/test_support.h"

namespace {
Bytes Sequence(std::size_t n, int start = 0) {
  Bytes bytes(n);
  // start sets the first value, and each next byte is one higher; BYTE wraps past 255.
  std::iota(bytes.begin(), bytes.end(), BYTE(start));
  return bytes;
}

// A file in the test's folder for the stream to spill into.
struct SpillFile {
  TempDir dir;
  // Members initialize in declaration order, so dir exists before path is formed and the file is
  // opened; fd is the descriptor passed by pointer to the streams.
  std::string path = dir.File("spill");
  TFileHandle handle{_open(path.c_str(), _O_RDWR | _O_CREAT | _O_TRUNC)};
  int fd = handle.Get();
};

Bytes HeldBytes(TSpillStream& stream) {
  // Size is the count of bytes held, and a full read must return exactly that count.
  Bytes held(stream.Size());
  stream.SetPosition(0);
  EXPECT_EQ(stream.Read(held.data(), long(held.size())), long(held.size()));
  return held;
}
}  // namespace

TEST(SpillStream, RecordsReadBackAsWritten) {
  SpillFile file;
  TSpillStream stream(8, 8, 0, &file.fd, true, false);
  TFontRecord font;
  font.Flags = 7;
  font.Error = 9;
  font.Height = -12;
  std::strcpy(font.FaceName, "Arial");
  font.Style = 44;
  font.SizeMax = 72;
  // WriteString reports 2 for both strings, yet the stream grows by 2 and then 4 bytes. The second
  // string is stored only up to its NUL, as the size sum and the read of "ab" show.
  ASSERT_EQ(WriteString("", stream), 2);
  ASSERT_EQ(WriteString(std::string("ab\0cd", 5), stream), 2);
  ASSERT_EQ(WriteLong(-5, stream), 4);
  ASSERT_EQ(WritePair(TLongPair{1, -2}, stream), 8);
  ASSERT_EQ(WritePoint(POINT{3, 4}, stream), 8);
  ASSERT_EQ(WriteRect(RECT{5, 6, 7, 8}, stream), 16);
  ASSERT_EQ(WriteFontRecord(font, stream), long(kStoredFontRecordSize));
  EXPECT_EQ(stream.Size(), 2u + 4 + 4 + 8 + 8 + 16 + kStoredFontRecordSize);
  // The whole record set fits in memory, so nothing has gone to the file yet.
  EXPECT_TRUE(stream.InMemory());

  ASSERT_TRUE(stream.SetPosition(0));
  std::string text = "x";
  // ReadString replaces the old text "x" instead of appending to it.
  EXPECT_TRUE(ReadString(text, stream));
  EXPECT_EQ(text, "");
  EXPECT_TRUE(ReadString(text, stream));
  EXPECT_EQ(text, "ab");
  LONG value;
  EXPECT_EQ(ReadLong(value, stream), 4);
  EXPECT_EQ(value, -5);
  TLongPair pair;
  EXPECT_EQ(ReadPair(pair, stream), 8);
  EXPECT_EQ(pair.second, -2);
  POINT point;
  EXPECT_EQ(ReadPoint(point, stream), 8);
  EXPECT_EQ(point, (POINT{3, 4}));
  RECT rect;
  EXPECT_EQ(ReadRect(rect, stream), 16);
  EXPECT_EQ(rect.bottom, 8);
  TFontRecord back;
  EXPECT_EQ(ReadFontRecord(back, stream), long(kStoredFontRecordSize));
  EXPECT_EQ(back.Flags, 7u);
  EXPECT_EQ(back.Height, -12);
  EXPECT_STREQ(back.FaceName, "Arial");
  EXPECT_EQ(back.SizeMax, 72);
  // Error and Style come back as 0, so the stored form does not carry them.
  EXPECT_EQ(back.Error, 0u);
  EXPECT_EQ(back.Style, 0u);
  // Nothing is left: a read beyond the data reads nothing.
  EXPECT_EQ(ReadLong(value, stream), -1);
}

TEST(SpillStream, WithoutFileUseOnlyHeldDataIsWrittenAndClosedStreamsRefuse) {
  TSpillStream stream(64, 64, 0, nullptr, false, false);
  // This stream has no file to spill into, and it refuses a nonempty write, so its size stays 0.
  EXPECT_EQ(stream.Write("abc", 3), -1);
  EXPECT_EQ(stream.Size(), 0u);
  // A zero-length write succeeds with 0, and a negative length fails.
  EXPECT_EQ(stream.Write("abc", 0), 0);
  EXPECT_EQ(stream.Write("abc", -1), -1);
  stream.Close();
  // After Close, even a zero-length write fails, and so does any read.
  EXPECT_EQ(stream.Write("abc", 0), -1);
  char c;
  EXPECT_EQ(stream.Read(&c, 1), -1);
}

TEST(SpillStream, MemoryLimitFlushesHeldDataToTheFilesEndOrStart) {
  for (bool atStart : {false, true}) {
    SCOPED_TRACE(atStart);
    SpillFile file;
    TSpillStream stream(16, 16, 32, &file.fd, true, atStart);
    const Bytes data = Sequence(100);
    for (std::size_t at = 0; at < data.size(); at += 10) ASSERT_EQ(stream.Write(&data[at], 10), 10);
    EXPECT_TRUE(stream.InMemory());
    // 30 bytes fit under the limit; each further 30 flush what is held.
    Bytes flushed = ReadFileBytes(file.path);
    Bytes held = HeldBytes(stream);
    EXPECT_EQ(held, Bytes(data.begin() + 90, data.end()));
    // When writing at the start, each flush overwrites the same first 30 bytes, so only bytes 60
    // to 89 remain. When writing at the end, flushes append, giving bytes 0 to 89.
    if (atStart) EXPECT_EQ(flushed, Bytes(data.begin() + 60, data.begin() + 90));
    else EXPECT_EQ(flushed, Bytes(data.begin(), data.begin() + 90));
  }
}

TEST(SpillStream, ABlockThatCannotGrowSpillsForGood) {
  SpillFile file;
  TSpillStream stream(8, 8, 0, &file.fd, true, false);
  const Bytes data = Sequence(40);
  ASSERT_EQ(stream.Write(data.data(), 6), 6);
  // The next allocation fails, so the block cannot grow to hold 10 more bytes. The 6 bytes already
  // held go to the file first, which keeps the file in write order.
  GlobalFailAllocation(1);
  ASSERT_EQ(stream.Write(&data[6], 10), 10);
  EXPECT_FALSE(stream.InMemory());
  ASSERT_EQ(stream.Write(&data[16], 24), 24);
  EXPECT_EQ(ReadFileBytes(file.path), data);
  // Reads now come from the file's handle.
  _lseek(file.fd, 0, SEEK_SET);
  BYTE first[4];
  EXPECT_EQ(stream.Read(first, 4), 4);
  // Byte 3 of Sequence has the value 3.
  EXPECT_EQ(first[3], 3);
}

// Every prefix of a stream's records reads back cleanly: whole records or
// a failure, never bytes from beyond the data.
TEST(SpillStream, ReadersStopCleanlyOnEveryPrefix) {
  SpillFile file;
  TSpillStream whole(8, 8, 0, &file.fd, true, false);
  WriteString("name.bmp", whole);
  Bytes bmp = MakeRedRectangleBmp(8);
  ASSERT_EQ(whole.Write(bmp.data(), long(bmp.size())), long(bmp.size()));
  WriteString("tail", whole);
  const Bytes bytes = HeldBytes(whole);
  // Lets the end of the test confirm that no read, failed or not, leaks a memory block.
  std::size_t live = GlobalLiveBlocks();
  // n steps by 1 through the first and last 64 lengths, where the name and bitmap boundaries lie,
  // and by 97 in between.
  for (std::size_t n = 0; n <= bytes.size(); n += (n < 64 || n > bytes.size() - 64) ? 1 : 97) {
    TSpillStream part(8, 8, 0, &file.fd, true, false);
    if (n) {
      ASSERT_EQ(part.Write(bytes.data(), long(n)), long(n));
    }
    part.SetPosition(0);
    std::string name;
    bool nameRead = ReadString(name, part);
    // The name needs its 2-byte prefix and 8 characters, so it reads only once n reaches 10.
    EXPECT_EQ(nameRead, n >= 10);
    EXPECT_EQ(name, nameRead ? "name.bmp" : "");
    HGLOBAL dib = ReadBitmapFile(part);
    // Any prefix that cuts into the bitmap gives a null handle.
    EXPECT_EQ(dib != nullptr, n >= 10 + bmp.size()) << n;
    GlobalFree(dib);
  }
  EXPECT_EQ(GlobalLiveBlocks(), live);
}

TEST(SpillStream, PointsGoThroughFilesAsPairsDo) {
  SpillFile file;
  ASSERT_EQ(WritePoint(POINT{-7, 9}, file.fd), 8);
  // Each coordinate takes 4 bytes, low byte first, so -7 becomes F9 followed by three FF bytes.
  EXPECT_EQ(ReadFileBytes(file.path), (Bytes{0xF9, 0xFF, 0xFF, 0xFF, 9, 0, 0, 0}));
  _lseek(file.fd, 0, SEEK_SET);
  POINT point{};
  EXPECT_EQ(ReadPoint(point, file.fd), 8);
  EXPECT_EQ(point, (POINT{-7, 9}));
}

// A string cut short by the end of the file: the handle form hands back the
// bytes it got, the spill stream form leaves the text empty. Both fail.
TEST(SpillStream, AShortStringReadLeavesTheTextEmptyWhereTheHandleKeepsIt) {
  SpillFile file;
  TSpillStream stream(8, 8, 0, &file.fd, true, false);
  const std::string stored = std::string("\x14\x00", 2) + "abcdefghijklmn";  // announces 20, holds 14
  ASSERT_EQ(stream.Write(stored.data(), 6), 6);
  // As before, the failed allocation sends all 16 bytes to the file, so the reads below go through
  // the descriptor.
  GlobalFailAllocation(1);
  ASSERT_EQ(stream.Write(stored.data() + 6, 10), 10);
  ASSERT_FALSE(stream.InMemory());

  // The stream now reads from this shared descriptor, so it is rewound first.
  _lseek(file.fd, 0, SEEK_SET);
  std::string text = "x";
  EXPECT_FALSE(ReadString(text, stream));
  EXPECT_EQ(text, "");

  _lseek(file.fd, 0, SEEK_SET);
  // The descriptor form also fails, but it keeps the 14 characters it got.
  EXPECT_FALSE(ReadString(text, file.fd));
  EXPECT_EQ(text, "abcdefghijklmn");
}
