// Replay over a long body, where the blocks are held in chunks: thousands of splits, joins and
// inserts at indexes all over a body of paragraphs and tables give the same paragraph texts as a
// plain model of the flat text list, whether the ops come in one list or one at a time.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "edit/replay.hpp"
#include "edit/replay_blocks.hpp"
#include "edit/texts.hpp"
#include "layout/same_blocks.hpp"

namespace edit_replay_chunks_test {

using namespace dadedi_zod;
using namespace dadedi_zod::docx;

namespace {

Para para(std::string text) {
  Para p;
  if (!text.empty()) {
    StyledRun r;
    r.text = std::move(text);
    r.size = 50;
    p.runs.push_back(std::move(r));
  }
  p.family = intern("Liberation Serif");
  return p;
}

// Numbers below n, the same on every run.
struct Draws {
  std::uint64_t seed;
  std::uint64_t operator()(std::uint64_t n) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return (seed >> 33) % n;
  }
};

// 600 blocks: paragraphs, and every seventh a 2 x 2 table of one paragraph a cell.
std::vector<Block> long_body() {
  std::vector<Block> body;
  for (int i = 0; i < 600; ++i) {
    if (i % 7 == 3) {
      Table t;
      for (int r = 0; r < 2; ++r) {
        std::vector<Cell> row(2);
        for (int c = 0; c < 2; ++c) row[c].blocks.push_back(Block(para("t" + std::to_string(i) + std::to_string(r) + std::to_string(c))));
        t.rows.push_back(std::move(row));
      }
      t.col_widths = {100, 100};
      body.push_back(Block(std::move(t)));
    } else {
      body.push_back(Block(para("p" + std::to_string(i))));
    }
  }
  return body;
}

// The flat paragraph texts under the same ops.
void model(std::vector<std::string>& texts, const std::string& kind, std::uint64_t k, std::uint64_t at,
           const std::string& payload) {
  if (kind == "splitp") {
    if (k >= texts.size()) return;
    std::string tail = at < texts[k].size() ? texts[k].substr(at) : "";
    if (at < texts[k].size()) texts[k].resize(at);
    texts.insert(texts.begin() + static_cast<std::ptrdiff_t>(k) + 1, tail);
  } else if (kind == "joinp") {
    if (k + 1 >= texts.size()) return;
    texts[k] += texts[k + 1];
    texts.erase(texts.begin() + static_cast<std::ptrdiff_t>(k) + 1);
  } else if (kind == "ins") {
    if (k >= texts.size() || at > texts[k].size()) return;
    texts[k].insert(at, payload);
  }
}

// The texts of a body after an edit, made from the texts before and the edit, are its own.
void expect_edited_texts(const std::vector<Block>& before, const BodyEdit& edit, const std::vector<Block>& body,
                         const std::string& ops) {
  std::vector<std::string> was = para_texts(before), now;
  const std::size_t was_count = was.size();
  const auto change = para_texts_edited(was, edit, body, now);
  ASSERT_TRUE(change) << ops;
  EXPECT_EQ(now, para_texts(body)) << ops;
  EXPECT_EQ(was_count - change->was_count + change->now_count, now.size()) << ops;
}

}  // namespace

TEST(ReplayChunks, ManyOpsMatchTheFlatModel) {
  std::vector<Block> all = long_body(), stepwise = long_body();
  std::vector<std::string> texts = para_texts(all);
  ASSERT_EQ(texts.size(), 514u + 86u * 4u);

  Draws next{12345};
  std::string ops;
  for (int i = 0; i < 4000; ++i) {
    static const char* kKinds[] = {"splitp", "splitp", "joinp", "ins"};
    const std::string kind = kKinds[next(4)];
    const std::uint64_t k = next(texts.size() + 3);  // now and then past the end
    const std::uint64_t at = next(6);
    const std::string payload = kind == "ins" ? "x" + std::to_string(i) : "";
    model(texts, kind, k, at, payload);
    const std::string line = kind + "\t" + std::to_string(k) + "\t" + std::to_string(at) + "\t" + payload + "\n";
    ops += line;
    apply_ops_tsv(stepwise, line);
  }
  apply_ops_tsv(all, ops);
  EXPECT_EQ(para_texts(all), texts);
  EXPECT_EQ(para_texts(stepwise), texts);
  EXPECT_EQ(count_indexed_paras(all), texts.size());
}

