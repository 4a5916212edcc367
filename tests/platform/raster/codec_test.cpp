// Tests of the image decoders: pictures written by Pillow and by hand (make_images.py) decode to
// the pixels an independent reader sees, hand-built BMP variants decode, and damaged files
// (truncated, bit-flipped, with absurd declared sizes) give errors, never crashes.
#include "zaza/raster/codec.hpp"

#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <tuple>

using namespace zaza::raster;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

// A file that cannot be opened yields an empty vector, because the stream iterator is at its end
// from the start; callers see the failure only when they compare or decode the bytes.
Bytes read_codec_file(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// One manifest row with its two files loaded: the encoded picture in `file` and the expected
// pixels in `rgba`, four bytes a pixel.
struct Sample {
  std::string name;
  Format format;
  Bytes file;
  std::uint32_t width = 0, height = 0;
  int tolerance = 0;  // -1: compare premultiplied values within 1
  Bytes rgba;
};

// Throws std::out_of_range for an extension missing from the table, so a new kind of sample in the
// manifest needs an entry here first.
Format format_of(const std::string& ext) {
  static const std::map<std::string, Format> m = {{"png", Format::Png},
                                                  {"jpg", Format::Jpeg},
                                                  {"gif", Format::Gif},
                                                  {"bmp", Format::Bmp},
                                                  {"tif", Format::Tiff}};
  return m.at(ext);
}

// Runs make_images.py once per test process.
const std::vector<Sample>& samples() {
  // The lambda runs on the first call only, and its result is kept for the life of the process.
  // References handed out by sample() therefore stay valid.
  static const std::vector<Sample> all = [] {
    // The process id keeps test processes that run side by side from writing into each other's
    // directory.
    const fs::path dir = fs::temp_directory_path() / ("zaza-raster-codec-" + std::to_string(::getpid()));
    const std::string cmd = std::string("/usr/bin/python3 '") + ZAZA_SOURCE_DIR +
                            "/tests/platform/raster/make_images.py' '" + dir.string() + "'";
    std::vector<Sample> out;
    // A failed script leaves an empty list, which is cached too, so there is no second try. Tests
    // that loop over the samples assert that the list is not empty, as otherwise they would pass
    // without testing anything.
    if (std::system(cmd.c_str()) != 0) return out;
    std::ifstream manifest(dir / "manifest.txt");
    std::string line;
    // Fields are split at whitespace, so a sample name must not contain a space. The name and
    // extension also form the file names read below.
    while (std::getline(manifest, line)) {
      std::istringstream in(line);
      Sample s;
      std::string ext;
      in >> s.name >> ext >> s.width >> s.height >> s.tolerance;
      s.format = format_of(ext);
      s.file = read_codec_file(dir / (s.name + "." + ext));
      s.rgba = read_codec_file(dir / (s.name + ".rgba"));
      out.push_back(std::move(s));
    }
    // Everything needed is in memory by now, so the directory can go.
    fs::remove_all(dir);
    return out;
  }();
  return all;
}

// Throws when the name is unknown, which ends the calling test as a failure instead of letting it
// go on with wrong data.
const Sample& sample(const std::string& name) {
  for (const Sample& s : samples()) {
    if (s.name == name) return s;
  }
  throw std::runtime_error("no sample " + name);
}

// Appends the low 16 bits in little-endian order and drops the rest: 0x07E0 becomes E0 07. BMP and
// the "II" form of TIFF both store numbers this way.
void put16(Bytes& b, std::uint32_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(Bytes& b, std::uint32_t v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}

// A BMP with a 40-byte (or larger, zero-padded) header; `extra` goes between header and pixels.
Bytes bmp(std::int32_t w, std::int32_t h, int bpp, std::uint32_t compression, const Bytes& extra,
          const Bytes& pixels, std::uint32_t header_size = 40, std::uint32_t colours = 0) {
  Bytes b = {'B', 'M'};
  // Pixels start after the 14-byte file header, the info header and `extra`. With a 40-byte header
  // and a three-colour palette of 12 bytes that is 14 + 40 + 12 = 66.
  const std::uint32_t off = 14 + header_size + static_cast<std::uint32_t>(extra.size());
  put32(b, off + static_cast<std::uint32_t>(pixels.size()));
  put32(b, 0);
  put32(b, off);
  put32(b, header_size);
  put32(b, static_cast<std::uint32_t>(w));
  // The cast keeps the two's complement bits, so -2 is stored as FE FF FF FF, which a reader takes
  // as two rows stored top-down.
  put32(b, static_cast<std::uint32_t>(h));
  put16(b, 1);
  put16(b, static_cast<std::uint32_t>(bpp));
  put32(b, compression);
  put32(b, static_cast<std::uint32_t>(pixels.size()));
  put32(b, 2835);
  put32(b, 2835);
  put32(b, colours);
  put32(b, 0);
  // The fields above fill 54 bytes. A 108-byte header gains 68 zero bytes here, while a header
  // size of 20 cuts the data back to 34 bytes; either way the length matches the `off` already
  // written.
  b.resize(14 + header_size, 0);
  b.insert(b.end(), extra.begin(), extra.end());
  b.insert(b.end(), pixels.begin(), pixels.end());
  return b;
}

Bytes palette(std::initializer_list<std::array<std::uint8_t, 3>> rgb) {
  Bytes p;
  // BMP palette entries are stored blue, green, red and a fourth byte of zero, so the caller's RGB
  // order is reversed.
  for (const auto& c : rgb) p.insert(p.end(), {c[2], c[1], c[0], 0});
  return p;
}

void expect_image(const Result<Image>& img, std::uint32_t w, std::uint32_t h, const Bytes& rgba,
                  const std::string& what) {
  // ASSERT leaves only this helper, not the calling test, so a caller's loop goes on to its next
  // case. It must come first because the lines below read the picture.
  ASSERT_TRUE(img.ok()) << what << ": " << img.error();
  EXPECT_EQ(img->width, w) << what;
  EXPECT_EQ(img->height, h) << what;
  EXPECT_EQ(img->rgba, rgba) << what;
}

// The caller must keep `from + len` within the buffer; nothing is checked here.
std::uint32_t crc(const Bytes& b, std::size_t from, std::size_t len) {
  return static_cast<std::uint32_t>(::crc32(0, b.data() + from, static_cast<uInt>(len)));
}

// Overwrites four existing bytes in big-endian order, as PNG stores its numbers, whereas put32
// appends in little-endian order. `at + 3` must lie inside the buffer.
void set_be32(Bytes& b, std::size_t at, std::uint32_t v) {
  b[at] = static_cast<std::uint8_t>(v >> 24);
  b[at + 1] = static_cast<std::uint8_t>(v >> 16);
  b[at + 2] = static_cast<std::uint8_t>(v >> 8);
  b[at + 3] = static_cast<std::uint8_t>(v);
}

// A result is either an error with a text or a well-formed picture within the caps.
void expect_sound(const Result<Image>& r, const std::string& what) {
  if (!r.ok()) {
    EXPECT_FALSE(r.error().empty()) << what;
    return;
  }
  EXPECT_GT(r->width, 0u) << what;
  EXPECT_GT(r->height, 0u) << what;
  // Widened before multiplying: 65536 × 65536 would wrap to 0 in 32 bits and slip under the cap.
  EXPECT_LE(static_cast<std::uint64_t>(r->width) * r->height, kMaxImagePixels) << what;
  EXPECT_EQ(r->rgba.size(), static_cast<std::size_t>(r->width) * r->height * 4) << what;
}

// Hand-built BMP variants that Pillow does not write, for the hostile loops.
std::vector<std::pair<std::string, Bytes>> hand_built() {
  const Bytes pal = palette({{255, 0, 0}, {0, 255, 0}, {0, 0, 255}});
  // Six pixels of four bytes each make the 24 bytes. The alpha bytes are 0x5A as well, so this
  // picture is not the all-zero-alpha case.
  Bytes v4 = bmp(3, -2, 32, 3, {}, Bytes(24, 0x5A), 108);
  const std::uint32_t masks[4] = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
  for (int i = 0; i < 4; ++i) {
    // In a V4 header the channel masks follow the first 40 header bytes, at 14 + 40 = 54. Each is
    // written low byte first: 0x00FF0000 becomes 00 00 FF 00, which puts red in a pixel's third
    // byte.
    for (int k = 0; k < 4; ++k) v4[54 + i * 4 + k] = static_cast<std::uint8_t>(masks[i] >> (8 * k));
  }
  // Each entry must decode when left whole, since the truncation test asserts that before cutting.
  // In the RLE streams a non-zero first byte is a run length; after a 0 come end of line (0), end
  // of picture (1), a delta (2) or a literal of that many pixels (3 and up), padded to an even
  // number of bytes.
  return {
      {"bmp rle8", bmp(5, 4, 8, 1, pal, {3, 1, 0, 3, 2, 0, 1, 0, 0, 2, 1, 1, 0, 0, 4, 2, 0, 1}, 40, 3)},
      {"bmp rle4", bmp(5, 3, 4, 2, pal, {5, 0x12, 0, 0, 0, 4, 0x01, 0x20, 0, 1}, 40, 3)},
      {"bmp v4 bitfields", v4},
      {"bmp 4-bit", bmp(3, 2, 4, 0, pal, {0x01, 0x20, 0, 0, 0x22, 0x10, 0, 0}, 40, 3)},
  };
}

}  // namespace

TEST(Codec, DetectsFormatsBySignature) {
  struct Case {
    Bytes bytes;
    std::optional<Format> want;
  };
  // Pairs of near misses fix how much of a signature is needed: three PNG bytes are too few, but
  // two JPEG bytes are enough. For TIFF the number 42 must be in the byte order that the first two
  // letters announce, so "MM" followed by 2A 00 is refused.
  const Case cases[] = {
      {{0x89, 'P', 'N', 'G'}, Format::Png},
      {{0x89, 'P', 'N'}, std::nullopt},
      {{0xFF, 0xD8}, Format::Jpeg},
      {{'G', 'I', 'F', '8', '9', 'a'}, Format::Gif},
      {{'G', 'I', 'F'}, std::nullopt},
      {{'B', 'M'}, Format::Bmp},
      {{'I', 'I', 0x2A, 0}, Format::Tiff},
      {{'M', 'M', 0, 0x2A}, Format::Tiff},
      {{'M', 'M', 0x2A, 0}, std::nullopt},
      {{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P'}, std::nullopt},
      {{0xD7, 0xCD, 0xC6, 0x9A}, std::nullopt},
      {{'B'}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(detect_format(c.bytes), c.want) << c.bytes.size();
}

TEST(Codec, DecodesPicturesAsAnIndependentReaderSeesThem) {
  ASSERT_FALSE(samples().empty()) << "make_images.py failed: python3 with Pillow (python3-pil) is needed";
  for (const Sample& s : samples()) {
    SCOPED_TRACE(s.name);
    EXPECT_EQ(detect_format(s.file), s.format);
    Result<Image> img = decode(s.file);
    ASSERT_TRUE(img.ok()) << img.error();
    ASSERT_EQ(img->width, s.width);
    ASSERT_EQ(img->height, s.height);
    // The comparison loop below indexes both buffers by the decoded length, so equal sizes have to
    // be settled first.
    ASSERT_EQ(img->rgba.size(), s.rgba.size());
    // Copies, because premultiply changes its argument in place.
    Bytes got = img->rgba, want = s.rgba;
    int tol = s.tolerance;
    // At low alpha the plain colour values say little: with alpha 1, reds of 255 and 128 differ by
    // 127 but premultiply to values at most 1 apart. Comparing premultiplied values weighs each
    // difference by how visible it is.
    if (tol < 0) {
      premultiply(got);
      premultiply(want);
      tol = 1;
    }
    int worst = 0;
    // The bytes promote to int before the subtraction, so the difference can be negative and abs
    // works. Keeping the largest one gives a single report per picture instead of one per byte.
    for (std::size_t i = 0; i < got.size(); ++i) worst = std::max(worst, std::abs(got[i] - want[i]));
    EXPECT_LE(worst, tol);
  }
}

TEST(Codec, GivenFormatIsTrustedAndWrongOnesFail) {
  const Sample& png = sample("png_rgb8");
  EXPECT_TRUE(decode(png.file, Format::Png).ok());
  for (Format f : {Format::Jpeg, Format::Gif, Format::Bmp, Format::Tiff}) {
    Result<Image> r = decode(png.file, f);
    ASSERT_FALSE(r.ok()) << format_name(f);
    // rfind with position 0 can match only at the start, so this is a prefix test: the error must
    // name the decoder that was asked for, not the format the bytes really have.
    EXPECT_EQ(r.error().rfind(std::string(format_name(f)) + ": ", 0), 0u) << r.error();
  }
  EXPECT_EQ(decode(Bytes{}).error(), "empty image data");
  EXPECT_EQ(decode(Bytes{'h', 'e', 'l', 'l', 'o'}).error(), "unknown image format");
  // With a format given, only failure is required for empty input; the wording is left open.
  for (Format f : {Format::Png, Format::Jpeg, Format::Gif, Format::Bmp, Format::Tiff}) {
    EXPECT_FALSE(decode(Bytes{}, f).ok()) << format_name(f);
  }
}

TEST(Gif, FrameIsPlacedOnItsLogicalScreen) {
  const Sample& plain = sample("gif_plain");  // one 20 × 18 frame at (0, 0)
  ASSERT_EQ(plain.width, 20u);
  auto with_screen = [&](std::uint8_t w, std::uint8_t h) {
    Bytes b = plain.file;
    // Bytes 6 to 9 of a GIF hold the screen width and height as little-endian 16-bit numbers. The
    // high bytes are zeroed, so sizes up to 255 fit. The frame keeps its own 20 × 18 size and
    // position.
    b[6] = w, b[7] = 0, b[8] = h, b[9] = 0;
    return b;
  };
  // A larger screen: the frame in its corner, the rest transparent.
  Result<Image> big = decode(with_screen(25, 21));
  ASSERT_TRUE(big.ok()) << big.error();
  ASSERT_EQ(big->width, 25u);
  ASSERT_EQ(big->height, 21u);
  for (std::uint32_t y = 0; y < 21; ++y) {
    for (std::uint32_t x = 0; x < 25; ++x) {
      // Rows of the larger picture are 25 pixels wide while those of the expected frame are 20, so
      // the two need separate offsets. Pixel (0, 1) is at byte 100 here and at byte 80 in the
      // plain picture.
      const std::size_t i = (y * 25 + x) * 4;
      if (x < 20 && y < 18) {
        ASSERT_TRUE(std::equal(big->rgba.begin() + static_cast<std::ptrdiff_t>(i),
                               big->rgba.begin() + static_cast<std::ptrdiff_t>(i) + 4,
                               plain.rgba.begin() + (y * 20 + x) * 4))
            << x << "," << y;
      } else {
        ASSERT_EQ(big->rgba[i + 3], 0) << x << "," << y;
      }
    }
  }
  // A screen smaller than the frame grows to hold it.
  Result<Image> small = decode(with_screen(10, 10));
  ASSERT_TRUE(small.ok()) << small.error();
  EXPECT_EQ(small->rgba, plain.rgba);
}

TEST(Bmp, DecodesHandBuiltVariants) {
  const Bytes red = {255, 0, 0, 255}, green = {0, 255, 0, 255}, blue = {0, 0, 255, 255},
              white = {255, 255, 255, 255};
  auto cat = [](std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  const Bytes pal3 = palette({{255, 0, 0}, {0, 255, 0}, {0, 0, 255}});
  struct Case {
    std::string what;
    Bytes file;
    std::uint32_t w, h;
    // Expected pixels run from the top row down, whatever the order in the file. In the 4-bit case
    // the first stored row, 01 20, holds indices 0, 1, 2 and is the bottom one: red, green, blue.
    // The zeros after it pad the row to four bytes.
    Bytes rgba;
  };
  // 3 × 2 pictures; rows are stored bottom-up unless the height is negative.
  const Case cases[] = {
      {"4-bit bottom-up", bmp(3, 2, 4, 0, pal3, {0x01, 0x20, 0, 0, 0x22, 0x10, 0, 0}, 40, 3), 3, 2,
       cat({blue, blue, green, red, green, blue})},
      {"8-bit top-down", bmp(3, -2, 8, 0, pal3, {0, 1, 2, 0, 2, 1, 0, 0}, 40, 3), 3, 2,
       cat({red, green, blue, blue, green, red})},
      {"16-bit 5-5-5", bmp(2, 1, 16, 0, {}, {0x00, 0x7C, 0x1F, 0x00}), 2, 1, cat({red, blue})},
      {"16-bit 5-6-5 bitfields",
       bmp(2, 1, 16, 3,
           [] {
             // With a 40-byte header the three masks sit between header and pixels, so they are
             // passed as `extra`. The pixel bytes E0 07 read as 0x07E0, which fills just the green
             // mask.
             Bytes m;
             put32(m, 0xF800);
             put32(m, 0x07E0);
             put32(m, 0x001F);
             return m;
           }(),
           {0xE0, 0x07, 0xFF, 0xFF}),
       2, 1, cat({green, white})},
      {"32-bit BI_RGB ignores the fourth byte", bmp(1, 1, 32, 0, {}, {0, 0, 255, 0}), 1, 1, red},
      {"32-bit bitfields with alpha (V4 header)",
       [] {
         // Stored as blue, green, red, alpha. The first pixel's alpha of 128 shows that the
         // channel is in use, so the second pixel's 0 must stay transparent.
         Bytes b = bmp(2, 1, 32, 3, {}, {0, 0, 255, 128, 255, 0, 0, 0}, 108);
         const std::uint32_t masks[4] = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
         for (int i = 0; i < 4; ++i) {
           for (int k = 0; k < 4; ++k) b[54 + i * 4 + k] = static_cast<std::uint8_t>(masks[i] >> (8 * k));
         }
         return b;
       }(),
       2, 1, Bytes{255, 0, 0, 128, 0, 0, 255, 0}},
      {"all-zero alpha means opaque",
       [] {
         // The same layout, but no pixel has a non-zero alpha; the channel then counts as unused
         // and the picture must come out opaque.
         Bytes b = bmp(1, 1, 32, 3, {}, {0, 255, 0, 0}, 108);
         const std::uint32_t masks[4] = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
         for (int i = 0; i < 4; ++i) {
           for (int k = 0; k < 4; ++k) b[54 + i * 4 + k] = static_cast<std::uint8_t>(masks[i] >> (8 * k));
         }
         return b;
       }(),
       1, 1, green},
      {"RLE8 with run, literal, delta and end of line",
       bmp(3, 2, 8, 1, pal3, {2, 1, 0, 0, /* row 1: */ 0, 3, 2, 0, 1, 0, 0, 1}, 40, 3), 3, 2,
       cat({blue, red, green, green, green, Bytes{0, 0, 0, 0}})},
      {"RLE4 with alternating run", bmp(3, 1, 4, 2, pal3, {3, 0x12, 0, 1}, 40, 3), 3, 1,
       cat({green, blue, green})},
  };
  // In the RLE8 case the bottom row gets a run of two greens and then ends, so its third pixel is
  // never written and must be transparent. In the RLE4 case the run 3, 0x12 alternates between the
  // two halves of the byte: indices 1, 2, 1.
  for (const Case& c : cases) expect_image(decode(c.file), c.w, c.h, c.rgba, c.what);

  // OS/2 core header: 12 bytes, 3-byte palette entries, 16-bit sizes.
  Bytes core = {'B', 'M'};
  put32(core, 0);
  put32(core, 0);
  // The last 6 bytes are the two palette entries of 3 bytes each.
  put32(core, 14 + 12 + 6);
  put32(core, 12);
  put16(core, 2);
  put16(core, 1);
  put16(core, 1);
  put16(core, 1);
  core.insert(core.end(), {0, 0, 255, 255, 0, 0});  // red, blue (BGR)
  // One bit per pixel, highest bit first: 0x40 is 01 followed by zeros, so the pixels are indices
  // 0 and 1. The row is padded to four bytes.
  core.insert(core.end(), {0x40, 0, 0, 0});
  expect_image(decode(core), 2, 1, cat({red, blue}), "core header");
}

TEST(Bmp, RefusesWhatItCannotRead) {
  const Bytes pal = palette({{0, 0, 0}});
  struct Case {
    std::string what;
    Bytes file;
  };
  // Sizes sit right at the limits: a 4 × 4 picture at 24 bits needs 4 rows of 12 bytes, so 47 is
  // one short. INT32_MIN is listed because its negation does not fit in 32 bits. The palette case
  // declares 200 colours and supplies none.
  const Case cases[] = {
      {"too short", {'B', 'M', 0, 0}},
      {"zero width", bmp(0, 1, 24, 0, {}, {0, 0, 0, 0})},
      {"zero height", bmp(1, 0, 24, 0, {}, {0, 0, 0, 0})},
      {"negative width", bmp(-1, 1, 24, 0, {}, {0, 0, 0, 0})},
      {"most negative height", bmp(1, INT32_MIN, 24, 0, {}, {0, 0, 0, 0})},
      {"huge size", bmp(1000000, 1000000, 24, 0, {}, {0, 0, 0, 0})},
      {"2 bits per pixel", bmp(1, 1, 2, 0, pal, {0, 0, 0, 0})},
      {"jpeg inside", bmp(1, 1, 24, 4, {}, {0, 0, 0, 0})},
      {"RLE8 at 24 bits", bmp(1, 1, 24, 1, {}, {0, 0, 0, 0})},
      {"truncated pixels", bmp(4, 4, 24, 0, {}, Bytes(47, 0))},
      {"truncated palette", bmp(1, 1, 8, 0, {}, {}, 40, 200)},
      {"odd header size", bmp(1, 1, 24, 0, {}, {0, 0, 0, 0}, 20)},
      {"RLE without end", bmp(4, 4, 8, 1, pal, {2, 0}, 40, 1)},
  };
  for (const Case& c : cases) {
    Result<Image> r = decode(c.file);
    EXPECT_FALSE(r.ok()) << c.what;
    // The prefix shows that the BMP decoder itself refused the file, rather than format detection
    // failing before it.
    EXPECT_EQ(r.error().rfind("bmp: ", 0), 0u) << c.what << ": " << r.error();
  }
  // The file holds only 4 pixel bytes, so it would fail as truncated too. Asking for this text
  // makes sure the declared size is judged first.
  EXPECT_NE(decode(bmp(1000000, 1000000, 24, 0, {}, {0, 0, 0, 0})).error().find("too large"),
            std::string::npos);
}

TEST(Hostile, AbsurdDeclaredSizesAreRefusedBeforeAllocating) {
  // PNG: IHDR rewritten to 100000 × 100000 with a correct CRC.
  Bytes png = sample("png_rgb8").file;
  set_be32(png, 16, 100000);
  set_be32(png, 20, 100000);
  // The IHDR checksum covers the type and the 13 data bytes, 17 in all from offset 12, and is
  // stored at 29. Without this update a decoder could refuse the file for its checksum and never
  // reach the size check.
  set_be32(png, 29, crc(png, 12, 17));
  // PNG within the side cap but over the pixel budget.
  Bytes png2 = sample("png_rgb8").file;
  // 60000 × 60000 is 3.6 billion pixels, which still fits in 32 bits, so the refusal cannot depend
  // on an overflow.
  set_be32(png2, 16, 60000);
  set_be32(png2, 20, 60000);
  set_be32(png2, 29, crc(png2, 12, 17));
  // JPEG: the SOF's height and width set to 65500.
  Bytes jpg = sample("jpeg_rgb").file;
  // Looks for the first baseline (C0) or progressive (C2) frame header, starting after the
  // two-byte start marker. The bound keeps the writes up to `i + 8` inside the file.
  for (std::size_t i = 2; i + 9 < jpg.size(); ++i) {
    if (jpg[i] == 0xFF && (jpg[i + 1] == 0xC0 || jpg[i + 1] == 0xC2)) {
      // After the marker come two length bytes and one precision byte, then height at `i + 5` and
      // width at `i + 7`, high byte first: FF DC is 65500.
      jpg[i + 5] = jpg[i + 7] = 0xFF;
      jpg[i + 6] = jpg[i + 8] = 0xDC;
      break;
    }
  }
  // GIF: logical screen 65535 × 65535.
  Bytes gif = sample("gif_plain").file;
  gif[6] = gif[7] = gif[8] = gif[9] = 0xFF;
  // TIFF: a little-endian file with ImageWidth and ImageLength of 10^6, one strip and no more.
  Bytes tif = {'I', 'I', 42, 0, 8, 0, 0, 0};
  put16(tif, 4);
  // Size, strip offset and strip length, with tags in ascending order as TIFF requires. The strip
  // is a single byte, so the size must be refused before the missing data is noticed.
  for (auto [tag, value] : {std::pair{256u, 1000000u}, {257u, 1000000u}, {273u, 8u}, {279u, 1u}}) {
    put16(tif, tag);
    put16(tif, 4);  // LONG
    put32(tif, 1);
    put32(tif, value);
  }
  put32(tif, 0);
  for (const auto& [what, bytes] : std::vector<std::pair<std::string, Bytes>>{
           {"png", png}, {"png budget", png2}, {"jpeg", jpg}, {"gif", gif}, {"tiff", tif}}) {
    // No format is passed, so each altered file must still be recognised by its signature.
    Result<Image> r = decode(bytes);
    ASSERT_FALSE(r.ok()) << what;
    EXPECT_NE(r.error().find("too large"), std::string::npos) << what << ": " << r.error();
  }
}

TEST(Hostile, TruncatedFilesFailCleanly) {
  ASSERT_FALSE(samples().empty());
  std::vector<std::pair<std::string, Bytes>> files;
  for (const Sample& s : samples()) files.emplace_back(s.name, s.file);
  for (auto& f : hand_built()) files.push_back(std::move(f));
  for (const auto& [name, file] : files) {
    // The whole file has to decode first; otherwise the failures of its cut versions would prove
    // nothing.
    ASSERT_TRUE(decode(file).ok()) << name << ": " << decode(file).error();
    // Every length for the first 64 bytes (the headers), then 64 evenly spread cuts.
    std::vector<std::size_t> cuts;
    for (std::size_t n = 0; n < std::min<std::size_t>(64, file.size()); ++n) cuts.push_back(n);
    // `k` stops at 63, so the whole file is never among the cuts: 6400 bytes give 100, 200 and so
    // on up to 6300. For very short files some lengths repeat, which costs only time.
    for (std::size_t k = 1; k < 64; ++k) cuts.push_back(file.size() * k / 64);
    for (std::size_t n : cuts) {
      const Bytes cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(n));
      Result<Image> r = decode(cut);
      // Past the halfway point both outcomes are accepted, as a late cut may leave a usable
      // picture; it only has to be well formed.
      expect_sound(r, name + " cut at " + std::to_string(n));
      // Less than half a file is missing picture data in every one of these formats.
      if (n <= file.size() / 2) {
        EXPECT_FALSE(r.ok()) << name << " cut at " << n;
      }
    }
  }
}

TEST(Hostile, BitFlipsNeverCrash) {
  ASSERT_FALSE(samples().empty());
  // The fixed seed repeats the same flips on each run, so a failing round can be reproduced from
  // its name and number. Adding or reordering files shifts the flips of those that follow.
  std::mt19937 rng(20261212);
  std::vector<std::tuple<std::string, Format, Bytes>> files;
  for (const Sample& s : samples()) files.emplace_back(s.name, s.format, s.file);
  for (auto& [name, bytes] : hand_built()) files.emplace_back(name, Format::Bmp, bytes);
  for (const auto& [name, format, file] : files) {
    for (int round = 0; round < 150; ++round) {
      // A fresh copy each round keeps damage from piling up over the 150 rounds.
      Bytes b = file;
      const int flips = 1 + static_cast<int>(rng() % 4);
      for (int i = 0; i < flips; ++i) {
        const std::size_t at = rng() % b.size();
        // Two flips may hit the same bit and cancel out, leaving the file intact; expect_sound
        // accepts a good picture, so that does no harm.
        b[at] = static_cast<std::uint8_t>(b[at] ^ (1u << (rng() % 8)));
      }
      expect_sound(decode(b), name + " round " + std::to_string(round));
      // A flip in the signature can make detection refuse the file before any decoder sees it.
      // Naming the format sends the same bytes to that decoder regardless.
      expect_sound(decode(b, format), name + " as given, round " + std::to_string(round));
    }
  }
}
