// tavrolin-resgen: turns the text pixel maps kept in resources/ into the
// files the programs load, so that the images stay reviewable in the tree.
//
//   tavrolin-resgen icon   MAP OUT.ico OUT.png   (16 colours, every image of MAP)
//   tavrolin-resgen cursor MAP OUT.cur OUT.png   (2 colours, with MAP's hot spot)
//   tavrolin-resgen png    MAP SIZE OUT.png      (the icon at SIZE x SIZE pixels)
//
// MAP: "colour C RRGGBB [name]" or "colour C none" (transparent) lines, an
// optional "hotspot X Y", then one or more "image W H" each followed by H rows
// of W characters. Lines starting with '#' are comments. The PNG holds the
// first image. The output depends on MAP alone (no dates, no names).
#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// A transparent colour keeps index 0 and black, and takes no palette slot; readers must test the
// transparent flag before they use the index.
struct Colour {
  bool transparent = false;
  std::uint8_t r = 0, g = 0, b = 0;
  int index = 0;  // palette index of an opaque colour
};

// Once ReadPixelMap has returned, rows holds exactly height strings of width characters, top row
// first, each character a key of PixelMap::colours.
struct Picture {
  int width = 0, height = 0;
  std::vector<std::string> rows;
};

// Besides counting the opaque colours, opaqueColours is the next free palette index, so indices
// run from 0 without gaps in order of declaration.
struct PixelMap {
  std::map<char, Colour> colours;
  int opaqueColours = 0;
  std::optional<std::pair<int, int>> hotSpot;
  std::vector<Picture> pictures;
};

enum class ResourceKind { Icon, Cursor };

[[noreturn]] void Fail(const std::string& where, const std::string& what) {
  throw std::runtime_error(where + ": " + what);
}

// Reads line by line in two states: while the open picture lacks rows, a line is taken as pixels;
// otherwise its first word chooses what it declares. The first error throws with path and line
// number, so no partly read map is returned.
PixelMap ReadPixelMap(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) Fail(path, "cannot open");
  PixelMap map;
  std::string line;
  int lineNumber = 0;
  Picture* open = nullptr;  // the picture whose rows are being read
  while (std::getline(in, line)) {
    ++lineNumber;
    // The stream is binary, so a CRLF file leaves a '\r' that would otherwise count as one more
    // pixel in a row.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string where = path + ":" + std::to_string(lineNumber);
    // This test comes before the one for blank lines and comments, so inside an image even an
    // empty line is a row and fails on its width.
    if (open != nullptr && static_cast<int>(open->rows.size()) < open->height) {
      if (static_cast<int>(line.size()) != open->width) {
        Fail(where, "row of " + std::to_string(line.size()) + " characters, expected " +
                        std::to_string(open->width));
      }
      for (char c : line) {
        // Colours must be declared above the images that use them. This check is what lets the
        // later colours.at calls find each character.
        if (map.colours.count(c) == 0) Fail(where, std::string("undeclared colour '") + c + "'");
      }
      open->rows.push_back(line);
      continue;
    }
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::string keyword;
    words >> keyword;
    if (keyword == "colour") {
      std::string symbol, value;
      words >> symbol >> value;
      if (symbol.size() != 1 || symbol[0] == '#') Fail(where, "a colour is one character, not '#'");
      Colour colour;
      if (value == "none") {
        colour.transparent = true;
      } else {
        if (value.size() != 6) Fail(where, "colour value is RRGGBB or none");
        const unsigned long rgb = std::stoul(value, nullptr, 16);
        colour.r = static_cast<std::uint8_t>(rgb >> 16);
        colour.g = static_cast<std::uint8_t>(rgb >> 8);
        colour.b = static_cast<std::uint8_t>(rgb);
        // Only opaque colours advance the counter: declared as opaque, none, opaque, three colours
        // get the indices 0, 0 and 1, and the transparent flag tells the first two apart.
        colour.index = map.opaqueColours++;
      }
      // emplace leaves an existing entry alone and reports false, so a repeated symbol stops the
      // run instead of replacing the first colour.
      if (!map.colours.emplace(symbol[0], colour).second) Fail(where, "colour declared twice");
    } else if (keyword == "hotspot") {
      int x = -1, y = -1;
      words >> x >> y;
      map.hotSpot = {x, y};
    } else if (keyword == "image") {
      Picture picture;
      words >> picture.width >> picture.height;
      // The limit of 256 comes from the icon directory, which has one byte for each side and
      // writes 256 as 0.
      if (picture.width <= 0 || picture.width > 256 || picture.height <= 0 ||
          picture.height > 256) {
        Fail(where, "image size out of 1..256");
      }
      map.pictures.push_back(picture);
      // The push may move the vector's storage, so the pointer is taken afresh after each one. It
      // stays valid while rows are read, since no picture is added until this one is full.
      open = &map.pictures.back();
    } else {
      Fail(where, "unknown line '" + line + "'");
    }
  }
  // Within the loop a short image can't be noticed, because the lines simply run out; the last
  // picture is therefore checked here.
  if (open != nullptr && static_cast<int>(open->rows.size()) < open->height) {
    Fail(path, "image ends early");
  }
  if (map.pictures.empty()) Fail(path, "no image");
  return map;
}

