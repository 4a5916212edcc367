// The engine module's collaborative document (see wasmdoc.hpp). Each operation makes the same
// calls on the CRDT that the script-library model makes on its yjs document, in the same order,
// so both write the same update bytes: ranges are clamped first and an empty range or text makes
// no call at all.
#include "ydoc/wasmdoc.hpp"

#include <algorithm>

namespace dadedi_zod::wasmdoc {

using ydoc::Any;
using ydoc::AnyObject;
using ydoc::Transaction;
using ydoc::Type;
using zaza::base::Result;

namespace {

const std::u16string kId = u"id";
const std::u16string kText = u"t";

// Digits are taken from the least significant end and put in front, so 24301 gives 1, then r (27),
// then i (18), and reads "ir1". The do loop runs once even for zero, which gives "0" and not an
// empty string.
std::string base36(std::uint64_t v) {
  std::string s;
  do {
    s.insert(s.begin(), "0123456789abcdefghijklmnopqrstuvwxyz"[v % 36]);
    v /= 36;
  } while (v > 0);
  return s;
}

std::int64_t clamp(std::int64_t v, std::int64_t lo, std::int64_t hi) { return std::max(lo, std::min(v, hi)); }

// Null when the variant is empty or holds a plain value, so callers can test for "no such type"
// with one check.
Type* as_type(const std::variant<std::monostate, Any, Type*>& v) {
  auto t = std::get_if<Type*>(&v);
  return t ? *t : nullptr;
}

void append_str(std::string& out, std::u16string_view s) { ydoc::append_json(out, Any::string(std::u16string(s))); }

bool high(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool low(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// A position between the two halves of a surrogate pair moves to the pair's start (or, for the
// end of a range, past the pair): the CRDT would split the pair there and, as the script library
// does, turn both halves into U+FFFD on this replica alone.
std::int64_t snap(const Type* t, std::int64_t i, bool up) {
  // At either end of the text there is no pair to be inside. Otherwise, in the units a, D83D,
  // DE00, b, position 2 lies inside the pair and becomes 1 going down or 3 going up.
  if (i <= 0 || static_cast<std::uint64_t>(i) >= t->length) return i;
  auto [before, at] = ydoc::text_units_around(t, static_cast<ydoc::Clock>(i));
  return high(before) && low(at) ? (up ? i + 1 : i - 1) : i;
}
// The range [at, at + n) of a paragraph clamped to it, its ends moved off surrogate pairs.
struct Span {
  std::int64_t at;
  std::int64_t n;
};
// The end is worked out from the start as asked for, before that start is moved, so moving it back
// widens the range and does not shift it. With the units a, D83D, DE00, b, a start of 2 and a
// count of 1 give an end of 3 and a start of 1: the whole pair. Count is limited to what is left
// after the start, so a huge count cannot overflow the sum.
Span clamp_span(const Type* t, std::int64_t ch, std::int64_t count) {
  std::int64_t len = static_cast<std::int64_t>(t->length);
  std::int64_t at = clamp(ch, 0, len);
  std::int64_t end = snap(t, at + clamp(count, 0, len - at), true);
  at = snap(t, at, false);
  return {at, end - at};
}

// The same rule for a text already copied out of the document, where the neighbours can be read
// directly.
std::size_t snap(std::u16string_view s, std::size_t i, bool up) {
  if (i == 0 || i >= s.size()) return i;
  return high(s[i - 1]) && low(s[i]) ? (up ? i + 1 : i - 1) : i;
}

}  // namespace

Model::Model(ydoc::Client client) : doc_(std::make_unique<ydoc::Doc>(client)) {
  // The document owns its types for its whole life, so these raw pointers stay valid as long as
  // doc_ does.
  nodes_ = doc_->get_array("nodes");
  tblops_ = doc_->get_array("tblops");
  // Only transactions with the origin "local-edit" become undo steps; the "seed" and "renumber"
  // origins used below do not. Tracked edits less than 500 ms apart, by the time given to set_now,
  // join into one step.
  undo_ = std::make_unique<ydoc::UndoManager>(*doc_, std::vector<Type*>{nodes_, tblops_},
                                              std::vector<std::string>{"local-edit"}, 500);
  // A peer that uses our client id makes us draw another; the module has no random source, so
  // the next id comes from the clock and the old id.
  doc_->new_client_id = [this] {
    // The id is cut to 32 bits, and zero is replaced by 1. The callbacks keep a pointer to this
    // model, which holds because the class cannot be copied or moved.
    std::uint64_t x = (doc_->client_id * 0x9E3779B97F4A7C15ull) ^ (undo_->now + 0x632BE59BD9B4E019ull);
    x ^= x >> 29;
    std::uint32_t id = static_cast<std::uint32_t>(x);
    return id == 0 ? 1u : id;
  };
  // Runs for every transaction that changed something, whatever caused it. The kept texts are
  // brought up to date first, then the update bytes are queued for whichever operation is in
  // progress.
  doc_->on_update = [this](const Bytes& u, const Transaction& tr) {
    refresh(tr);
    if (!collect_local_only_ || tr.local) collected_.push_back(u);
  };
}

Model::~Model() = default;

// Empties the queue and answers one update: nothing when no transaction changed anything, a single
// update as it is, several merged into one.
Bytes Model::take_collected() {
  Bytes out;
  if (collected_.size() == 1) {
    out = std::move(collected_[0]);
  } else if (collected_.size() > 1) {
    std::vector<std::span<const std::uint8_t>> spans(collected_.begin(), collected_.end());
    if (auto merged = ydoc::merge_updates(spans)) out = std::move(*merged);
  }
  collected_.clear();
  return out;
}

// The shared path of the editing operations. The update callback fires before the outermost
// transact returns, so the queue is filled by the time it is taken. Inside an already open
// transaction the update would come too late to be answered here, so edits must not be nested.
template <class F>
Bytes Model::edit(F&& f, std::string_view origin) {
  collected_.clear();
  doc_->transact([&](Transaction& tr) { f(tr); }, origin);
  return take_collected();
}

// The sign is checked before the cast, since a negative position would turn into a huge unsigned
// one.
Type* Model::map_at(std::int64_t p) {
  if (p < 0 || static_cast<std::uint64_t>(p) >= nodes_->length) return nullptr;
  Type* m = as_type(ydoc::list_get(nodes_, static_cast<ydoc::Clock>(p)));
  return m && (m->ref == ydoc::TypeRef::map) ? m : nullptr;
}

// Null for a position out of range, an entry that is not a map, or a map without a text under "t".
// The operations below rely on this and mostly answer empty bytes for it.
Type* Model::text_at(std::int64_t p) {
  Type* m = map_at(p);
  if (!m) return nullptr;
  Type* t = as_type(ydoc::map_get(m, kText));
  return t && t->is_text() ? t : nullptr;
}

// The client id sets replicas apart and the counter sets this model's own ids apart: client 36
// with counter 35 gives "10-z". The client id is read each time because the document may draw a
// new one.
std::u16string Model::fresh_id() {
  std::string id = base36(doc_->client_id) + "-" + base36(counter_++);
  return ydoc::key16(id);
}

// The id comes before the text on purpose: entries are kept in order, and that order shows in the
// update bytes.
std::shared_ptr<ydoc::Prelim> Model::new_node(std::u16string id, std::u16string text) {
  return ydoc::prelim_map({{kId, Any::string(std::move(id))}, {kText, ydoc::prelim_text(std::move(text))}});
}

Bytes Model::seed(const std::vector<std::u16string>& texts, const std::vector<SeedMark>& marks) {
  if (nodes_->length > 0) return {};
  // The seed is built in a scratch document and not in doc_, so its items carry the fixed seed
  // client and clocks that depend only on the input.
  ydoc::Doc seed(kSeedClient, std::string(kSeedGuid));
  Type* nodes = seed.get_array("nodes");
  std::vector<ydoc::Value> maps;
  maps.reserve(texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    // Seed ids come from the position alone (s0, s1, ...) and not from fresh_id, whose client id
    // would differ between replicas.
    maps.emplace_back(new_node(ydoc::key16("s" + std::to_string(i)), texts[i]));
  }
  seed.transact(
      [&](Transaction& tr) {
        ydoc::list_insert(tr, nodes, 0, maps);
        for (const SeedMark& m : marks) {
          // A mark that points at no paragraph is passed over; the others still apply.
          if (m.p < 0 || static_cast<std::uint64_t>(m.p) >= nodes->length) continue;
          Type* node = as_type(ydoc::list_get(nodes, static_cast<ydoc::Clock>(m.p)));
          Type* t = node && node->ref == ydoc::TypeRef::map ? as_type(ydoc::map_get(node, kText)) : nullptr;
          if (!t || !t->is_text()) continue;
          const Span sp = clamp_span(t, m.ch, m.count);
          if (sp.n > 0) {
            ydoc::text_format(tr, t, static_cast<ydoc::Clock>(sp.at), static_cast<ydoc::Clock>(sp.n), m.attrs);
          }
        }
      },
      "seed");
  Bytes update = ydoc::encode_state_as_update(seed);
  (void)ydoc::apply_update(*doc_, update, "seed");
  // Undo must not reach back past the base document, and the kept texts are dropped so that the
  // next snapshot reads the seeded ones.
  undo_->clear();
  texts_.reset();
  return update;
}

// No attributes are passed, so the new text takes on the formatting at its position.
Bytes Model::insert(std::int64_t p, std::int64_t ch, std::u16string_view text) {
  Type* t = text_at(p);
  if (!t || text.empty()) return {};
  return edit([&](Transaction& tr) {
    std::int64_t at = snap(t, clamp(ch, 0, static_cast<std::int64_t>(t->length)), false);
    ydoc::text_insert(tr, t, static_cast<ydoc::Clock>(at), text);
  });
}

Bytes Model::remove(std::int64_t p, std::int64_t ch, std::int64_t count) {
  Type* t = text_at(p);
  if (!t) return {};
  const Span sp = clamp_span(t, ch, count);
  const std::int64_t at = sp.at, n = sp.n;
  if (n == 0) return {};
  return edit([&](Transaction& tr) { ydoc::text_delete(tr, t, static_cast<ydoc::Clock>(at), static_cast<ydoc::Clock>(n)); });
}

// The text after the position moves to a new paragraph just below: "hello" split at 2 leaves "he"
// and adds "llo". Only characters are carried over, not their attributes. At the end of the text
// nothing is deleted and an empty paragraph is added.
Bytes Model::split(std::int64_t p, std::int64_t ch) {
  Type* t = text_at(p);
  if (!t) return {};
  std::u16string s = ydoc::text_string(t);
  std::size_t at = snap(s, static_cast<std::size_t>(clamp(ch, 0, static_cast<std::int64_t>(s.size()))), false);
  std::u16string rest = s.substr(at);
  std::u16string id = fresh_id();
  return edit([&](Transaction& tr) {
    // The deletion has to come first, as the next call moves rest away and its size would be lost.
    if (!rest.empty()) ydoc::text_delete(tr, t, at, rest.size());
    ydoc::list_insert(tr, nodes_, static_cast<ydoc::Clock>(p + 1), {new_node(std::move(id), std::move(rest))});
  });
}

// Appends the next paragraph's text to this one and removes that paragraph. The last paragraph has
// nothing to join, so it answers empty bytes.
Bytes Model::join(std::int64_t p) {
  Type* t = text_at(p);
  if (!t || static_cast<std::uint64_t>(p) + 1 >= nodes_->length) return {};
  Type* next = text_at(p + 1);
  std::u16string tail = next ? ydoc::text_string(next) : std::u16string();
  return edit([&](Transaction& tr) {
    if (!tail.empty()) {
      // An empty attribute set is not the same as none: with a null pointer the appended text
      // would inherit the formatting at the end of this paragraph.
      AnyObject plain;
      ydoc::text_insert(tr, t, t->length, tail, &plain);
    }
    ydoc::list_delete(tr, nodes_, static_cast<ydoc::Clock>(p + 1), 1);
  });
}

Bytes Model::clear(std::int64_t p) {
  Type* t = text_at(p);
  if (!t || t->length == 0) return {};
  return edit([&](Transaction& tr) { ydoc::text_delete(tr, t, 0, t->length); });
}

Bytes Model::delete_across(std::int64_t p1, std::int64_t ch1, std::int64_t p2, std::int64_t ch2) {
  // The two ends may come in either order, as with a selection dragged backwards.
  if (p2 < p1 || (p2 == p1 && ch2 < ch1)) {
    std::swap(p1, p2);
    std::swap(ch1, ch2);
  }
  std::int64_t count = static_cast<std::int64_t>(nodes_->length);
  if (p1 < 0 || p1 >= count) return {};
  p2 = std::min(p2, count - 1);
  // A negative start counts as 0 when the length is taken: from -3 to 4 removes the first 4 units,
  // not 7.
  if (p1 == p2) return remove(p1, ch1, std::max<std::int64_t>(0, ch2 - std::max<std::int64_t>(0, ch1)));
  Type* t1 = text_at(p1);
  if (!t1) return {};
  std::int64_t len1 = static_cast<std::int64_t>(t1->length);
  std::int64_t at = snap(t1, clamp(ch1, 0, len1), false);
  Type* t2 = text_at(p2);
  std::u16string tail;
  if (t2) {
    std::u16string s2 = ydoc::text_string(t2);
    // The end moves past a surrogate pair and the start before one, so a pair cut by either end is
    // deleted whole.
    tail = s2.substr(snap(s2, static_cast<std::size_t>(clamp(ch2, 0, static_cast<std::int64_t>(s2.size()))), true));
  }
  return edit([&](Transaction& tr) {
    // The first paragraph loses everything from the start position on, which makes that position
    // its end, and the rest of the last paragraph is then added there without inherited
    // formatting.
    if (len1 > at) ydoc::text_delete(tr, t1, static_cast<ydoc::Clock>(at), static_cast<ydoc::Clock>(len1 - at));
    if (!tail.empty()) {
      AnyObject plain;
      ydoc::text_insert(tr, t1, static_cast<ydoc::Clock>(at), tail, &plain);
    }
    // The last paragraph goes along with those in between: from paragraph 1 to 3, two are deleted
    // at index 2.
    ydoc::list_delete(tr, nodes_, static_cast<ydoc::Clock>(p1 + 1), static_cast<ydoc::Clock>(p2 - p1));
  });
}

Bytes Model::set_text(std::int64_t p, std::u16string_view text) {
  Type* t = text_at(p);
  if (!t || (t->length == 0 && text.empty())) return {};
  return edit([&](Transaction& tr) {
    if (t->length > 0) ydoc::text_delete(tr, t, 0, t->length);
    if (!text.empty()) ydoc::text_insert(tr, t, 0, text);
  });
}

// An empty range with some text is a plain insertion, and an empty text with a range is a plain
// deletion; only when both are empty is no transaction made.
Bytes Model::replace_text(std::int64_t p, std::int64_t start, std::int64_t count, std::u16string_view text) {
  Type* t = text_at(p);
  if (!t) return {};
  const Span sp = clamp_span(t, start, count);
  const std::int64_t at = sp.at, n = sp.n;
  if (n == 0 && text.empty()) return {};
  return edit([&](Transaction& tr) {
    if (n > 0) ydoc::text_delete(tr, t, static_cast<ydoc::Clock>(at), static_cast<ydoc::Clock>(n));
    if (!text.empty()) ydoc::text_insert(tr, t, static_cast<ydoc::Clock>(at), text);
  });
}

Bytes Model::format(std::int64_t p, std::int64_t ch, std::int64_t count, std::string_view attributes_json) {
  Type* t = text_at(p);
  if (!t) return {};
  auto parsed = ydoc::parse_json(attributes_json);
  // JSON that does not parse, or that is not an object, changes nothing.
  if (!parsed || !parsed->obj()) return {};
  AnyObject attrs = *parsed->obj();
  const Span sp = clamp_span(t, ch, count);
  const std::int64_t at = sp.at, n = sp.n;
  if (n == 0) return {};
  return edit([&](Transaction& tr) {
    ydoc::text_format(tr, t, static_cast<ydoc::Clock>(at), static_cast<ydoc::Clock>(n), attrs);
  });
}

// Replaces the first count units of the paragraph. Its own origin keeps the change out of the undo
// history, though it is sent to peers like any other edit.
Bytes Model::renumber(std::int64_t p, std::int64_t count, std::u16string_view text) {
  Type* t = text_at(p);
  if (!t) return {};
  std::int64_t n = snap(t, clamp(count, 0, static_cast<std::int64_t>(t->length)), true);
  if (n == 0 && text.empty()) return {};
  return edit(
      [&](Transaction& tr) {
        if (n > 0) ydoc::text_delete(tr, t, 0, static_cast<ydoc::Clock>(n));
        if (!text.empty()) ydoc::text_insert(tr, t, 0, text);
      },
      "renumber");
}

Bytes Model::table_op(std::string_view op_json, const std::vector<Splice>& splices) {
  std::vector<Splice> order = splices;
  // Positions refer to the list as it was before the op, so the highest goes first: a splice at 5
  // leaves one at 2 still valid, while the other way round would shift it. Splices at the same
  // position keep their given order.
  std::stable_sort(order.begin(), order.end(), [](const Splice& a, const Splice& b) { return a.pos > b.pos; });
  // One allowance for the whole op, not for each splice: after 15000 inserted paragraphs, a later
  // splice asking for 8000 gets 5000.
  std::int64_t budget = kMaxTableOpParagraphs;
  return edit([&](Transaction& tr) {
    for (const Splice& s : order) {
      std::int64_t len = static_cast<std::int64_t>(nodes_->length);
      std::int64_t pos = std::max<std::int64_t>(0, s.pos);
      if (s.remove > 0 && pos < len) {
        ydoc::list_delete(tr, nodes_, static_cast<ydoc::Clock>(pos), static_cast<ydoc::Clock>(std::min(s.remove, len - pos)));
      }
      std::int64_t count = std::min(s.insert, budget);
      if (count > 0) {
        budget -= count;
        std::vector<ydoc::Value> fresh;
        for (std::int64_t i = 0; i < count; ++i) fresh.emplace_back(new_node(fresh_id(), u""));
        // The length is read again because the deletion above may have shortened the list; a
        // position past the end appends.
        std::int64_t at = std::min<std::int64_t>(pos, static_cast<std::int64_t>(nodes_->length));
        ydoc::list_insert(tr, nodes_, static_cast<ydoc::Clock>(at), fresh);
      }
    }
    // The op is logged in the same transaction as its paragraph changes, even when there are no
    // splices, so a peer receives both in one update.
    ydoc::list_push(tr, tblops_, {Any::string(ydoc::utf8_to_utf16(op_json))});
  });
}

Bytes Model::table_op_json(std::string_view request) {
  auto parsed = ydoc::parse_json(request);
  const AnyObject* o = parsed ? parsed->obj() : nullptr;
  if (!o) return {};
  const Any* op = o->find(u"op");
  if (!op || !op->str()) return {};
  std::vector<Splice> splices;
  // Without a list of splices the op is still logged, just with no paragraph changes.
  if (const Any* list = o->find(u"splices"); list && list->arr()) {
    // A table op touches a few rows or columns; a longer list is not one.
    constexpr std::size_t kMaxSplices = 10000;
    constexpr double kMaxCount = static_cast<double>(kMaxTableOpParagraphs);
    if (list->arr()->size() > kMaxSplices) return {};
    for (const Any& s : *list->arr()) {
      const ydoc::AnyArray* a = s.arr();
      // An entry that is not an array of at least three values is skipped, and the rest still
      // count.
      if (!a || a->size() < 3) continue;
      auto num = [&](std::size_t i) -> std::int64_t {
        const double* d = (*a)[i].num();
        // Only NaN differs from itself. It and non-numbers become 0, and other numbers are limited
        // to 200000 either way before the cast, since casting a double that does not fit the
        // integer type is undefined.
        if (!d || !(*d == *d)) return 0;
        return static_cast<std::int64_t>(std::max(-kMaxCount * 10, std::min(*d, kMaxCount * 10)));
      };
      // The order is position, insert, remove, so [3, 1000000000, 2] becomes position 3, 20000
      // inserted and 2 removed.
      Splice sp{num(0), std::min<std::int64_t>(num(1), static_cast<std::int64_t>(kMaxCount)), num(2)};
      splices.push_back(sp);
    }
  }
  return table_op(ydoc::utf16_to_utf8(*op->str()), splices);
}

// The undo manager changes the document through transactions of its own, so its update arrives in
// the queue like an edit's. With nothing to undo the answer is empty.
Bytes Model::undo() {
  collected_.clear();
  undo_->undo();
  return take_collected();
}

Bytes Model::redo() {
  collected_.clear();
  undo_->redo();
  return take_collected();
}

void Model::undo_clear() { undo_->clear(); }

// To be called before each change: the undo manager groups edits by this time and has no clock of
// its own.
void Model::set_now(std::uint64_t ms) { undo_->now = ms; }

void Model::refresh(const Transaction& tr) {
  // With no kept texts there is nothing to compare with, so a change is assumed.
  if (!texts_) {
    texts_changed_ = true;
    return;
  }
  // Rebuilds every text and compares it with the old ones. The reset is what makes snapshot read
  // the document again.
  auto whole = [&] {
    std::vector<std::u16string> old = std::move(*texts_);
    texts_.reset();
    if (snapshot() != old) texts_changed_ = true;
  };
  // Paragraphs were added or removed, so the kept indexes may no longer match.
  if (auto it = tr.changed.find(nodes_); it != tr.changed.end() && it->second) return whole();
  for (const auto& [type, list] : tr.changed) {
    // A paragraph's text, or its map (whose "t" a peer may have replaced).
    Type* map = type->ref == ydoc::TypeRef::map ? type : (type->is_text() && type->item ? type->item->parent : nullptr);
    // Passes over types that do not belong to a paragraph directly under "nodes", such as the op
    // log, and paragraphs since deleted.
    if (!map || !map->item || map->item->parent != nodes_ || map->item->deleted()) continue;
    std::size_t index = 0;
    ydoc::Item* n = nodes_->start;
    // Items do not know their index, so it is counted from the start of the list. Deleted and
    // uncountable items take up no position, and one item may hold several values, hence its
    // length is added and not 1.
    for (; n; n = n->right) {
      if (n->deleted() || !n->countable()) continue;
      if (n->content.ref == ydoc::ContentRef::type && n->content.type == map) break;
      index += static_cast<std::size_t>(n->length);
    }
    if (!n || index >= texts_->size()) return whole();
    Type* t = as_type(ydoc::map_get(map, kText));
    std::u16string now = t && t->is_text() ? ydoc::text_string(t) : std::u16string();
    // A change of formatting alone leaves the characters equal and is not reported as a text
    // change.
    if (now != (*texts_)[index]) {
      (*texts_)[index] = std::move(now);
      texts_changed_ = true;
    }
  }
}

Result<Model::Applied> Model::apply(std::span<const std::uint8_t> update, std::string_view origin) {
  // Fills the kept texts before the update arrives. Without them refresh would report a change for
  // any update.
  snapshot();
  texts_changed_ = false;
  collected_.clear();
  // For the length of this call only local transactions are queued, so that tidy holds the model's
  // own follow-up changes and not the peer's update echoed back.
  collect_local_only_ = true;
  auto st = ydoc::apply_update(*doc_, update, origin);
  collect_local_only_ = false;
  Applied out;
  // Taken before the status is checked, so the queue is left empty on failure too.
  out.tidy = take_collected();
  if (!st) return st.take_error();
  out.changed = texts_changed_;
  return out;
}

// Built on first use and then kept by refresh. The reference is good only until the next change to
// the document, which may replace the vector.
const std::vector<std::u16string>& Model::snapshot() {
  if (!texts_) {
    std::vector<std::u16string> texts;
    for (const auto& v : ydoc::list_values(nodes_)) {
      Type* m = std::holds_alternative<Type*>(v) ? std::get<Type*>(v) : nullptr;
      Type* t = m && m->ref == ydoc::TypeRef::map ? as_type(ydoc::map_get(m, kText)) : nullptr;
      // An entry without a text gives an empty string and is not left out, so an index here is
      // also a paragraph position.
      texts.push_back(t && t->is_text() ? ydoc::text_string(t) : std::u16string());
    }
    texts_ = std::move(texts);
  }
  return *texts_;
}

std::string Model::snapshot_json() {
  std::string out = "[";
  bool first = true;
  for (const auto& s : snapshot()) {
    if (!first) out += ',';
    first = false;
    append_str(out, s);
  }
  out += ']';
  return out;
}

// One object for each run of equal formatting, its insert being a string or an embedded value. The
// attributes key is left out when there are none, and a missing paragraph gives an empty array.
std::string Model::deltas_json(std::int64_t p) {
  Type* t = text_at(p);
  std::string out = "[";
  if (t) {
    bool first = true;
    for (const auto& run : ydoc::text_delta(t)) {
      if (!first) out += ',';
      first = false;
      out += "{\"insert\":";
      if (auto s = std::get_if<std::u16string>(&run.insert)) {
        append_str(out, *s);
      } else {
        ydoc::append_json(out, std::get<Any>(run.insert));
      }
      if (!run.attributes.entries.empty()) {
        out += ",\"attributes\":";
        ydoc::append_json(out, Any::object(run.attributes));
      }
      out += '}';
    }
  }
  out += ']';
  return out;
}

std::string Model::node_id(std::int64_t p) {
  Type* m = map_at(p);
  if (!m) return {};
  auto v = ydoc::map_get(m, kId);
  const Any* a = std::get_if<Any>(&v);
  return a && a->str() ? ydoc::utf16_to_utf8(*a->str()) : std::string();
}

// A linear search that answers the first match, or -1. Entries that are not maps are counted too,
// so the result can be used as a paragraph position.
std::int64_t Model::index_of_id(std::u16string_view id) {
  std::int64_t i = 0;
  for (const auto& v : ydoc::list_values(nodes_)) {
    if (Type* const* m = std::get_if<Type*>(&v); m && (*m)->ref == ydoc::TypeRef::map) {
      auto idv = ydoc::map_get(*m, kId);
      const Any* a = std::get_if<Any>(&idv);
      if (a && a->str() && *a->str() == id) return i;
    }
    ++i;
  }
  return -1;
}

std::pair<std::int64_t, std::uint64_t> Model::resolve_anchor(std::u16string_view id, std::uint64_t byte_offset) {
  std::int64_t p = index_of_id(id);
  if (p < 0) return {-1, 0};
  const auto& texts = snapshot();
  // Anchors count UTF-8 bytes while the texts are UTF-16, so the limit is the encoded length: for
  // the single letter é an offset of 9 becomes 2.
  std::uint64_t len = static_cast<std::size_t>(p) < texts.size() ? ydoc::utf8_length(texts[static_cast<std::size_t>(p)]) : 0;
  return {p, std::min(byte_offset, len)};
}

std::string Model::tblops_json() {
  std::string out = "[";
  bool first = true;
  for (const auto& v : ydoc::list_values(tblops_)) {
    const Any* a = std::get_if<Any>(&v);
    // Entries that are not strings are left out. The others are written as JSON strings holding
    // the op's JSON text, so a reader has to parse each one again.
    if (!a || !a->str()) continue;
    if (!first) out += ',';
    first = false;
    append_str(out, *a->str());
  }
  out += ']';
  return out;
}

std::size_t Model::length() { return static_cast<std::size_t>(nodes_->length); }

Bytes Model::encode_state() { return ydoc::encode_state_as_update(*doc_); }

Bytes Model::state_vector() { return ydoc::encode_state_vector(*doc_); }

// Answers what a peer with this state vector lacks, where encode_state writes everything.
Bytes Model::encode_diff(std::span<const std::uint8_t> sv) { return ydoc::encode_state_as_update(*doc_, sv); }

}  // namespace dadedi_zod::wasmdoc
