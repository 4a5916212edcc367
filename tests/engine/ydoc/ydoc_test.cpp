// dadedi_zod::ydoc against yjs: the scenarios of scenarios.json run here and, through node, on the
// pinned yjs (yjs_expect.mjs); every update, state, state vector, diff and merge must be the same
// bytes, and the texts the same runs. Plus the value encoding and the JSON text of format values.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "../../support/command.hpp"
#include "ydoc/any.hpp"
#include "ydoc/lib0.hpp"
#include "ydoc/ydoc.hpp"
#include "zaza/base/ascii.hpp"

namespace {

using namespace dadedi_zod::ydoc;

// Two lowercase digits a byte, high half first, so 0x7d gives "7d". Bytes are kept as text here so
// that a mismatch prints readably and a recorded update can go back through unhex.
std::string hex(const Bytes& b) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (auto x : b) {
    s += d[x >> 4];
    s += d[x & 15];
  }
  return s;
}

// Expects what hex writes: digit pairs only. The bound i + 1 < size leaves out a last digit
// without a partner.
Bytes unhex(const std::string& s) {
  Bytes b;
  for (std::size_t i = 0; i + 1 < s.size(); i += 2) {
    b.push_back(static_cast<std::uint8_t>(zaza::base::hex_digit(s[i]) * 16 + zaza::base::hex_digit(s[i + 1])));
  }
  return b;
}

// A file that cannot be opened gives an empty string, which parse_json refuses, so the caller's
// ASSERT reports it.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// These three dereference without a check, so the value must already be of the kind asked for; at
// returns a reference into a, which has to outlive it.
const Any& at(const Any& a, std::size_t i) { return (*a.arr())[i]; }
std::string str(const Any& a) { return utf16_to_utf8(*a.str()); }
double num(const Any& a) { return *a.num(); }

// The runs of a text as JSON.stringify(ytext.toDelta()) writes them.
std::string delta_json(const Type* t) {
  std::string out = "[";
  bool first = true;
  for (const auto& run : text_delta(t)) {
    if (!first) out += ',';
    first = false;
    AnyObject o;
    // "insert" is set before "attributes" because the texts are compared as strings, where the
    // order of keys counts. An embedded value goes in as it is, and a run without attributes gets
    // no "attributes" key at all.
    o.set(u"insert", std::holds_alternative<std::u16string>(run.insert) ? Any::string(std::get<std::u16string>(run.insert))
                                                                       : std::get<Any>(run.insert));
    if (!run.attributes.entries.empty()) o.set(u"attributes", Any::object(run.attributes));
    out += to_json(Any::object(std::move(o)));
  }
  return out + "]";
}

// steps holds the hex strings emitted by each step, in step order; texts and states are indexed by
// document, and texts then by the scenario's list of text names.
struct Outcome {
  std::vector<std::vector<std::string>> steps;
  std::vector<std::vector<std::string>> texts;
  std::vector<std::string> states;
};

