// Fonts for layout: embedded faces, the thread's context, folders and their depth rule, uploads,
// derived ratios (checked against fontTools), family substitution and suffix stripping.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

#include "layout/fonts.hpp"
#include "zaza/base/ascii.hpp"
#include "zaza/base/num.hpp"
#include "zaza/text/opentype.hpp"

namespace layout_fonts_test {

using namespace dadedi_zod;
namespace fs = std::filesystem;

namespace {

// The tests read real font files from these two folders, and several of them compare family names
// and metrics that belong to those files.
const std::string kLib = "/usr/share/fonts/truetype/liberation2/";
const std::string kCx = "/usr/share/fonts/truetype/crosextra/";

// A file that cannot be opened gives an empty vector, not an error, so a missing font shows up
// only in the checks made on the bytes afterwards.
std::vector<std::uint8_t> read(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}
// Parent folders are created first, so callers can name a deeply nested path in one call. An
// existing file is overwritten.
void write(const fs::path& path, const std::vector<std::uint8_t>& b) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<long>(b.size()));
}

// Font files store numbers with the high byte first, whatever the host's order. Nothing checks the
// range here: the caller must make sure that at + 3 is still inside b.
std::uint32_t get32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
}
// Appends the high byte first, so 0x0409 becomes 04 09.
void put16(std::vector<std::uint8_t>& b, std::uint16_t v) {
  b.push_back(v >> 8);
  b.push_back(v & 0xFF);
}
void put32(std::vector<std::uint8_t>& b, std::uint32_t v) {
  put16(b, v >> 16);
  put16(b, v & 0xFFFF);
}
// Overwrites four bytes that must already exist. It serves to patch offsets and lengths into
// directories that were reserved earlier, whereas put16 and put32 only append.
void set32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  b[at] = v >> 24, b[at + 1] = (v >> 16) & 0xFF, b[at + 2] = (v >> 8) & 0xFF, b[at + 3] = v & 0xFF;
}

