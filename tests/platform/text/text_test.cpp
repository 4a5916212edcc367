// The rich-text layer on real fonts: shaping against hb-shape, break opportunities against
// Unicode's LineBreakTest.txt, fallback, whitespace kinds, ligatures, boxes, bidi and outlines.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <unicode/ubrk.h>
#include <unicode/utext.h>

#include "zaza/base/num.hpp"
#include "zaza/base/utf8.hpp"
#include "zaza/text/layout.hpp"

using namespace zaza::text;

namespace {

const std::string kLib = "/usr/share/fonts/truetype/liberation2/";
const std::string kCx = "/usr/share/fonts/truetype/crosextra/";
const std::string kBvp = std::string(ZAZA_SOURCE_DIR) +
                         "/dadedi-zod/web/node_modules/@expo-google-fonts/be-vietnam-pro/400Regular/"
                         "BeVietnamPro_400Regular.ttf";

std::vector<std::uint8_t> read(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

const FontCollection& fonts() {
  static FontCollection* c = [] {
    auto* fc = new FontCollection();
    for (const char* n : {"LiberationSans-Regular.ttf", "LiberationSans-Bold.ttf", "LiberationSans-Italic.ttf",
                          "LiberationSerif-Regular.ttf"}) {
      fc->add(FontFile::from_bytes(read(kLib + n)));
    }
    fc->add(FontFile::from_bytes(read(kCx + "Carlito-Regular.ttf")));
    fc->add(FontFile::from_bytes(read(kBvp)));
    return fc;
  }();
  return *c;
}

LayoutInput input(std::string text, std::string family = "Liberation Sans", float size = 48) {
  LayoutInput in;
  in.text = std::move(text);
  in.default_style.families = {family};
  in.default_style.size = size;
  return in;
}

std::string run_command(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

}  // namespace

TEST(FontCollection, FindsFamiliesAndMatchesStyle) {
  const FontCollection& fc = fonts();
  const Face* regular = fc.match("liberation sans", 400, false);
  const Face* bold = fc.match("Liberation Sans", 700, false);
  const Face* italic = fc.match("Liberation Sans", 400, true);
  ASSERT_TRUE(regular && bold && italic);
  EXPECT_EQ(regular->info.weight, 400);
  EXPECT_EQ(bold->info.weight, 700);
  EXPECT_TRUE(italic->info.italic);
  // Bold italic is not registered: slant wins over weight.
  EXPECT_EQ(fc.match("Liberation Sans", 700, true), italic);
  EXPECT_EQ(fc.match("No Such Family", 400, false), nullptr);
  EXPECT_TRUE(fc.has_family("Be Vietnam Pro"));
  // Copies share the font bytes.
  FontCollection copy = fc;
  EXPECT_EQ(copy.match("Carlito", 400, false)->file, fc.match("Carlito", 400, false)->file);
}

// Cluster advances equal hb-shape's for the same font, size and text (hb-shape prints font
// units at its default size; we scale by size / units-per-em).
TEST(Shaping, ClusterAdvancesAgreeWithHbShape) {
  if (run_command("command -v hb-shape").empty()) GTEST_FAIL() << "hb-shape not installed";
  struct Case {
    std::string family, file, text;
  };
  const std::vector<Case> cases = {
      {"Liberation Sans", kLib + "LiberationSans-Regular.ttf", "Tiếng Việt có dấu — office AV To"},
      {"Liberation Sans", kLib + "LiberationSans-Regular.ttf", "Vie\xcc\xa3\xcc\x82t Nam"},  // decomposed
      {"Carlito", kCx + "Carlito-Regular.ttf", "office efficient Wave"},
      {"Be Vietnam Pro", kBvp, "Người Việt Nam, ĐƯỢC phép."},
      {"Liberation Serif", kLib + "LiberationSerif-Regular.ttf", "Xin chào thế giới"},
  };
  for (const Case& c : cases) {
    const float size = 50;
    Layout l = build_layout(fonts(), input(c.text, c.family, size));
    const Face* face = fonts().match(c.family, 400, false);
    ASSERT_TRUE(face);
    std::string path = "/tmp/zaza_text_test_hb.txt";
    { std::ofstream(path, std::ios::binary) << c.text; }
    std::string out = run_command("LC_ALL=C hb-shape --utf8-clusters --no-glyph-names --output-format=text '" +
                                  c.file + "' --text-file=" + path);
    // Sum hb-shape advances per cluster value.
    std::map<std::uint32_t, long> hb;
    std::size_t i = out.find('[');
    ASSERT_NE(i, std::string::npos) << out;
    std::string body = out.substr(i + 1, out.find(']') - i - 1);
    std::stringstream ss(body);
    std::string g;
    while (std::getline(ss, g, '|')) {
      std::size_t eq = g.find('='), plus = g.find('+');
      auto cl = zaza::base::parse_u64(g.substr(eq + 1, plus - eq - 1));
      std::string adv = g.substr(plus + 1);
      std::size_t at = adv.find_first_of(",@");
      auto ax = zaza::base::parse_i64(adv.substr(0, at));
      ASSERT_TRUE(cl && ax) << g;
      hb[static_cast<std::uint32_t>(*cl)] += *ax;
    }
    // Our clusters merged back into hb clusters (a ligature's clusters share its start).
    std::map<std::uint32_t, float> ours;
    std::uint32_t current = 0;
    for (const Cluster& cl : l.clusters) {
      if (!cl.ligature_cont) current = cl.text_start;
      ours[current] += cl.advance;
    }
    ASSERT_EQ(ours.size(), hb.size()) << c.text;
    const float scale = size / face->units_per_em();
    for (auto& [start, units] : hb) {
      ASSERT_TRUE(ours.count(start)) << c.text << " cluster " << start;
      EXPECT_NEAR(ours[start], static_cast<float>(units) * scale, 1e-3) << c.text << " cluster " << start;
    }
  }
}

TEST(Shaping, WhitespaceKindsAndLigatureFlags) {
  Layout l = build_layout(fonts(), input("a b\xc2\xa0" "c\td\ne", "Liberation Sans"));
  std::vector<Whitespace> kinds;
  for (const Cluster& c : l.clusters) kinds.push_back(c.ws);
  EXPECT_EQ(kinds, (std::vector<Whitespace>{Whitespace::None, Whitespace::Space, Whitespace::None,
                                            Whitespace::NoBreakSpace, Whitespace::None, Whitespace::Tab,
                                            Whitespace::None, Whitespace::Newline, Whitespace::None}));
  // A newline has no width; a tab has the width of a space.
  EXPECT_EQ(l.clusters[7].advance, 0.0f);
  EXPECT_FLOAT_EQ(l.clusters[5].advance, l.clusters[1].advance);

  // Carlito joins "ffi" into one glyph: three clusters, the first carries the glyph.
  Layout lig = build_layout(fonts(), input("office", "Carlito"));
  ASSERT_EQ(lig.clusters.size(), 6u);
  EXPECT_TRUE(lig.clusters[1].ligature_start);
  EXPECT_EQ(lig.clusters[1].glyph_count, 1u);
  EXPECT_TRUE(lig.clusters[2].ligature_cont);
  EXPECT_TRUE(lig.clusters[3].ligature_cont);
  EXPECT_EQ(lig.clusters[2].glyph_count, 0u);
  EXPECT_FALSE(lig.clusters[4].ligature_cont);
  // Drawing and measuring agree: glyph advances sum to cluster advances.
  float g = 0, c = 0;
  for (const Glyph& gl : lig.glyphs) g += gl.advance;
  for (const Cluster& cl : lig.clusters) c += cl.advance;
  EXPECT_NEAR(g, c, 1e-3);
}

TEST(Shaping, FallbackKeepsBaseAndMarksInOneFont) {
  // "a" with a combining hook above (U+0309): the first family lacks the mark, so the whole
  // cluster moves to a font that has both, never splitting base and mark; of the same kind as
  // the first family (sans), so Liberation Sans rather than the list's Be Vietnam Pro.
  // Carlito has the letters but no combining marks.
  LayoutInput in = input("xa\xcc\x89y \xe1\xba\xa1 \xe2\x82\xab", "No Such Family");
  in.default_style.families = {"Carlito", "Be Vietnam Pro"};
  Layout l = build_layout(fonts(), in);
  auto face_at = [&](std::uint32_t byte) {
    for (const GlyphRun& r : l.runs) {
      if (byte >= r.text_start && byte < r.text_end) return r.face->info.family;
    }
    return std::string();
  };
  EXPECT_EQ(face_at(0), "Carlito");
  EXPECT_EQ(face_at(1), "Liberation Sans");  // "a" goes with its hook
  EXPECT_EQ(face_at(3), "Liberation Sans");
  EXPECT_EQ(face_at(4), "Carlito");
  for (const GlyphRun& r : l.runs) {
    for (std::uint32_t c = r.cluster_start; c < r.cluster_end; ++c) {
      const Cluster& cl = l.clusters[c];
      std::string_view t(l.text.data() + cl.text_start, cl.text_len);
      std::size_t i = 0;
      while (i < t.size()) {
        auto d = zaza::base::utf8::decode(t, i);
        EXPECT_TRUE(r.face->has_char(d.cp)) << "U+" << std::hex << static_cast<std::uint32_t>(d.cp);
        i += d.len;
      }
    }
  }
  // "a" and its hook form one cluster.
  EXPECT_EQ(l.clusters[1].text_len, 3u);
  // Unknown families fall back through the collection rather than failing.
  Layout unknown = build_layout(fonts(), input("Xin chào", "No Such Family"));
  ASSERT_FALSE(unknown.runs.empty());
  EXPECT_NE(unknown.runs[0].face, nullptr);
}

TEST(FontCollection, KnowsTheKindOfAFace) {
  const std::string dv = "/usr/share/fonts/truetype/dejavu/";
  const std::pair<std::string, ot::FaceKind> cases[] = {
      {kLib + "LiberationSerif-Regular.ttf", ot::FaceKind::serif},
      {kLib + "LiberationSans-Bold.ttf", ot::FaceKind::sans},
      {kLib + "LiberationMono-Regular.ttf", ot::FaceKind::mono},
      {kCx + "Caladea-Regular.ttf", ot::FaceKind::serif},
      {kCx + "Carlito-Regular.ttf", ot::FaceKind::sans},
      {dv + "DejaVuSerif.ttf", ot::FaceKind::serif},
      {dv + "DejaVuSansMono.ttf", ot::FaceKind::mono},
      {kBvp, ot::FaceKind::unknown},  // says nothing of its design
  };
  for (const auto& [path, kind] : cases) {
    auto bytes = read(path);
    ASSERT_FALSE(bytes.empty()) << path;
    auto info = ot::face_info(bytes, 0);
    ASSERT_TRUE(info) << path;
    EXPECT_EQ(static_cast<int>(info->kind), static_cast<int>(kind)) << path;
  }
}

TEST(Shaping, LettersAFaceLacksComeFromAFaceOfTheSameKind) {
  // Caladea has no Vietnamese letter with two marks, Carlito no combining mark. The native side
  // registers Be Vietnam Pro first; the page's worker has only the served faces, without it.
  // Both must draw such letters from the same face, of the run's kind and weight.
  auto collection = [](bool with_bvp, bool with_serif) {
    auto c = std::make_shared<FontCollection>();
    if (with_bvp) c->add(FontFile::from_bytes(read(kBvp)));
    std::vector<std::string> files = {"Caladea-Regular.ttf", "Caladea-Bold.ttf", "Carlito-Regular.ttf"};
    if (with_serif) {
      for (const char* n : {"LiberationSerif-Regular.ttf", "LiberationSerif-Bold.ttf", "LiberationSans-Regular.ttf"}) {
        c->add(FontFile::from_bytes(read(kLib + n)));
      }
    }
    for (const std::string& n : files) c->add(FontFile::from_bytes(read(kCx + n)));
    return c;
  };
  const auto native = collection(true, true), worker = collection(false, true), bare = collection(true, false);
  struct Case {
    const FontCollection* fonts;
    std::vector<std::string> families;
    int weight;
    std::string text;
    std::uint32_t byte;  // of the letter looked at
    std::string family;  // expected face of that letter
    int face_weight;
  };
  const std::string nhung = "Nh\xe1\xbb\xaf" "ng";  // "Những": ữ at byte 2
  const Case cases[] = {
      {native.get(), {"Caladea", "Be Vietnam Pro"}, 400, nhung, 0, "Caladea", 400},
      {native.get(), {"Caladea", "Be Vietnam Pro"}, 400, nhung, 2, "Liberation Serif", 400},
      {native.get(), {"Caladea", "Be Vietnam Pro"}, 700, nhung, 2, "Liberation Serif", 700},
      {worker.get(), {"Caladea", "Be Vietnam Pro"}, 400, nhung, 2, "Liberation Serif", 400},
      {worker.get(), {"Caladea", "Be Vietnam Pro"}, 700, nhung, 2, "Liberation Serif", 700},
      // A base letter and its combining hook stay together, in a sans face for a sans run.
      {native.get(), {"Carlito", "Be Vietnam Pro"}, 400, "xa\xcc\x89", 1, "Liberation Sans", 400},
      {worker.get(), {"Carlito", "Be Vietnam Pro"}, 400, "xa\xcc\x89", 1, "Liberation Sans", 400},
      // No face of the kind has the letter: the run's own list still decides.
      {bare.get(), {"Caladea", "Be Vietnam Pro"}, 400, nhung, 2, "Be Vietnam Pro", 400},
  };
  for (const Case& c : cases) {
    LayoutInput in = input(c.text, c.families.front());
    in.default_style.families = c.families;
    in.default_style.weight = c.weight;
    Layout l = build_layout(*c.fonts, in);
    const Face* face = nullptr;
    for (const GlyphRun& r : l.runs) {
      if (c.byte >= r.text_start && c.byte < r.text_end) face = r.face;
    }
    ASSERT_NE(face, nullptr) << c.text;
    EXPECT_EQ(face->info.family, c.family) << c.families.front() << " " << c.weight << " byte " << c.byte;
    EXPECT_EQ(face->info.weight, c.face_weight) << c.families.front() << " " << c.weight << " byte " << c.byte;
  }
}

TEST(Shaping, StylesBoxesAndBidi) {
  LayoutInput in = input("ăb cd", "Liberation Sans", 40);
  TextStyle bold = in.default_style;
  bold.weight = 700;
  bold.letter_spacing = 5;
  in.spans.push_back(StyleSpan{3, 6, bold});  // "cd" bytes 4..6 after "ăb "
  in.boxes.push_back(InlineBox{7, 1, 30, 20});  // character index 1: after "ă" (2 bytes)
  Layout l = build_layout(fonts(), in);
  ASSERT_EQ(l.box_offsets.size(), 1u);
  EXPECT_EQ(l.box_offsets[0], 2u);
  // Items: run "ă", box, run "b ", run " cd" (bold), in logical order.
  ASSERT_GE(l.items.size(), 3u);
  EXPECT_EQ(l.items[0].kind, ItemKind::Run);
  EXPECT_EQ(l.items[1].kind, ItemKind::Box);
  EXPECT_EQ(l.runs[l.items[2].index].text_start, 2u);
  const GlyphRun& last = l.runs.back();
  EXPECT_EQ(last.face->info.weight, 700);
  EXPECT_EQ(last.style, 1u);
  // Letter spacing is added to each cluster.
  Layout plain = build_layout(fonts(), input("cd", "Liberation Sans", 40));
  LayoutInput spaced = input("cd", "Liberation Sans", 40);
  spaced.default_style.letter_spacing = 5;
  spaced.default_style.weight = 400;
  Layout sp = build_layout(fonts(), spaced);
  EXPECT_FLOAT_EQ(sp.clusters[0].advance, plain.clusters[0].advance + 5);

  // Hebrew inside Latin text: its run is right-to-left (odd level); base RTL makes Latin level 2.
  Layout mixed = build_layout(fonts(), input("abc \xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d def"));
  std::vector<int> levels;
  for (const GlyphRun& r : mixed.runs) levels.push_back(r.level);
  EXPECT_NE(std::find(levels.begin(), levels.end(), 1), levels.end());
  LayoutInput rtl = input("abc");
  rtl.rtl = true;
  Layout r = build_layout(fonts(), rtl);
  EXPECT_EQ(r.runs[0].level, 2);
  // Visual order of levels 0 1 1 0: the middle pair swaps.
  std::vector<std::uint8_t> lv = {0, 1, 1, 0};
  EXPECT_EQ(reorder_visual(lv), (std::vector<std::uint32_t>{0, 2, 1, 3}));
}

TEST(Shaping, EmptyTextAndMetrics) {
  Layout empty = build_layout(fonts(), input(""));
  EXPECT_TRUE(empty.runs.empty());
  EXPECT_TRUE(empty.items.empty());
  Layout l = build_layout(fonts(), input("Hg", "Liberation Sans", 100));
  // Liberation Sans: hhea ascender 1854, descender -434, line gap 67 (2048 units per em).
  EXPECT_NEAR(l.runs[0].ascent, 1854.0f * 100 / 2048, 1e-3);
  EXPECT_NEAR(l.runs[0].descent, 434.0f * 100 / 2048, 1e-3);
  EXPECT_NEAR(l.runs[0].leading, 67.0f * 100 / 2048, 1e-3);
}

TEST(Outlines, GlyphOutlineIsClosedAndScaled) {
  Layout l = build_layout(fonts(), input("I ", "Liberation Sans", 100));
  const Face& face = *l.runs[0].face;
  auto segs = glyph_outline(face, l.glyphs[0].id, 100, 10, 200);
  ASSERT_FALSE(segs.empty());
  EXPECT_EQ(segs.front().kind, 0u);
  EXPECT_EQ(segs.back().kind, 4u);
  // "I" stands on the baseline (y = 200) and rises above it (y downward).
  float min_y = 1e9, max_y = -1e9;
  for (const auto& s : segs) {
    if (s.kind == 4) continue;
    min_y = std::min(min_y, s.pts[1]);
    max_y = std::max(max_y, s.pts[1]);
  }
  EXPECT_NEAR(max_y, 200, 0.5);
  EXPECT_LT(min_y, 200 - 60);
  // A space has no outline.
  EXPECT_TRUE(glyph_outline(face, l.glyphs[1].id, 100, 0, 0).empty());
}

// Break opportunities before clusters agree with LineBreakTest.txt wherever ICU's own line
// breaker (root rules) agrees with the file; the rest are ICU's tailorings and are counted.
TEST(Breaks, AgreeWithLineBreakTest) {
  std::ifstream f("/usr/share/unicode/auxiliary/LineBreakTest.txt");
  if (!f) GTEST_FAIL() << "unicode-data not installed";
  std::string line;
  int cases = 0, tailored = 0, checked_positions = 0;
  UErrorCode st = U_ZERO_ERROR;
  UBreakIterator* bi = ubrk_open(UBRK_LINE, "", nullptr, 0, &st);
  ASSERT_TRUE(U_SUCCESS(st));
  while (std::getline(f, line)) {
    if (line.empty() || line[0] == '#') continue;
    line = line.substr(0, line.find('#'));
    std::string text;
    std::vector<std::uint32_t> expected;  // byte offsets with ÷ (not the start)
    std::stringstream ss(line);
    std::string tok;
    while (ss >> tok) {
      if (tok == "\xc3\xb7") {
        if (!text.empty()) expected.push_back(static_cast<std::uint32_t>(text.size()));
      } else if (tok != "\xc3\x97") {
        auto cp = std::stoul(tok, nullptr, 16);
        zaza::base::utf8::append(text, static_cast<char32_t>(cp));
      }
    }
    if (!expected.empty() && expected.back() == text.size()) expected.pop_back();
    ++cases;
    // ICU's answer on the same text.
    UText* ut = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &st);
    ubrk_setUText(bi, ut, &st);
    std::vector<std::uint32_t> icu;
    for (int32_t p = ubrk_next(bi); p != UBRK_DONE; p = ubrk_next(bi)) {
      if (static_cast<std::size_t>(p) < text.size()) icu.push_back(static_cast<std::uint32_t>(p));
    }
    utext_close(ut);
    if (icu != expected) {
      ++tailored;
      continue;
    }
    Layout l = build_layout(fonts(), input(text));
    for (const Cluster& c : l.clusters) {
      if (c.text_start == 0) continue;
      bool want = std::find(expected.begin(), expected.end(), c.text_start) != expected.end();
      EXPECT_EQ(c.break_before, want) << line << " at byte " << c.text_start;
      ++checked_positions;
    }
  }
  ubrk_close(bi);
  EXPECT_GT(cases, 7000);
  EXPECT_LT(tailored * 20, cases) << tailored << " of " << cases << " cases differ in ICU";
  EXPECT_GT(checked_positions, 10000);
  std::printf("LineBreakTest: %d cases, %d tailored by ICU, %d cluster positions checked\n", cases, tailored,
              checked_positions);
}
