// The committed icon, cursor and PNG files: what the programs load.
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace {

using tavrolin::testing::Bytes;

// Joins the name to the folder that the build passes in as TAVROLIN_RESOURCES_DIR, which must be a
// string literal without a trailing slash of its own.
Bytes Read(const std::string& name) {
  return tavrolin::testing::ReadBytes(std::string(TAVROLIN_RESOURCES_DIR) + "/" + name);
}

// Reads a little-endian number by starting at its highest byte, so each shift makes room for the
// next lower one: 20 00 gives 0x0020, 32. The at() call throws past the end, so a short file fails
// the test instead of yielding stray memory. At most 4 bytes fit the result.
std::uint32_t Le(const Bytes& b, std::size_t at, int bytes) {
  std::uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | b.at(at + static_cast<std::size_t>(i));
  return v;
}

std::uint32_t Be32(const Bytes& b, std::size_t at) {
  return (Le(b, at, 1) << 24) | (Le(b, at + 1, 1) << 16) | (Le(b, at + 2, 1) << 8) |
         Le(b, at + 3, 1);
}

// Icons and cursors share one directory layout, but two of its fields change meaning: colour
// planes and bits per pixel in an icon, the hot spot's x and y in a cursor.
struct Entry {
  std::uint32_t width, height, colours, planesOrHotX, bitsOrHotY, offset;
};

// Entries of 16 bytes follow a 6-byte header, so entry 1 starts at 22. The offset it returns
// counts from the start of the file.
Entry DirectoryEntry(const Bytes& file, int i) {
  const std::size_t at = 6 + 16 * static_cast<std::size_t>(i);
  return {Le(file, at, 1),     Le(file, at + 1, 1), Le(file, at + 2, 1),
          Le(file, at + 4, 2), Le(file, at + 6, 2), Le(file, at + 12, 4)};
}

TEST(Resources, IconHasA32And16PictureIn16Colours) {
  const Bytes icon = Read("tavrolin.ico");
  // 38 bytes are the 6-byte header and two entries of 16.
  ASSERT_GE(icon.size(), 38u);
  EXPECT_EQ(Le(icon, 2, 2), 1u);  // icon
  ASSERT_EQ(Le(icon, 4, 2), 2u);
  for (int i = 0; i < 2; ++i) {
    const Entry entry = DirectoryEntry(icon, i);
    const std::uint32_t size = i == 0 ? 32 : 16;
    EXPECT_EQ(entry.width, size);
    EXPECT_EQ(entry.height, size);
    EXPECT_EQ(entry.colours, 16u);
    // Each picture opens with a BITMAPINFOHEADER, whose bit count stands at byte 14; 4 bits give
    // the 16 colours.
    EXPECT_EQ(Le(icon, entry.offset + 14, 2), 4u) << "bits per pixel";
  }
}

TEST(Resources, HandCursorIsTwoColoursWithItsHotSpotOnTheFingertip) {
  const Bytes cursor = Read("hand.cur");
  ASSERT_GE(cursor.size(), 22u);
  EXPECT_EQ(Le(cursor, 2, 2), 2u);  // cursor
  ASSERT_EQ(Le(cursor, 4, 2), 1u);
  const Entry entry = DirectoryEntry(cursor, 0);
  EXPECT_EQ(entry.width, 32u);
  EXPECT_EQ(entry.height, 32u);
  EXPECT_EQ(entry.planesOrHotX, 13u);
  EXPECT_EQ(entry.bitsOrHotY, 9u);
  EXPECT_EQ(Le(cursor, entry.offset + 14, 2), 1u) << "bits per pixel";
  // The mask follows the header, two palette entries and 32 rows of 4 bytes;
  // rows run bottom-up and a clear bit is an opaque pixel.
  const std::size_t mask = entry.offset + 40 + 8 + 32 * 4;
  // For (13, 9) the row is 31 - 9 = 22, the byte 22 * 4 + 1 = 89 and the bit 0x80 >> 5 = 0x04.
  const auto opaque = [&](int x, int y) {
    return (cursor.at(mask + static_cast<std::size_t>(31 - y) * 4 +
                      static_cast<std::size_t>(x / 8)) &
            (0x80 >> (x % 8))) == 0;
  };
  EXPECT_TRUE(opaque(13, 9));
  EXPECT_FALSE(opaque(13, 8));
  EXPECT_FALSE(opaque(0, 0));
}

// The CRC-32 that PNG uses, bit by bit over [from, to), with the register starting as all ones and
// inverted at the end.
std::uint32_t Crc32(const Bytes& data, std::size_t from, std::size_t to) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = from; i < to; ++i) {
    crc ^= data[i];
    for (int k = 0; k < 8; ++k) crc = (crc & 1u) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return ~crc;
}

TEST(Resources, PngsAre32By32WithValidChunks) {
  for (const char* name : {"tavrolin.png", "hand.png"}) {
    SCOPED_TRACE(name);
    const Bytes png = Read(name);
    ASSERT_GE(png.size(), 33u);
    EXPECT_EQ(Bytes(png.begin(), png.begin() + 8),
              (Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'}));
    EXPECT_EQ(Be32(png, 16), 32u);
    EXPECT_EQ(Be32(png, 20), 32u);
    std::vector<std::string> chunks;
    for (std::size_t at = 8; at + 12 <= png.size();) {
      const std::uint32_t length = Be32(png, at);
      // This must stop the test, because the checksum below reads as far as the chunk's own length
      // says.
      ASSERT_LE(at + 12 + length, png.size());
      chunks.emplace_back(png.begin() + static_cast<std::ptrdiff_t>(at + 4),
                          png.begin() + static_cast<std::ptrdiff_t>(at + 8));
      // The checksum covers the chunk's type and data, but not its length field.
      EXPECT_EQ(Be32(png, at + 8 + length), Crc32(png, at + 4, at + 8 + length)) << chunks.back();
      at += 12 + length;
    }
    EXPECT_EQ(chunks, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
  }
}

}  // namespace