// A font collection of `count` faces sharing the tables of one font, each with its own name
// table naming family "Face NN".
std::vector<std::uint8_t> make_collection(const std::vector<std::uint8_t>& src, int count) {
  // The table count is a big-endian 16-bit number at offset 4 of the font header. It sizes each
  // loop and directory below, so src must be a single font and not itself a collection.
  const std::uint16_t tables = static_cast<std::uint16_t>((src[4] << 8) | src[5]);
  struct Rec {
    std::uint32_t tag, off, len;
  };
  std::vector<Rec> recs;
  for (int i = 0; i < tables; ++i) {
    // The header takes 12 bytes and each table record 16: tag, checksum, offset, length. Record 2
    // thus starts at 44, with its offset at 52 and its length at 56; the checksum at 48 is not
    // kept in Rec.
    std::size_t r = 12 + 16 * i;
    recs.push_back({get32(src, r), get32(src, r + 8), get32(src, r + 12)});
  }
  const std::uint32_t name_tag = 0x6E616D65;
  std::vector<std::uint8_t> out;
  out.insert(out.end(), {'t', 't', 'c', 'f'});
  put32(out, 0x00010000);
  put32(out, static_cast<std::uint32_t>(count));
  const std::size_t dir_size = 12 + 16 * std::size_t{tables};
  // The directories follow the 12-byte collection header and one 4-byte offset per face. With 70
  // faces they start at 12 + 280 = 292.
  const std::size_t dirs_at = 12 + 4 * std::size_t(count);
  // Offsets count from the start of the collection, not from the face. With 10 tables a directory
  // is 172 bytes, so face 2 of 70 has its directory at 292 + 344 = 636.
  for (int f = 0; f < count; ++f) put32(out, static_cast<std::uint32_t>(dirs_at + f * dir_size));
  // Room for the directories is taken now and filled in the last loop, when the name tables'
  // positions are known. It has to precede the table data, because out.size() serves as the file
  // offset of whatever is appended next.
  out.resize(dirs_at + count * dir_size, 0);
  // Shared tables, 4-byte aligned.
  std::vector<std::uint32_t> shared_at(tables);
  for (int i = 0; i < tables; ++i) {
    while (out.size() % 4) out.push_back(0);
    // Taken after the padding, so the recorded offset is the aligned one.
    shared_at[i] = static_cast<std::uint32_t>(out.size());
    // The source's own name table is copied along with the rest, but no directory points to it:
    // each face gets the offset of its own name table instead.
    out.insert(out.end(), src.begin() + recs[i].off, src.begin() + recs[i].off + recs[i].len);
  }
  for (int f = 0; f < count; ++f) {
    while (out.size() % 4) out.push_back(0);
    const std::uint32_t name_at = static_cast<std::uint32_t>(out.size());
    char family[16];
    // At least two digits, so face 7 is "Face 07". The names must differ between faces, since
    // ratio tables are keyed by family.
    std::snprintf(family, sizeof family, "Face %02d", f);
    std::vector<std::uint8_t> str;
    // Name strings for the Windows platform are big-endian UTF-16; for these ASCII characters it
    // is enough to widen each to 16 bits.
    for (char* p = family; *p; ++p) put16(str, static_cast<std::uint8_t>(*p));
    // Name table header: format 0, one record, and strings starting at 18, which is the 6 bytes of
    // this header plus the 12 of the single record.
    put16(out, 0), put16(out, 1), put16(out, 18);
    // The record is for the Windows platform, Unicode, US English, and name ID 1, the family name.
    put16(out, 3), put16(out, 1), put16(out, 0x409), put16(out, 1);
    // Length in bytes, then the offset within the string area. "Face 07" has 7 characters and so
    // 14 bytes, which makes the whole table 32 bytes long.
    put16(out, static_cast<std::uint16_t>(str.size())), put16(out, 0);
    out.insert(out.end(), str.begin(), str.end());
    const std::uint32_t name_len = static_cast<std::uint32_t>(out.size()) - name_at;
    std::size_t dir = dirs_at + f * dir_size;
    // The 12 header bytes can be reused as they are because each face has the same number of
    // tables as the source.
    std::copy(src.begin(), src.begin() + 12, out.begin() + static_cast<long>(dir));
    for (int i = 0; i < tables; ++i) {
      std::size_t r = dir + 12 + 16 * i;
      // The record is copied whole and only its offset and length are then replaced, so tags keep
      // the order they had in the source.
      std::copy(src.begin() + 12 + 16 * i, src.begin() + 12 + 16 * i + 16, out.begin() + static_cast<long>(r));
      bool is_name = recs[i].tag == name_tag;
      set32(out, r + 8, is_name ? name_at : shared_at[i]);
      set32(out, r + 12, is_name ? name_len : recs[i].len);
    }
  }
  return out;
}

}  // namespace

// Two font folders with one face each, and the environment every layout test uses.
class Fonts : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The process id keeps test processes that run at the same time out of each other's folders;
    // leftovers under the same id are removed first.
    root_ = fs::temp_directory_path() / ("zaza_fonts_test_" + std::to_string(getpid()));
    fs::remove_all(root_);
    write(root_ / "a" / "Caladea-Regular.ttf", read(kCx + "Caladea-Regular.ttf"));
    // The subfolder and the upper-case extension are deliberate: later tests expect this face to
    // be found, so scanning must descend and ignore the extension's case.
    write(root_ / "b" / "sub" / "CARLITO.TTF", read(kCx + "Carlito-Regular.ttf"));
    // Has a font's extension but no font data. The face counts expected below hold only if such a
    // file is skipped.
    write(root_ / "b" / "not-a-font.ttf", {'h', 'e', 'l', 'l', 'o'});
    write(root_ / "b" / "readme.txt", {'x'});
  }
  static void TearDownTestSuite() { fs::remove_all(root_); }
  void SetUp() override {
    setenv("ZAZA_NO_SYSTEM_FONTS", "1", 1);
    // The folders are separated by a colon and their order matters: tests expect a's Caladea
    // before b's Carlito.
    setenv("ZAZA_FONTS_DIR", ((root_ / "a").string() + ":" + (root_ / "b").string()).c_str(), 1);
    unsetenv("ZAZA_DERIVED_RATIOS");
    // The context is thrown away at the end of SetUp, but the ratios stay behind for lookups such
    // as derived_line_ratio, which take no context.
    FontContext scratch;
    register_system_fonts(scratch);  // fills the derived ratios from the two folders
  }
  static fs::path root_;
};

