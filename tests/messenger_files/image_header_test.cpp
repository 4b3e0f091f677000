/*
 * Builds small GIF, PNG and JPEG headers by hand and checks the width and height read from them,
 * then the limit on file bytes per pixel. Each header goes through the memory parser first and
 * then, written to disk, through the file reader, and both must give the same verdict. The ratio
 * cases go through the free function and the checker alike, and the last test judges GIFs by path
 * alone.
 */
#include "messenger_files/image_header.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "file_test_helpers.h"
#include "messenger_files/msg_file_info_checker.h"
#include "scoped_data_dir.h"

namespace ns_kelu_messager {
namespace {

std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  // Taking int values lets 0x89 or 0xFF be listed without a narrowing error, and push_back keeps
  // zero bytes, where a C string would end.
  for (int v : values) s.push_back(static_cast<char>(v));
  return s;
}

std::string Pad(std::string s, size_t size) {
  // resize also cuts, so a size below the current length would drop header bytes; Pad("", 10)
  // gives ten zeros.
  s.resize(size, '\0');
  return s;
}

// A GIF header of the given size padded to `size` bytes.
std::string Gif(uint32_t w, uint32_t h, size_t size) {
  // GIF stores both sides as 16-bit little-endian, so 320 (0x140) becomes 0x40, 0x01. Sides must
  // stay below 65536 here.
  return Pad("GIF89a" + Bytes({int(w & 0xFF), int(w >> 8), int(h & 0xFF), int(h >> 8)}), size);
}

std::string Png(uint32_t w, uint32_t h) {
  // Eight signature bytes and the chunk length put "IHDR" at offset 12, which the "IDAT" case
  // overwrites, and the width at offset 16.
  std::string s = Bytes({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13}) + "IHDR";
  for (uint32_t v : {w, h}) s += Bytes({int(v >> 24), int((v >> 16) & 0xFF), int((v >> 8) & 0xFF), int(v & 0xFF)});
  // These five bytes complete the declared 13: 4 for width, 4 for height, 5 here. The result is 29
  // bytes, without a checksum.
  return s + Bytes({8, 2, 0, 0, 0});
}

// A JPEG segment length is big-endian and counts its own two bytes: "note" needs 6, and APP0 needs
// 2 + 4 + 10 = 16.
std::string SegmentHeader(int marker, int length) { return Bytes({0xFF, marker, length >> 8, length & 0xFF}); }

// JFIF: APP0 (16 bytes), optionally a comment segment, then the frame header.
std::string Jfif(int w, int h, bool withComment, int frameMarker = 0xC0) {
  std::string s = Bytes({0xFF, 0xD8}) + SegmentHeader(0xE0, 16) + "JFIF" + Pad("", 10);
  if (withComment) s += SegmentHeader(0xFE, 6) + "note";
  // A JPEG frame holds the precision, then height before width, so the arguments are written in
  // swapped order.
  return s + SegmentHeader(frameMarker, 17) + Bytes({8, h >> 8, h & 0xFF, w >> 8, w & 0xFF}) + Pad("", 12);
}

struct HeaderCase {
  const char* name;
  std::string bytes;
  int ok;
  uint32_t width;
  uint32_t height;
};

TEST(ImageHeaderTest, ReadsSizesAndRefusesWhatItCannotRead) {
  const std::string exif = Bytes({0xFF, 0xD8}) + SegmentHeader(0xE1, 20) + Pad("Exif", 18) + SegmentHeader(0xC2, 17) +
                           Bytes({8, 0, 48, 0, 64}) + Pad("", 12);
  // The 23-byte GIF is refused although its size fields are complete. Cutting Jfif at 24 keeps 2 +
  // 18 bytes and the frame's marker and length, but no size. A zero segment length must end the
  // walk, since it gives no way forward.
  const HeaderCase cases[] = {
      {"jfif frame first", Jfif(640, 480, false), 1, 640, 480},
      {"jfif after comment", Jfif(300, 200, true), 1, 300, 200},
      {"progressive after app1", exif, 1, 64, 48},
      {"gif", Gif(320, 240, 64), 1, 320, 240},
      {"png", Png(1024, 768), 1, 1024, 768},
      {"png largest side", Png(65535, 1), 1, 65535, 1},
      {"png absurd", Png(65536, 65536), 0, 0, 0},
      {"png negative", Png(0x80000000u, 1), 0, 0, 0},
      {"23 bytes", Gif(1, 1, 23), 0, 0, 0},
      {"empty", "", 0, 0, 0},
      {"no format", Pad("hello world", 40), 0, 0, 0},
      {"png without ihdr", Png(5, 5).replace(12, 4, "IDAT"), 0, 0, 0},
      {"jfif walk past the end", Jfif(10, 10, false).substr(0, 24) + SegmentHeader(0xFE, 60000), 0, 0, 0},
      {"jfif frame cut off", Jfif(10, 10, false).substr(0, 24), 0, 0, 0},
      {"jpeg zero length segment", Bytes({0xFF, 0xD8}) + Pad(SegmentHeader(0xE1, 0), 30), 0, 0, 0},
      {"jpeg no marker", Bytes({0xFF, 0xD8, 0xFF, 0xE0, 0, 4, 0, 0}) + Pad("", 30), 0, 0, 0},
  };
  hux_test::ScopedDataDir dir;
  for (const HeaderCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Heap copies of exactly the input's size, so ASan sees any read past the end.
    std::vector<uint8_t> buffer(c.bytes.begin(), c.bytes.end());
    // No case has a side of 7, so a parser that reports success without writing its outputs fails
    // the comparison.
    uint32_t w = 7;
    uint32_t h = 7;
    EXPECT_EQ(ParseImageHeaderSize(buffer.data(), buffer.size(), &w, &h), c.ok);
    if (c.ok) {
      EXPECT_EQ(w, c.width);
      EXPECT_EQ(h, c.height);
    }
    const Hux::CStringW path = WriteBytes(dir.File("img"), c.bytes);
    // Reset so that values left by the memory parser cannot pass for the file reader's.
    w = h = 7;
    EXPECT_EQ(ReadImageHeaderSize(path, &w, &h), c.ok);
    if (c.ok) {
      EXPECT_EQ(w, c.width);
    }
  }
  uint32_t w = 0;
  uint32_t h = 0;
  EXPECT_EQ(ReadImageHeaderSize(u"", &w, &h), 0);
  EXPECT_EQ(ReadImageHeaderSize(dir.wpath() + u"/missing.gif", &w, &h), 0);
}

// The limit is strict: 10x10 pixels allow fewer than 100 * 10240 = 1024000 bytes, so exactly that
// many is refused. A zero side is refused, while a header that cannot be read is accepted.
TEST(ImageHeaderTest, RatioAcceptsBelow10240BytesPerPixel) {
  struct Case {
    const char* name;
    std::string bytes;
    int acceptable;
  } cases[] = {
      {"zero width", Gif(0, 10, 64), 0},
      {"1x1 of 10239 bytes", Gif(1, 1, 10239), 1},
      {"1x1 of 10240 bytes", Gif(1, 1, 10240), 0},
      {"10x10 of 1000000 bytes", Gif(10, 10, 1000000), 1},
      {"10x10 of 1024000 bytes", Gif(10, 10, 1024000), 0},
      {"no header", "tiny", 1},
      // A PNG under a GIF name is read by its content.
      {"png named gif", Png(2, 2), 1},
      {"absurd png", Png(65536, 65536), 1},
  };
  hux_test::ScopedDataDir dir;
  MSGFileInfoChecker checker;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Hux::CStringW path = WriteBytes(dir.File("anim.gif"), c.bytes);
    EXPECT_EQ(IsImageSizeRatioAcceptable(path), c.acceptable);
    EXPECT_EQ(checker.IsAcceptableGif(path), c.acceptable);
  }
  EXPECT_EQ(IsImageSizeRatioAcceptable(u""), 1);
  EXPECT_EQ(checker.IsAcceptableGif(dir.wpath() + u"/missing.gif"), 1);
  // A big picture under another name is no GIF at all.
  EXPECT_EQ(checker.IsAcceptableGif(WriteBytes(dir.File("big.png"), Gif(1, 1, 20000))), 0);
}

// Only the text after the last dot counts, in any case: "a.b.gif" passes, "anim.gif.png" and a
// bare "gif" do not. No file is created for these paths.
TEST(FileInfoCheckerTest, GifByNameInAnyCase) {
  MSGFileInfoChecker checker;
  FileInfoChecker& api = checker;
  struct Case {
    const char16_t* path;
    int gif;
  } cases[] = {{u"anim.GIF", 1},     {u"a.b.gif", 1}, {u"/d.x/y.Gif", 1}, {u"gif", 0},
               {u"anim.gif.png", 0}, {u"anim.", 0},   {u"", 0},           {u"anim.gifs", 0}};
  for (const Case& c : cases) EXPECT_EQ(api.IsGifFile(c.path), c.gif) << Hux::CFileName::ToNative(c.path);
}

}  // namespace
}  // namespace ns_kelu_messager