// The scenario on ydoc, step by step as yjs_expect.mjs does it.
Outcome run(const Any& scenario) {
  const AnyObject& s = *scenario.obj();
  std::vector<std::unique_ptr<Doc>> docs;
  // Declared after docs, so the undo managers are destroyed before the documents they were built
  // on.
  std::vector<std::unique_ptr<UndoManager>> undo;
  for (const Any& c : *s.find(u"clients")->arr()) {
    docs.push_back(std::make_unique<Doc>(static_cast<Client>(num(c))));
    // An empty slot keeps undo[i] in line with docs[i] until an undo.track step fills it.
    undo.emplace_back();
  }
  Outcome out;
  std::vector<std::string> emitted;
  // All documents write into the one list, so a step's entry holds its updates in the order they
  // were emitted, whichever document they came from.
  for (auto& d : docs) d->on_update = [&](const Bytes& u, const Transaction&) { emitted.push_back(hex(u)); };
  std::vector<std::string> recorded;
  // Time is simulated: it moves only by "time" steps, so what undo groups together does not depend
  // on how fast the test runs.
  std::uint64_t clock = 1000;
  // Anything but an object, such as null, becomes nullopt and reaches text_insert as a null
  // pointer, which stays distinct from an empty set of attributes.
  auto attrs_of = [](const Any& a) -> std::optional<AnyObject> {
    if (const AnyObject* o = a.obj()) return *o;
    return std::nullopt;
  };
  for (const Any& step : *s.find(u"steps")->arr()) {
    emitted.clear();
    const AnyArray& a = *step.arr();
    std::string op = str(a[0]);
    // The second element is read for all steps, so even a "time" step must name an existing
    // document.
    std::size_t i = static_cast<std::size_t>(num(a[1]));
    Doc& d = *docs[i];
    // Set before the operation runs: a "time" step is therefore seen from the document's next step
    // on, and a manager made by undo.track first gets the simulated time at the step after it.
    if (undo[i]) undo[i]->now = clock;
    // Arguments start after the operation and the document index, so arg(0) is a[2]. There is no
    // bounds check; optional arguments need a size test first.
    auto arg = [&](std::size_t k) -> const Any& { return a[k + 2]; };
    // A missing or non-string origin falls back to "local", the one origin the undo managers below
    // are told to track.
    auto origin = [&](std::size_t k) { return a.size() > k + 2 && arg(k).str() ? str(arg(k)) : std::string("local"); };
    auto values = [&](const Any& list) {
      std::vector<Value> v;
      for (const Any& x : *list.arr()) v.emplace_back(x);
      return v;
    };
    if (op == "text.insert") {
      // More than five elements means that a[5], which is arg(3), is there.
      auto attrs = a.size() > 5 ? attrs_of(arg(3)) : std::nullopt;
      d.transact([&](Transaction& tr) {
        text_insert(tr, d.get_text(str(arg(0))), static_cast<Clock>(num(arg(1))), *arg(2).str(), attrs ? &*attrs : nullptr);
      }, origin(4));
    } else if (op == "text.delete") {
      d.transact([&](Transaction& tr) { text_delete(tr, d.get_text(str(arg(0))), static_cast<Clock>(num(arg(1))), static_cast<Clock>(num(arg(2)))); }, origin(3));
    } else if (op == "text.format") {
      d.transact([&](Transaction& tr) {
        text_format(tr, d.get_text(str(arg(0))), static_cast<Clock>(num(arg(1))), static_cast<Clock>(num(arg(2))), *arg(3).obj());
      }, origin(4));
    } else if (op == "map.set") {
      d.transact([&](Transaction& tr) { map_set(tr, d.get_map(str(arg(0))), *arg(1).str(), arg(2)); }, "local");
    } else if (op == "map.delete") {
      d.transact([&](Transaction& tr) { map_delete(tr, d.get_map(str(arg(0))), *arg(1).str()); }, "local");
    } else if (op == "array.insert") {
      d.transact([&](Transaction& tr) { list_insert(tr, d.get_array(str(arg(0))), static_cast<Clock>(num(arg(1))), values(arg(2))); }, "local");
    } else if (op == "array.push") {
      d.transact([&](Transaction& tr) { list_push(tr, d.get_array(str(arg(0))), values(arg(1))); }, "local");
    } else if (op == "array.delete") {
      d.transact([&](Transaction& tr) { list_delete(tr, d.get_array(str(arg(0))), static_cast<Clock>(num(arg(1))), static_cast<Clock>(num(arg(2)))); }, "local");
    } else if (op == "array.insertParagraph") {
      d.transact([&](Transaction& tr) {
        // A paragraph is a map with an id and a nested text under "t"; nested.insert relies on
        // that key to find the text again.
        auto p = prelim_map({{u"id", Any::string(*arg(2).str())}, {u"t", prelim_text(*arg(3).str())}});
        list_insert(tr, d.get_array(str(arg(0))), static_cast<Clock>(num(arg(1))), {p});
      }, "local");
    } else if (op == "nested.insert") {
      d.transact([&](Transaction& tr) {
        // std::get throws if the entry is a plain value, so the index must point at a nested type
        // such as array.insertParagraph makes.
        Type* m = std::get<Type*>(list_get(d.get_array(str(arg(0))), static_cast<Clock>(num(arg(1)))));
        Type* t = std::get<Type*>(map_get(m, u"t"));
        text_insert(tr, t, static_cast<Clock>(num(arg(2))), *arg(3).str());
      }, "local");
    } else if (op == "undo.track") {
      std::vector<Type*> scope;
      for (std::size_t k = 2; k < a.size(); ++k) {
        std::string n = str(a[k]);
        // "text:body" selects the text "body" (five characters cut off); a name without the prefix
        // selects an array.
        scope.push_back(n.rfind("text:", 0) == 0 ? d.get_text(n.substr(5)) : d.get_array(n));
      }
      undo[i] = std::make_unique<UndoManager>(d, scope, std::vector<std::string>{"local"}, 500);
    } else if (op == "undo") {
      // Needs an earlier undo.track for the same document, since the slot is a null pointer until
      // then; redo likewise.
      undo[i]->undo();
    } else if (op == "redo") {
      undo[i]->redo();
    } else if (op == "time") {
      clock += static_cast<std::uint64_t>(num(arg(0)));
    } else if (op == "apply") {
      EXPECT_TRUE(apply_update(d, unhex(recorded[static_cast<std::size_t>(num(arg(0)))]), "remote").ok());
    } else if (op == "sync") {
      Doc& from = *docs[static_cast<std::size_t>(num(arg(0)))];
      // One direction only: the other document encodes what this one's state vector lacks, and
      // this one applies it.
      EXPECT_TRUE(apply_update(d, encode_state_as_update(from, encode_state_vector(d)), "remote").ok());
    } else if (op == "record") {
      // Takes all updates of an earlier step, counted from 0 over the whole scenario. They are
      // appended one by one, so recording a step with two updates and then a step with one gives
      // the indices 0, 1 and 2 that apply and merge use.
      for (const auto& u : out.steps[static_cast<std::size_t>(num(arg(0)))]) recorded.push_back(u);
    } else if (op == "state") {
      // Results that are asked for go into the same list as emitted updates, so the comparison
      // with yjs treats them alike and a later record step can pick them up.
      emitted.push_back(hex(encode_state_as_update(d)));
    } else if (op == "sv") {
      emitted.push_back(hex(encode_state_vector(d)));
    } else if (op == "diff") {
      emitted.push_back(hex(encode_state_as_update(d, encode_state_vector(*docs[static_cast<std::size_t>(num(arg(0)))]))));
    } else if (op == "merge") {
      std::vector<Bytes> parts;
      for (const Any& k : *arg(0).arr()) parts.push_back(unhex(recorded[static_cast<std::size_t>(num(k))]));
      // The spans only view the bytes in parts, which must be filled before this line and stay
      // alive until the merge is done.
      std::vector<std::span<const std::uint8_t>> spans(parts.begin(), parts.end());
      auto m = merge_updates(spans);
      EXPECT_TRUE(m.ok());
      emitted.push_back(m.ok() ? hex(*m) : std::string("error"));
    } else {
      ADD_FAILURE() << "unknown step " << op;
    }
    // Pushed even when empty or after an unknown operation: record steps and the comparison both
    // find a step by its position.
    out.steps.push_back(emitted);
  }
  for (auto& d : docs) {
    std::vector<std::string> texts;
    for (const Any& n : *s.find(u"texts")->arr()) texts.push_back(delta_json(d->get_text(str(n))));
    out.texts.push_back(texts);
    out.states.push_back(hex(encode_state_as_update(*d)));
  }
  return out;
}