fs::path Fonts::root_;

TEST_F(Fonts, EmbeddedFacesInOrder) {
  auto files = embedded_fonts();
  // One Be Vietnam Pro face plus four styles for each of the other four families: 1 + 4 * 4 = 17.
  ASSERT_EQ(files.size(), 17u);
  const char* families[] = {"Be Vietnam Pro", "Liberation Serif", "Liberation Sans", "Carlito", "Caladea"};
  for (std::size_t i = 0; i < files.size(); ++i) {
    auto info = zaza::text::ot::face_info(files[i].bytes, 0);
    ASSERT_TRUE(info) << files[i].name;
    // File 0 stands alone and the rest come in groups of four. File 6 gives 1 + 5 / 4 = 2,
    // Liberation Sans, and k = 5 % 4 = 1 below, its bold face.
    EXPECT_EQ(info->family, families[i == 0 ? 0 : 1 + (i - 1) / 4]) << files[i].name;
    if (i > 0) {
      int k = static_cast<int>((i - 1) % 4);  // regular, bold, italic, bold italic
      EXPECT_EQ(info->weight >= 700, k == 1 || k == 3) << files[i].name;
      EXPECT_EQ(info->italic, k >= 2) << files[i].name;
    }
  }
}

TEST_F(Fonts, ThreadContextHasEmbeddedAndFolderFontsAndSharesBytes) {
  FontContext ctx = font_context();
  for (const char* fam : {"Be Vietnam Pro", "Liberation Serif", "Liberation Sans", "Carlito", "Caladea"}) {
    EXPECT_TRUE(ctx.has_family(fam)) << fam;
  }
  EXPECT_EQ(ctx.match("Liberation Serif", 700, true)->info.weight, 700);
  EXPECT_TRUE(ctx.match("Liberation Serif", 700, true)->info.italic);
  // 17 embedded faces + Caladea from folder a + Carlito from folder b.
  EXPECT_EQ(ctx.face_count(), 19u);
  // Another thread builds its own context over the same bytes.
  const void* here = ctx.match("Carlito", 400, false)->file->bytes().data();
  // Face 18 is the last of the 19, the one from folder b, so sharing is checked for folder files
  // as well as embedded ones.
  const void* folder = ctx.face(18).file->bytes().data();
  const void* there = nullptr;
  const void* there_folder = nullptr;
  std::thread t([&] {
    FontContext other = font_context();
    there = other.match("Carlito", 400, false)->file->bytes().data();
    there_folder = other.face(18).file->bytes().data();
  });
  // The thread writes both pointers through references, so they may be read only after the join.
  t.join();
  EXPECT_EQ(here, there);
  EXPECT_EQ(folder, there_folder);
}

TEST_F(Fonts, FoldersInOrderAndTheFamilyList) {
  auto folders = font_folders(false);
  ASSERT_EQ(folders.size(), 2u);
  EXPECT_EQ(folders[0], (root_ / "a").string());
  FontContext ctx;
  register_system_fonts(ctx);
  ASSERT_EQ(ctx.face_count(), 2u);
  EXPECT_EQ(ctx.face(0).info.family, "Caladea");  // the first folder first
  EXPECT_EQ(ctx.face(1).info.family, "Carlito");
  // Besides the two families on disk, the sorted list has six names for which neither folder holds
  // a file.
  EXPECT_EQ(list_system_font_families(),
            (std::vector<std::string>{"Arial", "Caladea", "Calibri", "Cambria", "Carlito", "Courier New", "Georgia",
                                      "Times New Roman"}));
  EXPECT_TRUE(is_font_registered("caladea"));
  EXPECT_FALSE(is_font_registered("liberation sans"));  // embedded faces give no ratios
}