// Byte buffer for both output formats. U16 and U32 put the low byte first, as icon files and
// deflate block lengths need; PNG fields and the zlib checksum go through U32BigEndian. For
// 0x0102, U16 appends 02 01.
class Bytes {
 public:
  // Keeps only the low eight bits, which is why the wider writers can pass shifted values without
  // masking them.
  void U8(std::uint32_t v) { data_.push_back(static_cast<std::uint8_t>(v)); }
  void U16(std::uint32_t v) { U8(v), U8(v >> 8); }
  void U32(std::uint32_t v) { U16(v), U16(v >> 16); }
  void U32BigEndian(std::uint32_t v) { U8(v >> 24), U8(v >> 16), U8(v >> 8), U8(v); }
  void Append(const std::vector<std::uint8_t>& more) {
    data_.insert(data_.end(), more.begin(), more.end());
  }
  void Append(const std::string& text) { data_.insert(data_.end(), text.begin(), text.end()); }
  const std::vector<std::uint8_t>& Data() const { return data_; }
  std::size_t Size() const { return data_.size(); }

 private:
  std::vector<std::uint8_t> data_;
};

// One image of an .ico or .cur: a BMP header, the palette, the colour bits
// and the transparency mask, rows bottom-up, each padded to 4 bytes.
std::vector<std::uint8_t> IconImage(const PixelMap& map, const Picture& picture, int bitCount) {
  const int paletteSize = 1 << bitCount;
  // Rounds the row up to whole 32-bit words. At 4 bits, a width of 20 gives 80 bits, (80 + 31) /
  // 32 = 3 words, so 12 bytes.
  const int colourRow = ((picture.width * bitCount + 31) / 32) * 4;
  const int maskRow = ((picture.width + 31) / 32) * 4;
  Bytes out;
  out.U32(40);
  out.U32(static_cast<std::uint32_t>(picture.width));
  // The header counts both bitmaps as one: an image 32 pixels high is entered as 64.
  out.U32(static_cast<std::uint32_t>(picture.height * 2));  // colour bits and mask
  out.U16(1);
  out.U16(static_cast<std::uint32_t>(bitCount));
  out.U32(0);  // no compression
  out.U32(static_cast<std::uint32_t>((colourRow + maskRow) * picture.height));
  out.U32(0), out.U32(0), out.U32(0), out.U32(0);
  // Slots without a declared colour stay black, and the table is written at full length because
  // the pixel data is expected right after 2 or 16 entries. IconFile has already checked that each
  // index fits.
  std::vector<std::array<std::uint8_t, 3>> palette(static_cast<std::size_t>(paletteSize));
  for (const auto& [symbol, colour] : map.colours) {
    if (!colour.transparent)
      palette[static_cast<std::size_t>(colour.index)] = {colour.b, colour.g, colour.r};
  }
  // A palette entry is four bytes, blue, green, red and a zero.
  for (const auto& entry : palette) out.U8(entry[0]), out.U8(entry[1]), out.U8(entry[2]), out.U8(0);
  std::vector<std::uint8_t> colourBits, maskBits;
  for (int y = picture.height - 1; y >= 0; --y) {
    std::vector<std::uint8_t> colourLine(static_cast<std::size_t>(colourRow), 0);
    std::vector<std::uint8_t> maskLine(static_cast<std::size_t>(maskRow), 0);
    for (int x = 0; x < picture.width; ++x) {
      const Colour& colour =
          map.colours.at(picture.rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)]);
      // A transparent pixel is colour 0 under a set mask bit: the screen shows through.
      const int index = colour.transparent ? 0 : colour.index;
      const int bit = x * bitCount;
      // The leftmost pixel takes the highest bits. At 4 bits, x = 2 gives bit 8, byte 1, shift 4,
      // the upper half; x = 3 gives bit 12 and shift 0, the lower half.
      colourLine[static_cast<std::size_t>(bit / 8)] |=
          static_cast<std::uint8_t>(index << (8 - bitCount - bit % 8));
      if (colour.transparent)
        maskLine[static_cast<std::size_t>(x / 8)] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
    }
    colourBits.insert(colourBits.end(), colourLine.begin(), colourLine.end());
    maskBits.insert(maskBits.end(), maskLine.begin(), maskLine.end());
  }
  out.Append(colourBits);
  out.Append(maskBits);
  return out.Data();
}

