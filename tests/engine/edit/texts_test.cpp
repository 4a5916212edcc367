// Paragraph texts in flat order, their JSON, and the editor geometry JSON.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <limits>
#include <span>
#include <string>
#include <vector>

#include "edit/texts.hpp"
#include "zaza/base/json_num.hpp"
#include "zaza/base/json_str.hpp"

namespace edit_texts_test {

using namespace dadedi_zod;
using namespace dadedi_zod::docx;

namespace {

Para para(std::vector<std::string> runs) {
  Para p;
  for (auto& t : runs) {
    StyledRun r;
    r.text = std::move(t);
    p.runs.push_back(std::move(r));
  }
  return p;
}

}  // namespace

TEST(ParaTexts, FlatOrder) {
  Table t;
  Cell two;
  two.blocks.push_back(Block(para({"c00a"})));
  two.blocks.push_back(Block(para({"c00", "b"})));
  Cell nested;
  Table inner;
  Cell ic;
  ic.blocks.push_back(Block(para({"inner"})));
  inner.rows = {{ic}};
  nested.blocks.push_back(Block(std::move(inner)));
  nested.blocks.push_back(Block(para({"c01"})));
  Cell empty;
  Cell c10;
  c10.blocks.push_back(Block(para({"c10"})));
  t.rows = {{two, nested}, {c10, empty}};

  TextBox box;
  box.blocks.push_back(Block(para({"in a box"})));
  Para note = para({"a note"});
  note.in_notes = true;

  std::vector<Block> blocks;
  blocks.push_back(Block(para({"1.\t", "first"})));
  blocks.push_back(Block(PageBreak{}));
  blocks.push_back(Block(std::move(t)));
  blocks.push_back(Block(std::move(box)));
  blocks.push_back(Block(para({})));
  blocks.push_back(Block(std::move(note)));
  EXPECT_EQ(para_texts(blocks),
            (std::vector<std::string>{"1.\tfirst", "c00a", "c00b", "inner", "c01", "c10", ""}));
  EXPECT_TRUE(para_texts({}).empty());
}

TEST(TextsJson, Escapes) {
  EXPECT_EQ(texts_json({}), "[]");
  EXPECT_EQ(texts_json({"a\"b\\c\td\x01", "", "Việt"}), "[\"a\\\"b\\\\c\\td\\u0001\",\"\",\"Việt\"]");
}

TEST(GeomJson, ExactText) {
  std::vector<ClusterBox> boxes(2);
  boxes[0] = ClusterBox{"Xin", 0, 1, 0, 3, 10.0f, 20.25f, 30.04f, 40.96f};
  boxes[1] = ClusterBox{"", 2, 3, 4, 0, -0.5f, 1e6f, 0.05f, 0.0f};
  const std::string g = geom_json(boxes, {Typo{1, 4, 4}, Typo{3, 0, 2}});
  EXPECT_EQ(g,
            "{\"boxes\":[{\"pg\":0,\"p\":1,\"ch\":0,\"len\":3,\"t\":\"Xin\",\"x\":10.0,\"y\":20.3,\"w\":30.0,\"h\":41.0},"
            "{\"pg\":2,\"p\":3,\"ch\":4,\"len\":0,\"t\":\"\",\"x\":-0.5,\"y\":1000000.0,\"w\":0.1,\"h\":0.0}],"
            "\"typos\":[{\"p\":1,\"ch\":4,\"len\":4},{\"p\":3,\"ch\":0,\"len\":2}]}");
  EXPECT_EQ(geom_json({}, {}), "{\"boxes\":[],\"typos\":[]}");
  // Whatever the box holds, the text stays readable JSON.
  boxes[0].text = "\xEF\xBF\xBCimg:0\"\n";
  boxes[0].x = std::numeric_limits<float>::quiet_NaN();
  boxes[0].y = std::numeric_limits<float>::infinity();
  EXPECT_FALSE(nlohmann::json::parse(geom_json(boxes, {}), nullptr, false).is_discarded());
}

// A box's coordinates are written with one decimal exactly as the shared number writer writes
// them, rounding ties and near-ties included, and its text exactly as the shared string writer
// escapes it, short or long.
TEST(GeomJson, BoxesAsTheSharedWritersPutThem) {
  auto want_of = [](const ClusterBox& b) {
    std::string out = "{\"boxes\":[{\"pg\":" + std::to_string(b.page) + ",\"p\":" + std::to_string(b.para) +
                      ",\"ch\":" + std::to_string(b.ch) + ",\"len\":" + std::to_string(b.len) + ",\"t\":";
    zaza::base::append_json_str(out, b.text);
    for (const auto& [key, v] : {std::pair{",\"x\":", b.x}, {",\"y\":", b.y}, {",\"w\":", b.w}, {",\"h\":", b.h}}) {
      out += key;
      zaza::base::append_json_num(out, static_cast<double>(v), 1);
    }
    return out + "}],\"typos\":[]}";
  };
  const float inf = std::numeric_limits<float>::infinity();
  std::vector<float> values{0.0f,    -0.0f,   0.25f,   -0.25f,   0.75f,    -0.75f,   0.05f,     -0.05f,   -0.04f,
                            2.05f,   12.35f,  12.349f, 1234.45f, 99.95f,   -99.95f,  9.96f,     1e-40f,   1e11f,
                            1.0995e11f, 1.1e11f, -2e11f, 3e38f,  -3e38f,   inf,      -inf,      std::numeric_limits<float>::quiet_NaN()};
  for (int k = -3200; k <= 3200; ++k) values.push_back(static_cast<float>(k) / 64.0f);
  std::uint32_t seed = 12345;
  for (int k = 0; k < 4000; ++k) {
    seed = seed * 1664525u + 1013904223u;
    values.push_back(static_cast<float>(seed % 2000000) / 997.0f - 1000.0f);
  }
  const std::vector<std::string> texts{"", "a", "Việt", "\"", "\\", "\x01\x1f\n\r\t", std::string(40, '"'),
                                       std::string(40, '\x02'), std::string(41, '"'), std::string(300, 'w') + "\"",
                                       "\xEF\xBF\xBCimg:0"};
  std::size_t t = 0;
  for (std::size_t k = 0; k < values.size(); ++k) {
    const ClusterBox b{texts[t++ % texts.size()], k % 7, k, 3 * k, k % 5, values[k], values[values.size() - 1 - k],
                       -values[k], values[(k * 31) % values.size()]};
    const std::vector<ClusterBox> one{b};
    ASSERT_EQ(geom_json(one, {}), want_of(b)) << "value " << fmt::format("{:a}", values[k]);
  }
  // Boxes one after another are each whole, between commas.
  const std::vector<ClusterBox> two{{"x", 0, 0, 0, 1, 0.25f, 1.0f, 2.0f, 3.0f}, {std::string(60, 'y'), 1, 2, 3, 4, 5, 6, 7, 8}};
  const std::string both = geom_json(two, {});
  const std::string first = want_of(two[0]), second = want_of(two[1]);
  EXPECT_EQ(both, first.substr(0, first.size() - 13) + "," + second.substr(10));

  // The boxes of a line share their page, paragraph, top and height, written once and copied into
  // the boxes after: a run that keeps and changes them (every value above among them, those the
  // exact writer rounds included) writes each box as it is written alone, whether from the boxes,
  // packed, or packed and cut into pieces anywhere.
  std::vector<ClusterBox> line;
  for (std::size_t k = 0; k < values.size(); ++k) {
    const float kept = values[(k / 3) % values.size()];
    line.push_back({texts[k % texts.size()], k / 5, k / 4, k, 1, values[k], kept, values[(k * 7) % values.size()],
                    k % 6 < 3 ? kept : values[k]});
  }
  std::string boxes_json;
  for (std::size_t k = 0; k < line.size(); ++k) {
    const std::string one = want_of(line[k]);
    if (k) boxes_json += ',';
    boxes_json += one.substr(10, one.size() - 23);
  }
  const std::string want = "{\"boxes\":[" + boxes_json + "],\"typos\":[]}";
  EXPECT_EQ(geom_json(line, {}), want);
  const PackedGeom packed(line, {});
  std::vector<std::uint8_t> out;
  packed.append_json(out);
  EXPECT_EQ(std::string(out.begin(), out.end()), want);
  for (const std::size_t cut : {std::size_t{1}, std::size_t{2}, std::size_t{4096}, line.size() - 1}) {
    std::string pieces;
    pieces += '[';
    packed.append_boxes_json(pieces, 0, cut);
    pieces += ',';
    // Where each box starts, as told.
    std::vector<std::uint32_t> starts;
    packed.append_boxes_json(pieces, cut, line.size(), &starts);
    EXPECT_EQ(pieces, "[" + boxes_json) << "cut at " << cut;
    ASSERT_EQ(starts.size(), line.size() - cut);
    for (std::size_t k = 0; k < starts.size(); ++k) {
      ASSERT_EQ(pieces.substr(starts[k], 6), "{\"pg\":") << "box " << cut + k;
      ASSERT_EQ(pieces[starts[k] - 1], ',') << "box " << cut + k;
    }
  }
  // Pieces written from the places found in one reading, in any order, join to the same text.
  for (const std::size_t step : {std::size_t{1}, std::size_t{7}, std::size_t{1024}, std::size_t{5000}}) {
    const std::size_t from = step == 7 ? 1030 : 0;
    const auto places = packed.places(from, line.size(), step);
    ASSERT_EQ(places.size(), (line.size() - from + step - 1) / step) << "step " << step;
    std::vector<std::string> parts(places.size());
    for (std::size_t k = parts.size(); k-- > 0;) {
      const std::size_t end = k + 1 < places.size() ? places[k + 1].box : line.size();
      packed.append_boxes_json(parts[k], places[k], end);
    }
    std::string joined;
    packed.append_boxes_json(joined, 0, from);
    for (const std::string& part : parts) joined += (joined.empty() ? "" : ",") + part;
    EXPECT_EQ("[" + joined, "[" + boxes_json) << "step " << step;
  }
}

// The packed geometry a session keeps writes the very JSON of geom_json, within its estimate, for
// lines of letters (the fields it leaves implied), jumps between pages and paragraphs, markers,
// coordinates JSON cannot hold, and misspelt words in and out of text order.
TEST(GeomJson, PackedWritesTheSameText) {
  std::vector<ClusterBox> boxes;
  float x = 72.0f;
  std::uint64_t ch = 0;
  for (int i = 0; i < 1000; ++i) {
    const bool wide = i % 7 == 0;
    ClusterBox b{wide ? "\xE1\xBB\x87" : std::string(1, static_cast<char>('a' + i % 26)), static_cast<std::uint64_t>(i / 400),
                 static_cast<std::uint64_t>(i / 90), ch, wide ? 3u : 1u, x, 100.0f + static_cast<float>(i / 40) * 14.4f,
                 wide ? 6.1f : 5.3f, 14.4f};
    if (i % 90 == 0) ch = 0, b.ch = 0;
    x = i % 40 == 39 ? 72.0f : b.x + b.w;
    ch = b.ch + b.len;
    boxes.push_back(b);
  }
  boxes.push_back(ClusterBox{"\xEF\xBF\xBCtb:3|https://a\"b", 2, 11, 0, 0, 10.5f, 20.0f, 100.0f, 50.0f});
  boxes.push_back(ClusterBox{"\t", 0, 1, 7, 1, std::numeric_limits<float>::quiet_NaN(),
                             std::numeric_limits<float>::infinity(), -3e38f, 9.96f});
  boxes.push_back(ClusterBox{std::string(300, 'w'), 4000000000ull, 1ull << 40, 5, 300, -0.04f, 0.0f, 1.0f, 2.0f});
  const std::vector<Typo> typos{{1, 4, 4}, {1, 9, 2}, {1, 9, 3}, {0, 0, 2}, {5, 100, 7}, {5, 200, 1}};

  for (std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{40}, boxes.size()}) {
    const std::vector<ClusterBox> some(boxes.begin(), boxes.begin() + static_cast<std::ptrdiff_t>(n));
    for (const auto& t : {std::vector<Typo>{}, typos}) {
      const std::string want = geom_json(some, t);
      const PackedGeom packed(some, t);
      std::vector<std::uint8_t> out{'{'};
      packed.append_json(out);
      EXPECT_EQ(std::string(out.begin() + 1, out.end()), want) << n << " boxes";
      EXPECT_GE(packed.json_bytes_estimate(), want.size()) << n << " boxes";
      // Built from the parts a pagination hands over, it writes the same.
      PackedGeom parts;
      const std::span<const ClusterBox> all(some);
      parts.add(all.first(n / 3));
      parts.add(all.subspan(n / 3, 0));
      parts.add(all.subspan(n / 3));
      parts.finish(t);
      std::vector<std::uint8_t> out_parts;
      parts.append_json(out_parts);
      EXPECT_EQ(std::string(out_parts.begin(), out_parts.end()), want) << n << " boxes in parts";
      EXPECT_EQ(parts.json_bytes_estimate(), packed.json_bytes_estimate()) << n << " boxes in parts";
      // Written a part at a time, as a reply read while it is written: the same text, each part
      // ending at a box once it reaches its size, and nothing after the end.
      for (std::size_t size : {std::size_t{1}, std::size_t{200}, std::size_t{1} << 20}) {
        PackedGeom::JsonParts reader(packed);
        std::string joined, part;
        std::size_t calls = 0;
        while (reader.next(part, size)) {
          ASSERT_LT(++calls, want.size() + 10) << "no end";
          EXPECT_FALSE(part.empty());
          if (size == 1 && calls > 1) {
            EXPECT_TRUE(part.starts_with("{\"p") || part.starts_with(",{\"p")) << part;
          }
          joined += part;
          part.clear();
        }
        EXPECT_FALSE(reader.next(part, size));
        EXPECT_TRUE(part.empty());
        EXPECT_EQ(joined, want) << n << " boxes, parts of " << size;
        if (size == 1) {
          EXPECT_EQ(calls, 1 + n + t.size()) << n;  // the opening, then a box or word a part
        }
      }
    }
  }
  const PackedGeom line(std::vector<ClusterBox>(boxes.begin(), boxes.begin() + 1000), {});
  EXPECT_LT(line.packed_bytes() * 6, geom_json(std::vector<ClusterBox>(boxes.begin(), boxes.begin() + 1000), {}).size());
}

