#include "messenger_files/image_header.h"

#include <cstring>
#include <vector>

#include "messenger_files/file_size_by_path.h"
#include "hux/file.h"

namespace ns_kelu_messager {

namespace {

constexpr size_t kHeaderBytes = 24;
// More segments than any real JPEG carries before its frame header; bounds the walk of a crafted one.
constexpr int kMaxJpegSegments = 4096;
constexpr int64_t kMaxBytesPerPixel = 10240;

uint32_t Be16(const uint8_t* p) { return (uint32_t{p[0]} << 8) | p[1]; }
uint32_t Be32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
uint32_t Le16(const uint8_t* p) { return uint32_t{p[0]} | (uint32_t{p[1]} << 8); }

bool IsStartOfFrame(uint8_t marker) {
  switch (marker) {
    case 0xC0:
    case 0xC1:
    case 0xC2:
    case 0xC3:
    case 0xC9:
    case 0xCA:
    case 0xCB:
      return true;
    default:
      return false;
  }
}

// Reads `length` bytes at `offset` of the picture; false when they are not all there.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual bool ReadAt(uint64_t offset, uint8_t* out, size_t length) = 0;
  virtual uint64_t Size() const = 0;
};

class BufferSource : public ByteSource {
 public:
  BufferSource(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool ReadAt(uint64_t offset, uint8_t* out, size_t length) override {
    if (offset > size_ || length > size_ - offset) return false;
    std::memcpy(out, data_ + offset, length);
    return true;
  }
  uint64_t Size() const override { return size_; }

 private:
  const uint8_t* data_;
  size_t size_;
};

class FileSource : public ByteSource {
 public:
  FileSource(Hux::CFile& file, uint64_t size) : file_(file), size_(size) {}
  bool ReadAt(uint64_t offset, uint8_t* out, size_t length) override {
    if (offset > size_ || length > size_ - offset) return false;
    if (!file_.Seek(static_cast<int64_t>(offset))) return false;
    return file_.Read(out, length) == static_cast<int64_t>(length);
  }
  uint64_t Size() const override { return size_; }

 private:
  Hux::CFile& file_;
  uint64_t size_;
};

// Walks the JPEG segments from the one after the start-of-image marker to the frame header, whose
// height and width it answers. A walk that leaves the file or finds no frame header gives nothing.
bool ReadJpegSize(ByteSource& source, uint32_t* width, uint32_t* height) {
  uint8_t seg[9];  // marker prefix, marker, length, precision, height, width
  uint64_t offset = 2;
  for (int i = 0; i < kMaxJpegSegments; ++i) {
    if (!source.ReadAt(offset, seg, sizeof(seg)) || seg[0] != 0xFF) return false;
    if (IsStartOfFrame(seg[1])) {
      *height = Be16(seg + 5);
      *width = Be16(seg + 7);
      return true;
    }
    const uint32_t length = Be16(seg + 2);
    if (length < 2) return false;  // a segment length counts its own two bytes
    offset += length + 2;
  }
  return false;
}

int ParseHeader(ByteSource& source, uint32_t* width, uint32_t* height) {
  uint8_t h[kHeaderBytes];
  if (source.Size() < kHeaderBytes || !source.ReadAt(0, h, kHeaderBytes)) return 0;
  uint32_t w = 0;
  uint32_t ht = 0;
  if (h[0] == 0xFF && h[1] == 0xD8 && h[2] == 0xFF) {
    if (!ReadJpegSize(source, &w, &ht)) return 0;
  } else if (std::memcmp(h, "GIF", 3) == 0) {
    w = Le16(h + 6);
    ht = Le16(h + 8);
  } else if (std::memcmp(h, "\x89PNG\r\n\x1A\n", 8) == 0 && std::memcmp(h + 12, "IHDR", 4) == 0) {
    w = Be32(h + 16);
    ht = Be32(h + 20);
  } else {
    return 0;
  }
  if (w > kMaxImageSide || ht > kMaxImageSide) return 0;
  *width = w;
  *height = ht;
  return 1;
}

}  // namespace

int ParseImageHeaderSize(const uint8_t* data, size_t size, uint32_t* width, uint32_t* height) {
  if (!data || !width || !height) return 0;
  BufferSource source(data, size);
  return ParseHeader(source, width, height);
}

int ReadImageHeaderSize(const Hux::CStringW& path, uint32_t* width, uint32_t* height) {
  if (path.IsEmpty() || !width || !height) return 0;
  Hux::CFile file;
  if (!file.OpenExisting(path, Hux::CFile::kRead)) return 0;
  const int64_t length = file.GetLength();
  if (length < 0) return 0;
  FileSource source(file, static_cast<uint64_t>(length));
  return ParseHeader(source, width, height);
}

int IsImageSizeRatioAcceptable(const Hux::CStringW& path) {
  if (path.IsEmpty()) return 1;
  uint32_t width = 0;
  uint32_t height = 0;
  if (!ReadImageHeaderSize(path, &width, &height)) return 1;
  if (width == 0 || height == 0) return 0;
  // Both sides are at most 65535, so the product fits and is never 0 here.
  const int64_t pixels = int64_t{width} * int64_t{height};
  return GetFileSizeByPath(path) / pixels < kMaxBytesPerPixel ? 1 : 0;
}

}  // namespace ns_kelu_messager