TEST(Ydoc, ScenariosWriteTheBytesYjsWrites) {
  const std::string dir = std::string(ZAZA_SOURCE_DIR) + "/tests/engine/ydoc/";
  auto scenarios = parse_json(read_file(dir + "scenarios.json"));
  ASSERT_TRUE(scenarios && scenarios->arr());
  std::string yjs_text = zaza_test::run("/usr/bin/node --no-experimental-fetch " + dir + "yjs_expect.mjs " + dir + "scenarios.json");
  auto yjs = parse_json(yjs_text);
  ASSERT_TRUE(yjs && yjs->arr()) << "yjs_expect.mjs gave no JSON (is dadedi-zod/web/node_modules set up?): "
                                 << yjs_text.substr(0, 300);
  ASSERT_EQ(yjs->arr()->size(), scenarios->arr()->size());
  for (std::size_t k = 0; k < scenarios->arr()->size(); ++k) {
    const Any& sc = at(*scenarios, k);
    std::string name = str(*sc.obj()->find(u"name"));
    Outcome got = run(sc);
    const AnyObject& want = *at(*yjs, k).obj();
    const AnyArray& steps = *want.find(u"steps")->arr();
    // Stops here on a difference, because the loop below indexes got.steps by yjs's count.
    ASSERT_EQ(got.steps.size(), steps.size()) << name;
    for (std::size_t s = 0; s < steps.size(); ++s) {
      std::vector<std::string> expected;
      for (const Any& u : *steps[s].arr()) expected.push_back(str(u));
      EXPECT_EQ(got.steps[s], expected) << name << ", step " << s;
    }
    const AnyArray& docs = *want.find(u"docs")->arr();
    for (std::size_t d = 0; d < docs.size(); ++d) {
      const AnyObject& w = *docs[d].obj();
      std::vector<std::string> texts;
      // Each expected text is itself a string of JSON, compared character by character with
      // delta_json, so key order and number format must agree too.
      for (const Any& t : *w.find(u"texts")->arr()) texts.push_back(str(t));
      EXPECT_EQ(got.texts[d], texts) << name << ", document " << d;
      EXPECT_EQ(got.states[d], str(*w.find(u"state"))) << name << ", state of document " << d;
    }
  }
}