// A layout that took up the one before it keeps that one's boxes before and after those it made,
// the later ones moved by whole pages and paragraphs: the geometry put together from the two
// writes the JSON of the boxes put together, within its estimate, wherever the cuts fall (on
// and off the places it finds boxes from), and a geometry put together can be cut again.
TEST(GeomJson, PackedBoxesSplicedWriteTheSameText) {
  std::vector<ClusterBox> boxes;
  float x = 72.0f;
  for (std::uint64_t i = 0; i < 10000; ++i) {
    const std::uint64_t ch = (i % 90) * 1;
    ClusterBox b{std::string(1, static_cast<char>('a' + i % 26)), i / 400, i / 90, ch, 1, x,
                 100.0f + static_cast<float>(i % 400 / 40) * 14.4f, 5.3f, 14.4f};
    x = i % 40 == 39 ? 72.0f : b.x + b.w;
    boxes.push_back(b);
  }
  const std::vector<ClusterBox> made{{"Mới", 7, 70, 0, 3, 80.0f, 90.0f, 20.0f, 14.4f},
                                     {"x", 7, 70, 3, 1, 100.0f, 90.0f, 5.0f, 14.4f},
                                     {"\xEF\xBF\xBCimg:0", 8, 71, 0, 0, 0.0f, 0.0f, 40.0f, 40.0f}};
  const std::vector<Typo> typos{{3, 1, 2}};
  struct Case {
    std::size_t prefix, made, tail;
    std::int64_t dpage, dpara;
  };
  const Case cases[] = {
      {0, 0, 0, 0, 0},        {5000, 3, 5000, 0, 0},     {4096, 2, 4090, 1, 2},
      {9000, 0, 8000, -1, -3}, {100, 3, 9999, 2, 5},      {10000, 1, 10000, 0, 0},
      {4095, 3, 4097, 0, 1},  {8192, 0, 8193, 40, 1000},
  };
  const auto put_together = [&](const std::vector<ClusterBox>& from, const Case& c) {
    std::vector<ClusterBox> out(from.begin(), from.begin() + static_cast<std::ptrdiff_t>(c.prefix));
    out.insert(out.end(), made.begin(), made.begin() + static_cast<std::ptrdiff_t>(c.made));
    for (std::size_t i = c.tail; i < from.size(); ++i) {
      ClusterBox b = from[i];
      b.page += static_cast<std::uint64_t>(c.dpage);
      b.para += static_cast<std::uint64_t>(c.dpara);
      out.push_back(std::move(b));
    }
    return out;
  };
  const auto splice = [&](const PackedGeom& from, const Case& c) {
    PackedGeom pass;
    pass.add(std::span(made).first(c.made));
    PackedGeom out = PackedGeom::first_boxes(from, c.prefix);
    out.add_moved(pass, 0, 0, 0);
    out.add_moved(from, c.tail, c.dpage, c.dpara);
    return out;
  };
  const auto json_of = [&](PackedGeom g) {
    g.finish(typos);
    std::vector<std::uint8_t> out;
    g.append_json(out);
    EXPECT_GE(g.json_bytes_estimate(), out.size());
    return std::string(out.begin(), out.end());
  };
  // The same put together in the buffer of the geometry it is cut from, with room to grow there
  // and without (then in new memory).
  const auto splice_in_place = [&](const PackedGeom& from, const Case& c, std::size_t room) {
    PackedGeom own = PackedGeom::first_boxes(from, from.box_count(), from.packed_bytes() + room);
    PackedGeom pass;
    pass.add(std::span(made).first(c.made));
    const PackedGeom::Tail tail{c.tail, c.dpage, c.dpara};
    return PackedGeom::spliced(std::move(own), c.prefix, pass, &tail);
  };
  const PackedGeom whole(boxes, {});
  for (const Case& c : cases) {
    const std::string name = fmt::format("{} + {} + from {} moved {},{}", c.prefix, c.made, c.tail, c.dpage, c.dpara);
    const std::vector<ClusterBox> want = put_together(boxes, c);
    const PackedGeom got = splice(whole, c);
    EXPECT_EQ(got.box_count(), want.size()) << name;
    EXPECT_EQ(json_of(got), geom_json(want, typos)) << name;
    // Cut again, across the first cut.
    const Case again{c.prefix / 2, 2, c.prefix / 2 + 1, 3, 7};
    EXPECT_EQ(json_of(splice(got, again)), geom_json(put_together(want, again), typos)) << name << ", again";
    for (const std::size_t room : {std::size_t{0}, std::size_t{1000}}) {
      const PackedGeom in_place = splice_in_place(whole, c, room);
      EXPECT_EQ(in_place.box_count(), want.size()) << name << ", in place, room " << room;
      EXPECT_EQ(in_place.json_bytes_estimate(), got.json_bytes_estimate()) << name << ", in place, room " << room;
      EXPECT_EQ(json_of(in_place), geom_json(want, typos)) << name << ", in place, room " << room;
      EXPECT_EQ(json_of(splice_in_place(in_place, again, room)), geom_json(put_together(want, again), typos))
          << name << ", in place, room " << room << ", again";
    }
  }
  // Without a tail the boxes end with those made.
  PackedGeom pass;
  pass.add(std::span(made));
  const PackedGeom cut = PackedGeom::spliced(PackedGeom(boxes, {}), 300, pass, nullptr);
  std::vector<ClusterBox> want(boxes.begin(), boxes.begin() + 300);
  want.insert(want.end(), made.begin(), made.end());
  EXPECT_EQ(json_of(cut), geom_json(want, typos));
}

}  // namespace edit_texts_test