TEST(ReplayChunks, TableOpsAfterSplitsFindTheirTable) {
  std::vector<Block> body = long_body();
  const std::uint64_t tables = count_tables(body);
  ASSERT_EQ(tables, 86u);
  // Splits early in the body move the tables' chunks; a row insert in the last table then adds
  // two paragraphs (copies of its cells' first paragraphs, emptied) at the end of the flat list.
  std::string ops;
  for (int i = 0; i < 300; ++i) ops += "splitp\t0\t1\t\n";
  ops += "insrow\t85\t2\t\n";
  const std::size_t before = para_texts(body).size();
  apply_ops_tsv(body, ops);
  const std::vector<std::string> texts = para_texts(body);
  ASSERT_EQ(texts.size(), before + 300 + 2);
  const Table* last = nullptr;
  for (const Block& b : body) {
    if (const Table* t = b.get<Table>()) last = t;
  }
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->rows.size(), 3u);
}

TEST(ReplayChunks, AnEditToldGivesBackTheBlocksBeforeIt) {
  // Ops of every kind that changes blocks, one list at a time on the body the last one left: the
  // edit told holds the body before exactly, and the blocks it says differ are found as comparing
  // the whole bodies finds them.
  std::vector<Block> body = long_body();
  Draws next{777};
  static const char* kKinds[] = {"splitp", "joinp", "ins", "del", "jc", "insrow", "delrow", "inscol"};
  for (int i = 0; i < 200; ++i) {
    std::string ops;
    // Mostly one op, now and then several far apart, and now and then none.
    const std::uint64_t count = i % 17 == 0 ? 0 : i % 5 == 0 ? 3 : 1;
    for (std::uint64_t k = 0; k < count; ++k) {
      const std::string kind = kKinds[next(8)];
      const bool table = kind == "insrow" || kind == "delrow" || kind == "inscol";
      const std::uint64_t at = table ? next(count_tables(body) + 1) : next(count_indexed_paras(body) + 2);
      const std::string payload = kind == "ins" ? "x" : kind == "del" ? "1" : kind == "jc" ? "center" : "";
      ops += kind + "\t" + std::to_string(at) + "\t" + std::to_string(next(4)) + "\t" + payload + "\n";
    }
    // Enough splits in one place for the chunk that takes them to be cut in two.
    if (i == 100) {
      for (int k = 0; k < 300; ++k) ops += "splitp\t300\t1\t\n";
    }
    const std::vector<Block> was = body;
    BodyEdit edit;
    apply_ops_tsv(body, ops, edit);
    ASSERT_EQ(edit.was_size(), was.size()) << ops;
    ASSERT_LE(edit.head + edit.tail, body.size()) << ops;
    for (std::size_t b = 0; b < was.size(); ++b) ASSERT_TRUE(same_block(edit.was(b, body), was[b])) << ops << " block " << b;
    const BodyDiff told = body_diff(edit, body), whole = body_diff(was, body);
    EXPECT_EQ(told.first, whole.first) << ops;
    EXPECT_EQ(told.tail, whole.tail) << ops;
    if (ops.empty()) EXPECT_TRUE(edit.before.empty());
    expect_edited_texts(was, edit, body, ops);
  }
}