// The tagged value encoding: which numbers are integers, 32- or 64-bit floats, -0 apart.
TEST(Ydoc, ValueEncodingPicksTheFormOfTheScriptLibrary) {
  struct Case {
    Any value;
    std::string bytes;
  };
  // The neighbours mark the limits: 63 takes one byte after the tag and 64 takes two; 2147483647
  // is still an integer, while one more becomes a 32-bit float. 0.5 is exact in 32 bits, 0.1 is
  // not and takes 64. A string's length counts UTF-8 bytes, so the four letters of "Việt" give 06.
  const Case cases[] = {
      {Any::number(0), "7d00"},
      {Any::number(-0.0), "7d40"},
      {Any::number(63), "7d3f"},
      {Any::number(64), "7d8001"},
      {Any::number(-1), "7d41"},
      {Any::number(2147483647), "7dbfffffff0f"},
      {Any::number(2147483648.0), "7c4f000000"},
      {Any::number(0.5), "7c3f000000"},
      {Any::number(0.1), "7b3fb999999999999a"},
      {Any::string(u"Việt"), "77065669e1bb8774"},
      {Any::string(u"\xD800"), "7703efbfbd"},  // a lone surrogate travels as U+FFFD
      {Any::null(), "7e"},
      {Any{}, "7f"},
      {Any::boolean(true), "78"},
      {Any::array({Any::number(1), Any::string(u"a")}), "7502" "7d01" "770161"},
  };
  for (const auto& c : cases) {
    Encoder e;
    e.any(c.value);
    EXPECT_EQ(hex(e.buf()), c.bytes) << to_json(c.value);
    Decoder d(e.buf());
    const std::u16string* s = c.value.str();
    // A lone surrogate cannot come back as it went in, so the replacement character is expected
    // instead. The way back is compared as JSON text, which writes -0 as 0; only the byte
    // comparison above tells the two apart.
    bool lone = s && s->size() == 1 && (*s)[0] >= 0xD800 && (*s)[0] <= 0xDFFF;
    EXPECT_EQ(to_json(d.any()), lone ? std::string("\"\uFFFD\"") : to_json(c.value));
  }
}

