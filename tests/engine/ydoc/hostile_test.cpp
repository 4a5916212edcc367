// Hostile updates: cut, corrupted and forged bytes are refused with an error or applied as far as
// they make sense, never a crash, an unbounded allocation or a damaged document; the model's JSON
// inputs likewise. Runs under AddressSanitizer and UndefinedBehaviorSanitizer in CI.
#include <gtest/gtest.h>

#include <string>

#include "ydoc/lib0.hpp"
#include "ydoc/wasmdoc.hpp"
#include "ydoc/ydoc.hpp"

namespace {

using namespace dadedi_zod;
using ydoc::Bytes;

// A document with some history: paragraphs, formats, deletions, a second client's edits.
struct Sample {
  wasmdoc::Model a{1234};
  wasmdoc::Model b{5678};
  std::vector<Bytes> updates;

  Sample() {
    auto keep = [&](Bytes u) {
      if (!u.empty()) updates.push_back(std::move(u));
    };
    keep(a.seed({u"Tiếng Việt có dấu", u"Đoạn 😀", u""}));
    keep(a.insert(0, 3, u"xyz"));
    keep(a.format(0, 0, 6, R"({"bold":true,"font":"Arial"})"));
    keep(a.split(1, 2));
    keep(a.remove(0, 1, 4));
    keep(a.table_op_json(R"({"op":"[\"insrow\",0,1,\"1:1\"]","splices":[[1,1,0]]})"));
    for (const auto& u : updates) (void)b.apply(u, "remote");
    keep(b.insert(2, 0, u"peer"));
    keep(b.join(0));
    keep(a.encode_state());
  }
};

// The document still works: it encodes, and a valid update still applies.
void still_works(wasmdoc::Model& m) {
  Bytes state = m.encode_state();
  wasmdoc::Model fresh(999);
  ASSERT_TRUE(fresh.apply(state, "remote").ok());
  EXPECT_EQ(fresh.snapshot(), m.snapshot());
  (void)m.insert(0, 0, u"ok");
  (void)m.undo();
}

TEST(YdocHostile, CutUpdatesAreRefusedWhole) {
  Sample s;
  for (const auto& u : s.updates) {
    for (std::size_t n = 0; n < u.size(); ++n) {
      wasmdoc::Model m(42);
      auto before = m.snapshot();
      auto r = m.apply(std::span(u.data(), n), "remote");
      // Every prefix either fails to decode or is a smaller update that decodes (an empty
      // struct list, a delete set cut at a client boundary).
      if (!r) {
        EXPECT_EQ(m.snapshot(), before);
      }
      still_works(m);
    }
  }
}

TEST(YdocHostile, CorruptedBytesNeverBreakTheDocument) {
  Sample s;
  std::uint32_t x = 0x9e3779b9;
  auto next = [&] {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
  };
  int refused = 0, applied = 0;
  for (int round = 0; round < 3000; ++round) {
    Bytes u = s.updates[next() % s.updates.size()];
    int flips = 1 + static_cast<int>(next() % 4);
    for (int f = 0; f < flips; ++f) {
      std::size_t at = next() % u.size();
      switch (next() % 3) {
        case 0: u[at] = static_cast<std::uint8_t>(next()); break;
        case 1: u[at] ^= static_cast<std::uint8_t>(1u << (next() % 8)); break;
        default: u.insert(u.begin() + static_cast<std::ptrdiff_t>(at), static_cast<std::uint8_t>(next()));
      }
    }
    wasmdoc::Model m(42);
    (void)m.apply(s.updates[0], "remote");
    auto r = m.apply(u, "remote");
    (r ? applied : refused)++;
    if (round % 50 == 0) still_works(m);
    (void)m.encode_state();
    (void)m.snapshot_json();
    for (std::int64_t p = 0; p < static_cast<std::int64_t>(m.length()); ++p) (void)m.deltas_json(p);
  }
  EXPECT_GT(refused, 100);
  EXPECT_GT(applied, 100);
}

Bytes bytes(std::initializer_list<int> v) {
  Bytes b;
  for (int x : v) b.push_back(static_cast<std::uint8_t>(x));
  return b;
}

// Forged updates, each with what it claims.
TEST(YdocHostile, ForgedCountsLengthsAndReferences) {
  const std::pair<const char*, Bytes> cases[] = {
      // 2^53 - 1 clients, then nothing.
      {"huge client count", bytes({0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x0f})},
      {"varint past 2^53", bytes({0x01, 0x01, 0x01, 0x00, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f})},
      // One client, one struct: a string whose length says 2^40 bytes.
      {"string longer than the update", bytes({1, 1, 7, 0, 4, 1, 1, 't', 0x80, 0x80, 0x80, 0x80, 0x80, 0x20})},
      // Any content claiming 2^32 values.
      {"any count beyond the bytes", bytes({1, 1, 7, 0, 8, 1, 1, 'a', 0x80, 0x80, 0x80, 0x80, 0x10, 0x7d, 1})},
      // Values nested deeper than allowed.
      {"deeply nested value", [] {
         Bytes b = bytes({1, 1, 7, 0, 8, 1, 1, 'a', 1});
         for (int i = 0; i < 200; ++i) b.insert(b.end(), {0x75, 1});
         b.insert(b.end(), {0x7e, 0});
         return b;
       }()},
      // A format whose value is JSON nested 500 deep.
      {"deeply nested JSON", [] {
         std::string j = std::string(500, '[') + std::string(500, ']');
         Bytes b = bytes({1, 1, 7, 0, 6, 1, 1, 't', 1, 'k'});
         b.push_back(static_cast<std::uint8_t>(0x80 | (j.size() & 0x7f)));
         b.push_back(static_cast<std::uint8_t>(j.size() >> 7));
         b.insert(b.end(), j.begin(), j.end());
         b.push_back(0);
         return b;
       }()},
      {"unknown type", bytes({1, 1, 7, 0, 7, 1, 1, 't', 9, 0})},
      {"unknown content kinds", bytes({2, 1, 7, 0, 11, 1, 1, 't', 1, 9, 0, 31, 1, 1, 't', 0})},
      {"empty string item", bytes({1, 1, 7, 0, 4, 1, 1, 't', 0, 0})},
      {"empty gap", bytes({1, 1, 7, 0, 0, 0, 0})},
      // An item whose origin is a later clock of its own client.
      {"origin in its own future", bytes({1, 1, 7, 0, 0x84, 7, 5, 1, 'x', 0})},
      {"parent in its own future", bytes({1, 1, 7, 0, 4, 0, 7, 3, 1, 'x', 0})},
      // Clocks that would pass 2^53.
      {"clock overflow", bytes({1, 2, 7, 0xfe, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x0f, 0, 5, 0, 5, 0})},
      {"delete range overflow", bytes({0, 1, 7, 1, 0xfe, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x0f, 10})},
      {"delete set count beyond the bytes", bytes({0, 0xff, 0xff, 0xff, 0x7f, 7, 1, 0, 1})},
  };
  for (const auto& [what, u] : cases) {
    Sample s;
    auto before = s.a.snapshot();
    auto r = s.a.apply(u, "remote");
    EXPECT_FALSE(r.ok()) << what;
    EXPECT_EQ(s.a.snapshot(), before) << what;
    still_works(s.a);
  }
}

// Well-formed but strange: items in unknown roots, waiting for clients that never come,
// references to gaps, deletions of clocks nobody wrote. Applied as far as they go.
TEST(YdocHostile, StrangeButWellFormedUpdatesApply) {
  const Bytes cases[] = {
      bytes({1, 1, 7, 0, 4, 1, 5, 'o', 't', 'h', 'e', 'r', 3, 'a', 'b', 'c', 0}),  // a root nobody reads
      bytes({1, 1, 7, 0, 0x84, 99, 3, 3, 'a', 'b', 'c', 0}),                        // origin by a client never seen
      bytes({1, 1, 7, 4, 4, 1, 1, 't', 1, 'z', 0}),                                 // clocks 0..3 missing
      bytes({0, 1, 50, 1, 0, 100}),                                                 // deletes of an unknown client
      bytes({2, 1, 9, 0, 0, 5, 1, 8, 0, 0x84, 9, 2, 1, 'q', 0}),                    // a gap, then an item after it
  };
  for (const auto& u : cases) {
    Sample s;
    ASSERT_TRUE(s.a.apply(u, "remote").ok());
    still_works(s.a);
    // Pending parts stay in the state and travel on.
    wasmdoc::Model c(77);
    ASSERT_TRUE(c.apply(s.a.encode_state(), "remote").ok());
    EXPECT_EQ(c.snapshot(), s.a.snapshot());
  }
}

// Many deletions inside one long text: each one splits the item that holds the rest of the text,
// and what is left of the text must not keep the buffers it was cut from (40000 deletions of every
// other letter once held gigabytes of spare capacity).
TEST(YdocHostile, SplitTextsKeepNoSpareBuffers) {
  constexpr std::uint64_t kDeletions = 40000;
  ydoc::Encoder e;
  e.var_uint(1);  // one client, one struct: a text of 2 * kDeletions letters in root "t"
  e.var_uint(1);
  e.var_uint(7);
  e.var_uint(0);
  e.u8(4);
  e.var_uint(1);
  e.var_string("t");
  e.var_string(std::string(2 * kDeletions, 'x'));
  e.var_uint(1);  // its delete set: every other letter
  e.var_uint(7);
  e.var_uint(kDeletions);
  for (std::uint64_t i = 0; i < kDeletions; ++i) {
    e.var_uint(2 * i);
    e.var_uint(1);
  }
  ydoc::Doc doc(1);
  ASSERT_TRUE(ydoc::apply_update(doc, e.buf()).ok());
  EXPECT_EQ(ydoc::text_string(doc.get_text("t")), std::u16string(kDeletions, u'x'));
  std::uint64_t letters = 0, capacity = 0, items = 0;
  for (const auto& [client, structs] : doc.store.clients) {
    for (const ydoc::Item* it : structs) {
      if (!it->is_item() || it->content.ref != ydoc::ContentRef::string) continue;
      letters += it->content.str.size();
      capacity += it->content.str.capacity();
      ++items;
    }
  }
  EXPECT_EQ(letters, kDeletions);
  EXPECT_LE(capacity, 2 * letters + 16 * items);
}

// Counts that are large but honest (each counted thing takes its bytes) are read in one pass. Work
// in the square of the count would keep these sizes busy for most of an hour.
TEST(YdocHostile, ObjectsOfManyPropertiesAreReadInOnePass) {
  constexpr int kProperties = 600000;
  ydoc::Encoder e;
  e.var_uint(1);  // one client, one struct: any content in root "t" holding one object
  e.var_uint(1);
  e.var_uint(7);
  e.var_uint(0);
  e.u8(8);
  e.var_uint(1);
  e.var_string("t");
  e.var_uint(1);
  e.u8(118);  // an object whose keys are array indices written from the highest down
  e.var_uint(kProperties);
  for (int i = kProperties - 1; i >= 0; --i) {
    e.var_string(std::to_string(i));
    e.u8(126);  // null
  }
  e.var_uint(0);
  ydoc::Doc doc(1);
  ASSERT_TRUE(ydoc::apply_update(doc, e.buf()).ok());
  auto values = ydoc::list_values(doc.get_array("t"));
  ASSERT_EQ(values.size(), 1u);
  const ydoc::AnyObject* o = std::get<ydoc::Any>(values[0]).obj();
  ASSERT_TRUE(o);
  ASSERT_EQ(o->entries.size(), static_cast<std::size_t>(kProperties));
  EXPECT_EQ(o->entries.front().first, u"0");
  EXPECT_EQ(o->entries.back().first, ydoc::key16(std::to_string(kProperties - 1)));
}

TEST(YdocHostile, ManyClientsThatWaitAreReadInOnePass) {
  constexpr int kClients = 300000;
  ydoc::Encoder w;
  w.var_uint(kClients);
  for (int c = 0; c < kClients; ++c) {
    w.var_uint(1);           // one struct
    w.var_uint(1000 + c);    // of its own client
    w.var_uint(5);           // at clock 5: clocks 0 to 4 never came
    w.u8(4);
    w.var_uint(1);
    w.var_string("t");
    w.var_string("x");
  }
  w.var_uint(0);
  wasmdoc::Model m(42);
  ASSERT_TRUE(m.apply(w.buf(), "remote").ok());
  // Nothing applies, and all of it waits in the state that travels on.
  EXPECT_EQ(m.length(), 0u);
  const Bytes state = m.encode_state();
  EXPECT_GT(state.size(), static_cast<std::size_t>(kClients) * 8);
  wasmdoc::Model fresh(43);
  EXPECT_TRUE(fresh.apply(state, "remote").ok());
}

TEST(YdocHostile, ModelInputsOfBadJson) {
  Sample s;
  auto before = s.a.snapshot();
  for (std::string j : {std::string(""), std::string("{"), std::string(10000, '['), std::string("[1,2"),
                        std::string(R"({"op":5})"), std::string(R"({"op":"x","splices":[[0,100000000,0]]})"),
                        std::string(R"({"op":"x","splices":[[-5,1,2000000000]]})")}) {
    (void)s.a.table_op_json(j);
    (void)s.a.format(0, 0, 3, j);
  }
  // Counts are capped: a splice of a hundred million paragraphs inserts at most the cap.
  EXPECT_LE(s.a.length(), wasmdoc::kMaxTableOpParagraphs + before.size() + 2);
  still_works(s.a);
  for (auto sv : {bytes({5}), bytes({1, 0xff}), bytes({0xff, 0xff, 0xff, 0x7f})}) {
    (void)s.a.encode_diff(sv);
    EXPECT_FALSE(ydoc::decode_state_vector(sv).ok());
  }
  EXPECT_FALSE(ydoc::merge_updates({bytes({1}), bytes({0, 0})}).ok());
  EXPECT_FALSE(ydoc::diff_update(bytes({1, 1}), bytes({0})).ok());
}

}  // namespace
