// Paragraph texts in flat order, their JSON, and the editor geometry JSON.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <limits>
#include <string>
#include <vector>

#include "edit/texts.hpp"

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