TEST(ReplayChunks, ListsThatDifferInsideRedoOnlyTheirParagraphs) {
  // The page derives its op list afresh, so a letter grows an op inside the list. Lists of
  // paragraph ops changed step by step (an op's text grown or cut, an op added or dropped, a
  // paragraph's formatting changed): the blocks redone from the list before equal the whole
  // replay block for block, and the edit told holds the body before exactly. A list that splits,
  // joins or changes a table is refused and leaves the blocks as they were.
  const std::vector<Block> base = long_body();
  const std::uint64_t paras = count_indexed_paras(base);
  Draws next{4242};
  struct Line {
    std::string kind;
    std::uint64_t para, at;
    std::string payload;
  };
  auto text = [](const std::vector<Line>& lines) {
    std::string out;
    for (const Line& l : lines) out += l.kind + "\t" + std::to_string(l.para) + "\t" + std::to_string(l.at) + "\t" + l.payload + "\n";
    return out;
  };
  std::vector<Line> lines = {{"ins", 2, 1, "a"}};
  std::string was = text(lines);
  // Taken up step after step, as the engine does, the kept paragraphs carried along.
  std::vector<Block> body = base;
  ReplayKeep keep;
  apply_ops_tsv(body, was, keep);
  for (int i = 0; i < 150; ++i) {
    std::vector<Line> now = lines;
    const std::uint64_t step = next(6);
    if (step == 0 || now.empty()) {
      now.push_back({next(2) ? "ins" : "jc", next(paras + 2), next(3), next(2) ? "xy" : "center"});
    } else if (step == 1) {
      now.erase(now.begin() + static_cast<std::ptrdiff_t>(next(now.size())));
    } else if (step == 2) {
      now.push_back({"fmt", next(paras), 0, "2,b,1"});
    } else if (step == 3) {
      now.push_back({"del", next(paras), 0, "1"});
    } else {
      Line& l = now[next(now.size())];
      if (l.kind == "ins") l.payload += "b";
    }
    const std::string after = text(now);
    const std::vector<Block> before = body;
    std::vector<Block> whole = base;
    apply_ops_tsv(whole, after);
    BodyEdit edit;
    ASSERT_TRUE(reapply_ops_tsv(body, keep, after, edit)) << after;
    ASSERT_EQ(body.size(), whole.size()) << after;
    for (std::size_t b = 0; b < whole.size(); ++b) ASSERT_TRUE(same_block(body[b], whole[b])) << was << "→\n" << after << " block " << b;
    ASSERT_EQ(edit.was_size(), before.size()) << after;
    for (std::size_t b = 0; b < before.size(); ++b) ASSERT_TRUE(same_block(edit.was(b, body), before[b])) << after << " block " << b;
    const BodyDiff told = body_diff(edit, body), all = body_diff(before, body);
    EXPECT_EQ(told.first, all.first) << after;
    EXPECT_EQ(told.tail, all.tail) << after;
    lines = now;
    was = after;
  }
  for (const std::string moving : {"splitp\t3\t1\t\n", "joinp\t3\t0\t\n", "insrow\t0\t0\t\n"}) {
    std::vector<Block> body = base;
    ReplayKeep keep;
    apply_ops_tsv(body, was, keep);
    const std::vector<Block> before = body;
    BodyEdit edit;
    // After other ops, or not in the list before.
    EXPECT_FALSE(reapply_ops_tsv(body, keep, was + moving, edit)) << moving;
    EXPECT_FALSE(reapply_ops_tsv(body, keep, moving + was, edit)) << moving;
    ASSERT_EQ(body.size(), before.size());
    for (std::size_t b = 0; b < before.size(); ++b) ASSERT_TRUE(same_block(body[b], before[b])) << moving;
    // What was kept still serves: the same list again changes nothing.
    ASSERT_TRUE(reapply_ops_tsv(body, keep, was, edit)) << moving;
    EXPECT_EQ(edit.head, body.size());
    EXPECT_TRUE(edit.before.empty());
  }
}