// Builds all images first, because the directory in front of them must state each one's size and
// offset.
std::vector<std::uint8_t> IconFile(const PixelMap& map, ResourceKind kind) {
  const int bitCount = kind == ResourceKind::Icon ? 4 : 1;
  // Without this check an index could run past the palette in IconImage and spill into
  // neighbouring pixels. Transparent colours don't count towards the limit.
  if (map.opaqueColours > (1 << bitCount)) {
    throw std::runtime_error("too many colours for " + std::to_string(bitCount) + " bits");
  }
  if (kind == ResourceKind::Cursor && !map.hotSpot)
    throw std::runtime_error("a cursor needs a hotspot");
  std::vector<std::vector<std::uint8_t>> images;
  for (const Picture& picture : map.pictures) images.push_back(IconImage(map, picture, bitCount));
  Bytes out;
  out.U16(0);
  out.U16(kind == ResourceKind::Icon ? 1 : 2);
  out.U16(static_cast<std::uint32_t>(images.size()));
  // The data starts after the 6-byte header and one 16-byte entry per image. With two images the
  // first lies at 38; if it takes 744 bytes, the second lies at 782.
  std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(images.size());
  for (std::size_t i = 0; i < images.size(); ++i) {
    const Picture& picture = map.pictures[i];
    // The field is a single byte, so 256 is written as 0 by the format's convention.
    out.U8(picture.width == 256 ? 0 : static_cast<std::uint32_t>(picture.width));
    out.U8(picture.height == 256 ? 0 : static_cast<std::uint32_t>(picture.height));
    out.U8(static_cast<std::uint32_t>(1 << bitCount));
    out.U8(0);
    if (kind == ResourceKind::Icon) {
      out.U16(1);  // planes
      out.U16(static_cast<std::uint32_t>(bitCount));
    } else {
      // A cursor stores its hot spot in the two fields where an icon has planes and bit count.
      out.U16(static_cast<std::uint32_t>(map.hotSpot->first));
      out.U16(static_cast<std::uint32_t>(map.hotSpot->second));
    }
    out.U32(static_cast<std::uint32_t>(images[i].size()));
    out.U32(offset);
    offset += static_cast<std::uint32_t>(images[i].size());
  }
  // The images must follow in directory order with nothing between them, or the offsets above
  // would be wrong.
  for (const auto& image : images) out.Append(image);
  return out.Data();
}

// The CRC-32 that PNG uses, worked bit by bit from the low end, with the register inverted at the
// start and at the end.
std::uint32_t Crc32(const std::vector<std::uint8_t>& data) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (const std::uint8_t byte : data) {
    crc ^= byte;
    // 0 - (crc & 1) is all ones when the low bit is set and zero otherwise, so the polynomial is
    // applied only in the first case, without a branch.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return crc ^ 0xFFFFFFFFu;
}

// Writes length, type, data and checksum. The length counts the data alone, while the checksum
// covers type and data, hence the second buffer.
void PngChunk(Bytes& out, const std::string& type, const std::vector<std::uint8_t>& data) {
  out.U32BigEndian(static_cast<std::uint32_t>(data.size()));
  Bytes typed;
  typed.Append(type);
  typed.Append(data);
  out.Append(typed.Data());
  out.U32BigEndian(Crc32(typed.Data()));
}