TEST_F(Fonts, FolderDepthRule) {
  // Folders at depths 0 to 4 below a font folder are scanned; depth 5 is not.
  fs::path deep = root_ / "deep";
  // The folder named 4 is at depth 4, counting deep itself as 0, so this file is the last that may
  // be found; the next one lies a level too far down.
  write(deep / "1" / "2" / "3" / "4" / "Caladea-Bold.ttf", read(kCx + "Caladea-Bold.ttf"));
  write(deep / "1" / "2" / "3" / "4" / "5" / "Carlito-Bold.ttf", read(kCx + "Carlito-Bold.ttf"));
  FontContext ctx;
  RatioTable table;
  register_font_dir(ctx, deep.string(), 0, table);
  EXPECT_EQ(ctx.face_count(), 1u);
  EXPECT_TRUE(table.count("caladea"));
  EXPECT_FALSE(table.count("carlito"));
  std::set<std::string> names;
  scan_font_families(deep.string(), names, 0);
  // The scan keeps the family's spelling, while the keys of the ratio table above are lower case.
  EXPECT_EQ(names, (std::set<std::string>{"Caladea"}));
  // A missing folder is skipped silently.
  register_font_dir(ctx, (root_ / "missing").string(), 0, table);
  EXPECT_EQ(ctx.face_count(), 1u);
  fs::remove_all(deep);
}

TEST_F(Fonts, UploadsAreCountedOnce) {
  // The version is compared relative to this start value, because it belongs to the process and
  // not to this test.
  const std::uint64_t v0 = fonts_version();
  auto bytes = read(kLib + "LiberationMono-Regular.ttf");
  ASSERT_FALSE(bytes.empty());
  const std::uint64_t n1 = register_device_font(bytes);
  EXPECT_EQ(fonts_version(), v0 + 1);
  // The same bytes again return the same number and leave the version alone.
  EXPECT_EQ(register_device_font(bytes), n1);
  EXPECT_EQ(fonts_version(), v0 + 1);
  // The next context of the thread has the upload and its ratios; the UI list does not.
  FontContext ctx = font_context();
  EXPECT_TRUE(ctx.has_family("Liberation Mono"));
  EXPECT_TRUE(is_font_registered("liberation mono"));
  auto list = list_system_font_families();
  EXPECT_EQ(std::count(list.begin(), list.end(), "Liberation Mono"), 0);
  // A font with other bytes is a second upload.
  EXPECT_EQ(register_device_font(read(kLib + "LiberationMono-Bold.ttf")), n1 + 1);
}

TEST_F(Fonts, CollectionContributesItsFirst64Faces) {
  auto ttc = make_collection(read(kCx + "Caladea-Regular.ttf"), 70);
  // Makes sure the built collection really parses as 70 faces, so that the 64 below comes from the
  // limit in note_font_ratios and not from a malformed file.
  ASSERT_EQ(zaza::text::ot::face_count(ttc), 70u);
  RatioTable table;
  note_font_ratios(table, ttc);
  EXPECT_EQ(table.size(), 64u);
  EXPECT_TRUE(table.count("face 63"));
  EXPECT_FALSE(table.count("face 64"));
  EXPECT_FALSE(table.count("face 69"));
  // The platform collection itself registers every face.
  FontContext ctx;
  EXPECT_EQ(ctx.add_bytes(ttc), 70u);
  EXPECT_TRUE(ctx.has_family("Face 69"));
}