TEST(ReplayChunks, ListsWithTheSameSplitsAndJoinsFirstRedoOnlyTheirParagraphs) {
  // An Enter puts a split at the head of the page's list, a Backspace at a line start a join;
  // typing after them changes only the ops that follow. Step by step, each list is taken up from
  // the one before when its splits, joins and table ops are the same and come first, or when it
  // adds splits of one top-level paragraph and of the parts they make of it, which the splits and
  // joins after them do not reach (an Enter, a paste of paragraphs), and is replayed afresh
  // otherwise (as the engine does); either way the blocks equal the whole replay's, and a list
  // taken up tells the body before exactly.
  const std::vector<Block> base = long_body();
  const std::string enter = "splitp\t10\t1\t0\n", enter2 = "splitp\t12\t1\t0\n", cell_enter = "splitp\t4\t1\t0\n";
  // An Enter before both (paragraph 8), and the first split's tail split at its start.
  const std::string enter0 = "splitp\t8\t1\t0\n", moved = "splitp\t11\t1\t0\nsplitp\t13\t1\t0\n";
  struct Step {
    std::string ops;
    bool taken_up;
  };
  const Step steps[] = {
      {enter, true},  // the empty list and an Enter
      {enter + "ins\t11\t0\ta\n", true},
      {enter + "ins\t11\t0\tab\n", true},
      {enter + "ins\t11\t0\tab\nins\t40\t1\tz\n", true},
      {enter + "ins\t11\t0\tab\nfmt\t40\t0\t2,b,1\nins\t40\t1\tz\n", true},
      {enter + "ins\t11\t0\tab\nins\t5\t0\tcell\nins\t99999\t0\tnowhere\n", true},
      {enter + enter2 + "ins\t11\t0\tab\nins\t13\t0\tc\n", true},  // a second Enter
      {enter + enter2 + "ins\t11\t0\tab\nins\t13\t0\tcd\n", true},
      {enter + enter2 + "del\t11\t0\t1\nins\t13\t0\tcd\n", true},
      // A third Enter before them: the splits after it and the paragraphs typed into move on.
      {enter0 + moved + "del\t12\t0\t1\nins\t14\t0\tcd\n", true},
      {enter0 + moved + "del\t12\t0\t1\nins\t14\t0\tcde\nins\t9\t0\tf\n", true},
      // Two paragraphs pasted at the first split, one of them split again: the splits after move on.
      {enter0 + "splitp\t8\t1\t0\nsplitp\t9\t0\t0\nsplitp\t13\t1\t0\nsplitp\t15\t1\t0\n" +
           "del\t14\t0\t1\nins\t16\t0\tcde\nins\t9\t0\tf\nins\t10\t0\tg\n",
       true},
      // A split the split after it reaches (the same paragraph): replayed afresh.
      {enter0 + "splitp\t11\t0\t0\nsplitp\t12\t1\t0\nsplitp\t14\t1\t0\nins\t15\t0\tcd\n", false},
      // An Enter in a table cell.
      {enter0 + "splitp\t5\t1\t0\nsplitp\t12\t0\t0\nsplitp\t13\t1\t0\nsplitp\t15\t1\t0\nins\t16\t0\tcd\n", false},
      {enter + enter2 + "joinp\t12\t0\t0\nins\t11\t0\tab\n", false},  // Backspace at a line start
      {enter + enter2 + "joinp\t12\t0\t0\nins\t11\t0\tabc\nins\t12\t1\tx\n", true},
      {enter + "ins\t11\t0\tab\n", false},  // the second Enter and the join undone
      {enter + "ins\t11\t0\ta\n", true},
      {"ins\t10\t1\ta\n", false},  // the Enter undone
      {"ins\t10\t1\tab\n", true},
      {cell_enter + "insrow\t0\t0\t\nins\t5\t0\tq\n", false},  // in a table cell, and a row
      {cell_enter + "insrow\t0\t0\t\nins\t5\t0\tqr\nins\t6\t0\ts\n", true},
      {"ins\t3\t0\ta\n" + enter, false},  // a split after other ops: never taken up
      {"ins\t3\t0\tab\n" + enter, false},
      {enter, false},
      // A paste: the split of an Enter and one per pasted paragraph, at the same place.
      {enter + enter + enter + "ins\t11\t0\tab\nins\t12\t0\tcd\n", true},
      {enter + enter + enter + "splitp\t11\t0\t0\nsplitp\t12\t1\t0\nins\t11\t0\tab\nins\t13\t0\tcd\n", true},
      // Splits added that reach a paragraph other than the parts of the first one's: afresh.
      {enter + enter + enter + "splitp\t11\t0\t0\nsplitp\t12\t1\t0\nsplitp\t20\t1\t0\nsplitp\t16\t0\t0\n", false},
      {enter + enter + enter + "splitp\t11\t0\t0\nsplitp\t12\t1\t0\nsplitp\t20\t1\t0\nsplitp\t21\t0\t0\nsplitp\t24\t0\t0\n", false},
  };
  std::vector<Block> body = base;
  ReplayKeep keep;
  apply_ops_tsv(body, "", keep);
  std::string was;
  for (const Step& step : steps) {
    const std::vector<Block> before = body;
    std::vector<Block> whole = base;
    apply_ops_tsv(whole, step.ops);
    BodyEdit edit;
    const bool taken = reapply_ops_tsv(body, keep, step.ops, edit);
    ASSERT_EQ(taken, step.taken_up) << was << "→\n" << step.ops;
    if (!taken) {
      for (std::size_t b = 0; b < before.size(); ++b) ASSERT_TRUE(same_block(body[b], before[b])) << step.ops;
      if (step.ops.starts_with(was)) {
        apply_ops_tsv(body, step.ops.substr(was.size()), edit);
        keep_after_append(keep, step.ops.substr(was.size()));
      } else {
        body = base;
        apply_ops_tsv(body, step.ops, keep);
      }
    }
    ASSERT_EQ(body.size(), whole.size()) << step.ops;
    for (std::size_t b = 0; b < whole.size(); ++b) ASSERT_TRUE(same_block(body[b], whole[b])) << step.ops << " block " << b;
    if (taken || step.ops.starts_with(was)) {
      ASSERT_EQ(edit.was_size(), before.size()) << step.ops;
      for (std::size_t b = 0; b < before.size(); ++b) ASSERT_TRUE(same_block(edit.was(b, body), before[b])) << step.ops << " block " << b;
      const BodyDiff told = body_diff(edit, body), all = body_diff(before, body);
      EXPECT_EQ(told.first, all.first) << step.ops;
      EXPECT_EQ(told.tail, all.tail) << step.ops;
      expect_edited_texts(before, edit, body, step.ops);
    }
    was = step.ops;
  }
}