// RGBA, no filtering, kept in stored (uncompressed) deflate blocks: the
// images are tiny and this needs no library.
std::vector<std::uint8_t> PngFile(const PixelMap& map, const Picture& picture) {
  std::vector<std::uint8_t> raw;
  for (const std::string& row : picture.rows) {
    raw.push_back(0);  // filter type: none
    for (char c : row) {
      const Colour& colour = map.colours.at(c);
      // Each pixel takes four bytes, so a 48 x 48 picture gives 48 * (1 + 192) = 9264 raw bytes.
      raw.insert(raw.end(), {colour.r, colour.g, colour.b,
                             static_cast<std::uint8_t>(colour.transparent ? 0 : 255)});
    }
  }
  Bytes zlib;
  // The two zlib header bytes; read as one number, 0x7801 is divisible by 31, as the format
  // demands.
  zlib.U8(0x78), zlib.U8(0x01);
  std::size_t done = 0;
  do {
    // A stored block has a 16-bit length. A 128 x 128 picture has 65664 raw bytes and so takes two
    // blocks, of 65535 and 129 bytes.
    const std::size_t length = std::min<std::size_t>(raw.size() - done, 65535);
    // The lowest bit marks the last block, and the zero bits above it say "stored". Such a block's
    // length starts on a byte boundary, so a whole byte serves as its header.
    zlib.U8(done + length == raw.size() ? 1 : 0);
    zlib.U16(static_cast<std::uint32_t>(length));
    // The length is repeated with its bits inverted, which lets a decoder notice that it has lost
    // its place.
    zlib.U16(static_cast<std::uint32_t>(~length & 0xFFFF));
    zlib.Append(
        std::vector<std::uint8_t>(raw.begin() + static_cast<std::ptrdiff_t>(done),
                                  raw.begin() + static_cast<std::ptrdiff_t>(done + length)));
    done += length;
  } while (done < raw.size());
  std::uint32_t a = 1, b = 0;
  // Adler-32 over the raw bytes, not over the blocks. The second sum must add the first one's new
  // value, so the order of the two assignments matters.
  for (std::uint8_t byte : raw) a = (a + byte) % 65521, b = (b + a) % 65521;
  zlib.U32BigEndian((b << 16) | a);

  Bytes header;
  header.U32BigEndian(static_cast<std::uint32_t>(picture.width));
  header.U32BigEndian(static_cast<std::uint32_t>(picture.height));
  header.U8(8), header.U8(6), header.U8(0), header.U8(0), header.U8(0);  // 8-bit RGBA
  Bytes out;
  out.Append(std::string("\x89PNG\r\n\x1a\n", 8));
  // IHDR has to come first and IEND last; the latter carries no data but still has its length and
  // checksum.
  PngChunk(out, "IHDR", header.Data());
  PngChunk(out, "IDAT", zlib.Data());
  PngChunk(out, "IEND", {});
  return out.Data();
}

// The largest image of MAP whose size divides SIZE, each pixel repeated: the
// drawn pixels stay crisp at every size a desktop asks for.
Picture ScaledPicture(const PixelMap& map, int size) {
  const Picture* source = nullptr;
  for (const Picture& picture : map.pictures) {
    // An image larger than the wanted size drops out by itself, since the remainder is then the
    // size. With images of 16, 32 and 48, a size of 96 picks 48 and a size of 64 picks 32, while
    // 24 finds none.
    if (picture.width == picture.height && size % picture.width == 0 &&
        (source == nullptr || picture.width > source->width)) {
      source = &picture;
    }
  }
  if (source == nullptr) {
    throw std::runtime_error("no square image whose size divides " + std::to_string(size));
  }
  const int factor = size / source->width;
  Picture scaled;
  scaled.width = scaled.height = size;
  for (const std::string& row : source->rows) {
    std::string wide;
    // Every character is repeated sideways and the widened row then downwards, so with factor 2
    // one pixel becomes a 2 x 2 block.
    for (char c : row) wide.append(static_cast<std::size_t>(factor), c);
    for (int i = 0; i < factor; ++i) scaled.rows.push_back(wide);
  }
  return scaled;
}

void WriteFile(const std::string& path, const std::vector<std::uint8_t>& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  // Closing before the test flushes the buffer, so a full disk is reported as well as a failed
  // open or write.
  out.close();
  if (!out) throw std::runtime_error(path + ": cannot write");
}

}  // namespace

// Returns 0 on success, 1 when reading, converting or writing throws, and 2 for a wrong command or
// number of arguments.
int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (argc != 5 || (command != "icon" && command != "cursor" && command != "png")) {
    std::cerr << "usage: tavrolin-resgen icon|cursor MAP OUT.ico|OUT.cur OUT.png\n"
                 "       tavrolin-resgen png MAP SIZE OUT.png\n";
    return 2;
  }
  try {
    if (command == "png") {
      const PixelMap map = ReadPixelMap(argv[2]);
      const int size = std::stoi(argv[3]);
      // Scaling holds size * size characters in memory, and this bound keeps that to about a
      // million.
      if (size <= 0 || size > 1024) throw std::runtime_error("size out of 1..1024");
      WriteFile(argv[4], PngFile(map, ScaledPicture(map, size)));
      return 0;
    }
    const ResourceKind kind =
        std::string(argv[1]) == "icon" ? ResourceKind::Icon : ResourceKind::Cursor;
    const PixelMap map = ReadPixelMap(argv[2]);
    // IconFile runs before WriteFile opens the output, so a map with too many colours or without a
    // needed hot spot leaves an existing file untouched.
    WriteFile(argv[3], IconFile(map, kind));
    WriteFile(argv[4], PngFile(map, map.pictures.front()));
  } catch (const std::exception& error) {
    std::cerr << "tavrolin-resgen: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