// The ratios equal those computed independently from the same tables by fontTools.
TEST_F(Fonts, DerivedRatiosMatchFontTools) {
  const std::vector<std::string> files = {kLib + "LiberationSerif-Regular.ttf", kLib + "LiberationSans-Bold.ttf",
                                          kCx + "Carlito-Regular.ttf", kCx + "Caladea-Italic.ttf",
                                          kLib + "LiberationMono-Regular.ttf"};
  // Computes the expected values. Flag 0x80 selects the typographic metrics; otherwise the Windows
  // height is the base, and hhea adds only what exceeds it: base 2000 with an hhea total of 2100
  // gives 2100, with 1900 it stays 2000. hhea's descent is negative, hence the subtraction. f32
  // rounds to single precision so that the results can be compared exactly.
  std::string script =
      "import sys, struct\n"
      "from fontTools.ttLib import TTFont\n"
      "f32 = lambda v: struct.unpack('f', struct.pack('f', v))[0]\n"
      "for p in sys.argv[1:]:\n"
      "  t = TTFont(p, lazy=True); o = t['OS/2']; h = t['hhea']; u = t['head'].unitsPerEm\n"
      "  if o.fsSelection & 0x80:\n"
      "    base = o.sTypoAscender - o.sTypoDescender; full = base + o.sTypoLineGap\n"
      "  else:\n"
      "    base = o.usWinAscent + o.usWinDescent\n"
      "    full = base + max(h.ascent + h.lineGap - h.descent - base, 0)\n"
      "  print(repr(f32(full / u)), repr(f32(base / u)), int(bool(o.fsSelection & 0x40)))\n";
  fs::path py = root_ / "ratios.py";
  { std::ofstream(py) << script; }
  // One run handles all the files and prints a line for each in argument order, which the reading
  // loop below relies on.
  std::string cmd = "/usr/bin/python3 " + py.string();
  for (const auto& f : files) cmd += " " + f;
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_TRUE(p);
  std::string out;
  char buf[512];
  while (fgets(buf, sizeof buf, p)) out += buf;
  // popen starts a shell, so it succeeds even without Python; a missing interpreter or module
  // shows only in this exit status.
  if (pclose(p) != 0) GTEST_FAIL() << "python3-fonttools not available";
  std::istringstream lines(out);
  for (const auto& f : files) {
    std::string a, b, reg;
    ASSERT_TRUE(lines >> a >> b >> reg) << out;
    RatioTable table;
    auto bytes = read(f);
    note_font_ratios(table, bytes);
    auto info = zaza::text::ot::face_info(bytes, 0);
    // Checked before the lookup below, since operator[] would quietly add an empty entry for an
    // unknown family.
    ASSERT_TRUE(info && table.count(zaza::base::ascii_lower(info->family))) << f;
    const FontRatio& r = table[zaza::base::ascii_lower(info->family)];
    // The first printed number includes the line gap and the second, compared with ratio_nl, does
    // not.
    EXPECT_EQ(r.ratio, *zaza::base::parse_f32(a)) << f;
    EXPECT_EQ(r.ratio_nl, *zaza::base::parse_f32(b)) << f;
    EXPECT_EQ(r.from_regular, reg == "1") << f;
  }
}