// How a list was taken up, as the engine takes it up: from the kept paragraphs, by the lines
// added to the last list, or afresh.
enum class ListTaken { FromKept, ByAddedLines, Afresh };

// Takes `now` up on `body` as the engine does after `was`; the blocks must equal `whole` (the
// whole replay), and a list taken up must tell the body before exactly.
ListTaken take_list_up(const std::vector<Block>& base, std::vector<Block>& body, ReplayKeep& keep, const std::string& was,
                       const std::string& now, const std::vector<Block>& whole) {
  const std::vector<Block> before = body;
  BodyEdit edit;
  ListTaken how = ListTaken::FromKept;
  if (!reapply_ops_tsv(body, keep, now, edit)) {
    if (now.starts_with(was) && (was.empty() || was.back() == '\n')) {
      how = ListTaken::ByAddedLines;
      apply_ops_tsv(body, now.substr(was.size()), edit);
      keep_after_append(keep, now.substr(was.size()));
    } else {
      how = ListTaken::Afresh;
      body = base;
      apply_ops_tsv(body, now, keep);
    }
  }
  EXPECT_EQ(body.size(), whole.size()) << was << "→\n" << now;
  if (body.size() != whole.size()) return how;
  for (std::size_t b = 0; b < whole.size(); ++b) {
    if (!same_block(body[b], whole[b])) {
      ADD_FAILURE() << was << "→\n" << now << " block " << b;
      return how;
    }
  }
  if (how != ListTaken::Afresh) {
    EXPECT_EQ(edit.was_size(), before.size()) << now;
    if (edit.was_size() != before.size()) return how;
    for (std::size_t b = 0; b < before.size(); ++b) {
      if (!same_block(edit.was(b, body), before[b])) {
        ADD_FAILURE() << now << " block " << b << " before";
        return how;
      }
    }
    expect_edited_texts(before, edit, body, now);
  }
  return how;
}