// Format values travel as JSON.stringify's text, so that text must be the script's own.
TEST(Ydoc, JsonTextIsJsonStringifys) {
  // The number cases sit around the switch to exponents: 100000000000000000000 is written out,
  // 1e21 is not. 1e400 overflows to infinity, which JSON can only write as null.
  const std::pair<std::string, std::string> cases[] = {
      {R"({"b":1,"a":[true,null,"x"]})", R"({"b":1,"a":[true,null,"x"]})"},
      {R"({"b":1,"2":0,"1":0})", R"({"1":0,"2":0,"b":1})"},  // index keys first, ascending
      // A repeated key keeps its first place and its last value; "01" and 2^32 - 1 are no indices.
      {R"({"b":1,"2":2,"a":3,"1":4,"b":5,"01":6,"4294967295":7,"4294967294":8,"2":9})",
       R"({"1":4,"2":9,"4294967294":8,"b":5,"a":3,"01":6,"4294967295":7})"},
      {R"("\u0008\f\n\r\t\u0001\"\\/é\ud83d\ude00")", "\"\\b\\f\\n\\r\\t\\u0001\\\"\\\\/é😀\""},
      {R"("\ud800x")", R"("\ud800x")"},
      {"1e21", "1e+21"},
      {"100000000000000000000", "100000000000000000000"},
      {"0.000001", "0.000001"},
      {"1.5e-7", "1.5e-7"},
      {"-0", "0"},
      {"123456789012345680000", "123456789012345680000"},
      {"0.1", "0.1"},
      {"1e400", "null"},
  };
  for (const auto& [in, want] : cases) {
    auto v = parse_json(in);
    ASSERT_TRUE(v) << in;
    EXPECT_EQ(to_json(*v), want) << in;
  }
  for (std::string bad : {"", "{", "[1,]", "01", "1.", ".5", "+1", "{'a':1}", "\"\x01\"", "[1] x", "nul"}) {
    EXPECT_FALSE(parse_json(bad)) << bad;
  }
  // The brackets balance, so it is the depth alone that gets this refused.
  EXPECT_FALSE(parse_json(std::string(100, '[') + std::string(100, ']')));
}

// Readers build an object from all its properties at once; the result must be the object that
// setting them one by one gives, whatever the mix of repeated, index and other keys.
TEST(Ydoc, ObjectsBuiltAtOnceEqualObjectsBuiltBySetting) {
  // "7" and "10" tell numeric order from text order, and "4294967294" is the largest index. "01",
  // "4294967295", "-1" and the empty key look close to indices but must keep their insertion
  // order.
  const std::u16string pool[] = {u"0", u"1", u"7", u"10", u"01", u"a", u"b", u"bold", u"", u"4294967294", u"4294967295", u"-1"};
  // A fixed nonzero seed repeats the same rounds on each run; from zero this generator would give
  // nothing but zeros.
  std::uint32_t x = 12345;
  auto next = [&] {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
  };
  for (int round = 0; round < 500; ++round) {
    std::vector<std::pair<std::u16string, Any>> properties;
    AnyObject by_set;
    // From 0 to 19 properties out of twelve keys: the empty object comes up, and thirteen or more
    // must repeat a key.
    const int n = static_cast<int>(next() % 20);
    for (int i = 0; i < n; ++i) {
      const std::u16string& key = pool[next() % std::size(pool)];
      // The value is the position in the list, so the result shows which of several equal keys
      // won.
      properties.emplace_back(key, Any::number(i));
      by_set.set(key, Any::number(i));
    }
    const AnyObject at_once = AnyObject::from_properties(properties);
    // The JSON text shows keys, values and their order at once.
    ASSERT_EQ(to_json(Any::object(at_once)), to_json(Any::object(by_set))) << "round " << round;
  }
}

}  // namespace