TEST_F(Fonts, RatioLookups) {
  ASSERT_TRUE(derived_line_ratio("Carlito", false));
  // Kept so that the later lookups can be compared exactly with the value derived from the file.
  const float carlito = *derived_line_ratio("Carlito", false);
  EXPECT_NEAR(carlito, 1.2207f, 0.001f);
  // Style words are stripped when the exact name is unknown; case and blanks do not matter.
  EXPECT_EQ(derived_line_ratio("  carlito Bold ", false), carlito);
  EXPECT_FALSE(derived_line_ratio("Foo", false));
  EXPECT_EQ(family_line_ratio("Carlito"), carlito);
  EXPECT_EQ(family_line_ratio("Calibri"), 1.2207f);
  EXPECT_EQ(family_line_ratio("Georgia"), 1.1724f);
  EXPECT_EQ(family_line_ratio("Foo"), 1.1499f);
  EXPECT_EQ(substituted_line_ratio("Foo Display", "Times New Roman"), 1.2207f);
  EXPECT_EQ(substituted_line_ratio("", "Calibri"), 1.2207f);
  EXPECT_EQ(substituted_line_ratio("Be Vietnam Pro", "Carlito"), carlito);
  EXPECT_EQ(substituted_line_ratio("Cambria Math", "Cambria"), 1.1724f);

  // "0" switches derived ratios off; any other value leaves them on.
  setenv("ZAZA_DERIVED_RATIOS", "0", 1);
  EXPECT_FALSE(derived_line_ratio("Carlito", false));
  // With derivation off, Carlito gets the same 1.1499 as the unknown "Foo" above, while Calibri
  // and Cambria keep their fixed values.
  EXPECT_EQ(family_line_ratio("Carlito"), 1.1499f);
  EXPECT_EQ(family_line_ratio_nl("Calibri", true), 1.2207f);
  EXPECT_EQ(family_line_ratio_nl("Cambria", false), 1.1724f);
  setenv("ZAZA_DERIVED_RATIOS", "00", 1);
  EXPECT_TRUE(derived_line_ratio("Carlito", false));
  unsetenv("ZAZA_DERIVED_RATIOS");
}

TEST_F(Fonts, MapsFamilies) {
  // Names found in the folders come back in the caller's spelling, as "CALADEA" shows. Liberation
  // Serif is embedded but not in a folder, so it is still mapped. An empty name gives Calibri and
  // an unknown one Times New Roman.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {".VnTime", "Times New Roman"},   {".VnArial", "Arial"},
      {"VNI-Helve", "Arial"},           {"VNI-Courier", "Courier New"},
      {"VNI-Times", "Times New Roman"}, {"Noto Sans Mono", "Courier New"},
      {"Liberation Serif", "Times New Roman"}, {"DejaVu Sans", "Arial"},
      {"", "Calibri"},                  {"Carlito", "Carlito"},
      {"CALADEA", "CALADEA"},           {"Foo", "Times New Roman"},
      {"Cambria Math", "Cambria"},      {"Georgia Pro", "Georgia"},
      {"Calibri Light", "Calibri"},     {"Helvetica Neue", "Arial"},
      {"PT Serif", "Times New Roman"},  {"Open Sans", "Arial"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(map_font_family(in), want) << "'" << in << "'";
  // Registered names come back as process-lifetime texts shared by equal names.
  std::string a = "Caladea", b = "Caladea";
  // The pointers are compared, not the texts: a and b have separate buffers, so equal addresses
  // show that the result does not point into the argument.
  EXPECT_EQ(map_font_family(a).data(), map_font_family(b).data());
}

TEST(FontNames, StripsStyleWords) {
  // Style words and numbers are dropped from the end one after another: "Arial  Narrow Bold" loses
  // Bold, then Narrow. A name is not stripped to nothing, so "Bold" and "123" stay. The no-break
  // space between "Times" and "New" comes back as an ordinary one.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Segoe UI Semibold", "Segoe UI"}, {"Arial Black", "Arial"},   {"Source Sans 3", "Source Sans"},
      {"Bold", "Bold"},                  {"Arial  Narrow Bold", "Arial"}, {"Roboto Condensed Light", "Roboto"},
      {"Times New Roman", "Times New"},  // "Roman" is a style word
      {"Times\u00a0New\u00a0Roman", "Times New"},  // NBSP is Unicode white space
      {"Tahoma\u2003Bold", "Tahoma"},    {"", ""},                  {"123", "123"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(strip_font_suffix(in), want) << "'" << in << "'";
}

}  // namespace layout_fonts_test