TEST(ReplayChunks, PageListsStepByStepEqualTheWholeReplay) {
  // The page's lists as they come one after another: splits, joins and table ops first, then ops
  // of every other kind on single paragraphs (text, run and paragraph formats, list levels, styles,
  // note and comment texts sent on paragraph 0, indexes past the end). Each step types, undoes, or
  // changes the first ops (an Enter, a Backspace, a row, one of them undone); now and then a split
  // comes after the other ops, and the lists after it put it first. Each list is taken up as the
  // engine takes it up (from the kept paragraphs, by the added lines, or afresh) and must equal
  // the whole replay block for block, and a list taken up tells the body before exactly.
  const std::vector<Block> base = long_body();
  const std::uint64_t paras = count_indexed_paras(base);
  Draws next{977};
  const std::string kinds[] = {"ins", "del", "fmt", "jc", "numpr", "numpr", "pstyle", "pp", "notedef", "cmtdef", "spc"};
  auto text_op = [&] {
    const std::string& k = kinds[next(std::size(kinds))];
    const std::uint64_t q = k == "notedef" || k == "cmtdef" ? 0 : next(paras + 3);
    const std::string at = std::to_string(next(3));
    std::string payload = k == "ins"       ? std::string("xy").substr(0, 1 + next(2))
                          : k == "del"     ? "1"
                          : k == "fmt"     ? (next(2) ? "2,b,1" : "3,font,Caladea")
                          : k == "jc"      ? "center"
                          : k == "numpr"   ? (next(3) ? "set:" + std::to_string(1 + next(2)) + ":" + std::to_string(next(3)) : "clear")
                          : k == "pstyle"  ? "Heading2"
                          : k == "pp"      ? "pgbb=1;keep=1"
                          : k == "spc"     ? "480"
                                           : "1|chú thích";
    return k + "\t" + std::to_string(q) + "\t" + (k == "fmt" || k == "ins" || k == "del" ? at : "0") + "\t" + payload + "\n";
  };
  auto structural_op = [&] {
    switch (next(5)) {
      case 0: case 1: return "splitp\t" + std::to_string(next(paras)) + "\t1\t0\n";
      case 2: return "joinp\t" + std::to_string(next(paras)) + "\t0\t0\n";
      case 3: return "insrow\t" + std::to_string(next(90)) + "\t" + std::to_string(next(3)) + "\t\n";
      default: return "cellfmt\t" + std::to_string(next(90)) + "\t0\t0,shd,FF0000\n";
    }
  };
  auto join = [](const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines) out += l;
    return out;
  };
  std::vector<std::string> structure, texts;
  std::vector<Block> body = base;
  ReplayKeep keep;
  apply_ops_tsv(body, "", keep);
  std::string was;
  int taken_up = 0, appended = 0;
  for (int i = 0; i < 400; ++i) {
    const std::uint64_t step = next(12);
    std::string late;  // a split after the other ops
    if (step < 5 || texts.empty()) {
      if (!texts.empty() && next(2)) texts[next(texts.size())] = text_op();
      else texts.push_back(text_op());
    } else if (step < 7) {
      texts.erase(texts.begin() + static_cast<std::ptrdiff_t>(next(texts.size())));
    } else if (step < 9) {
      structure.push_back(structural_op());
    } else if (step < 10 && !structure.empty()) {
      structure.pop_back();
    } else if (step < 11) {
      texts.clear();
    } else {
      late = structural_op();
    }
    const std::string now = join(structure) + join(texts) + late;
    // The lists after it put that split first, with the others.
    if (!late.empty()) structure.push_back(late);
    std::vector<Block> whole = base;
    apply_ops_tsv(whole, now);
    const ListTaken how = take_list_up(base, body, keep, was, now, whole);
    if (::testing::Test::HasFatalFailure()) return;
    if (how == ListTaken::FromKept) ++taken_up;
    if (how == ListTaken::ByAddedLines) ++appended;
    was = now;
  }
  // Both ways of taking a list up were met often.
  EXPECT_GT(taken_up, 100);
  EXPECT_GT(appended, 10);
}

}  // namespace edit_replay_chunks_test

namespace edit_replay_chunks_test {

using namespace dadedi_zod;
using namespace dadedi_zod::docx;

TEST(ReplayChunks, PastesOfSeveralParagraphsStepByStepEqualTheWholeReplay) {
  // Pastes: a run of splits put in among the splits and joins at any place, on one paragraph and
  // the parts it makes (at its start, inside, at its end, past it), the ops after it moved on;
  // with text ops before and after. Each list, however taken up, equals the whole replay.
  const std::vector<Block> base = long_body();
  const std::uint64_t paras = count_indexed_paras(base);
  for (const std::uint64_t seed : {4242ull, 17ull, 991ull, 31337ull}) {
    SCOPED_TRACE(seed);
    Draws next{seed};
    struct S { std::string kind; std::uint64_t para, at; };
    std::vector<S> structure;
    std::vector<std::string> texts;
    auto line = [](const S& s) { return s.kind + "\t" + std::to_string(s.para) + "\t" + std::to_string(s.at) + "\t0\n"; };
    std::vector<Block> body = base;
    ReplayKeep keep;
    apply_ops_tsv(body, "", keep);
    std::string was;
    int taken_up = 0;
    for (int i = 0; i < 500; ++i) {
      const std::uint64_t step = next(10);
      if (step < 4) {
        const std::uint64_t k = next(structure.size() + 1);
        const std::uint64_t q = next(paras);
        const std::uint64_t m = 1 + next(4);
        std::vector<S> added;
        for (std::uint64_t j = 0; j < m; ++j) added.push_back({"splitp", q + next(j + 1), next(7)});
        for (std::size_t j = k; j < structure.size(); ++j) {
          if (structure[j].para > q) structure[j].para += m;
        }
        structure.insert(structure.begin() + static_cast<std::ptrdiff_t>(k), added.begin(), added.end());
      } else if (step < 5) {
        structure.push_back({next(3) ? "joinp" : "splitp", next(paras), next(5)});
      } else if (step < 6 && !structure.empty()) {
        structure.pop_back();
      } else if (step < 9) {
        const std::uint64_t q = next(paras + 8);
        texts.push_back((next(2) ? "ins\t" : "del\t") + std::to_string(q) + "\t" + std::to_string(next(5)) + "\t" +
                        (next(2) ? "xy" : "1") + "\n");
      } else {
        texts.clear();
      }
      std::string now;
      for (const S& s : structure) now += line(s);
      for (const std::string& t : texts) now += t;
      std::vector<Block> whole = base;
      apply_ops_tsv(whole, now);
      if (take_list_up(base, body, keep, was, now, whole) == ListTaken::FromKept) ++taken_up;
      if (::testing::Test::HasFailure()) return;
      was = now;
    }
    EXPECT_GT(taken_up, 50);
  }
}

}  // namespace edit_replay_chunks_test
