// Rich text: strings between format marks (an item that sets or, with null, ends one attribute).
// Inserting, formatting and deleting place and remove marks the way the script library does, and
// after a peer's change the marks that say nothing new are deleted again.
#include <unordered_set>

#include "ydoc/internal.hpp"

namespace dadedi_zod::ydoc {

namespace {

using namespace detail;

// The attributes in force at a position: a script Map (insertion order, set keeps the place).
class AttrMap {
 public:
  // Linear lookup. The pointer goes into entries_, so a later set of a new key or an erase can
  // leave it dangling; copy the value before changing the map.
  const Any* get(std::u16string_view key) const {
    for (const auto& e : entries_) {
      if (e.first == key) return &e.second;
    }
    return nullptr;
  }
  // get(key) ?? null
  Any get_or_null(std::u16string_view key) const {
    const Any* v = get(key);
    return v && !v->is_undefined() && !v->is_null() ? *v : Any::null();
  }
  // Overwriting keeps the entry's place and a new key goes to the end. The order matters, because
  // insert_negated_attributes writes its marks in the order of these entries.
  void set(const std::u16string& key, Any v) {
    for (auto& e : entries_) {
      if (e.first == key) {
        e.second = std::move(v);
        return;
      }
    }
    entries_.emplace_back(key, std::move(v));
  }
  void erase(std::u16string_view key) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->first == key) {
        entries_.erase(it);
        return;
      }
    }
  }
  std::size_t size() const { return entries_.size(); }
  const auto& entries() const { return entries_; }

 private:
  std::vector<std::pair<std::u16string, Any>> entries_;
};

// fkey and fvalue read content.x without a check, so call them only where is_format holds. Both
// return references into the item rather than copies.
const std::u16string& fkey(const Item* it) { return it->content.x->key; }
const Any& fvalue(const Item* it) { return it->content.x->value; }
bool is_format(const Item* it) { return it->is_item() && it->content.ref == ContentRef::format; }

// equalAttrs of the script library: ===, or two objects with === properties.
bool equal_attrs(const Any& a, const Any& b) { return equal_flat(a, b); }
// a ?? null
Any or_null(const Any* a) { return a && !a->is_undefined() && !a->is_null() ? *a : Any::null(); }

// A null value removes the key instead of storing null, so a map kept by this function lists just
// the attributes in force. The maps of negated attributes are different: there a stored null is
// meaningful and becomes an ending mark.
void update_current_attributes(AttrMap& attrs, const Item* format) {
  if (fvalue(format).is_null()) {
    attrs.erase(fkey(format));
  } else {
    attrs.set(fkey(format), fvalue(format));
  }
}

// A gap between two neighbouring items. index is the number of live units left of the gap and
// attrs the result of the live marks passed on the way, so both stay right only if the gap is
// moved with forward() or by the same rules.
struct Position {
  Item* left;
  Item* right;
  Clock index;
  AttrMap attrs;

  // Deleted items are stepped over without counting, and a deleted mark has no effect on attrs.
  // Calling this at the end of the list throws, so loops test right first.
  void forward() {
    if (!right) throw InternalError("position past the end");
    if (is_format(right)) {
      if (!right->deleted()) update_current_attributes(attrs, right);
    } else if (!right->deleted()) {
      index += right->length;
    }
    left = right;
    right = right->right;
  }
};

Item* new_text_item(Transaction& tr, Type* parent, Item* left, Item* right, Content c) {
  Doc& doc = *tr.doc;
  ID id{doc.client_id, get_state(doc.store, doc.client_id)};
  return make_item(doc, id, left, left ? std::optional<ID>(left->last_id()) : std::nullopt, right,
                   right ? std::optional<ID>(right->id) : std::nullopt, parent, nullptr, std::move(c));
}

// Moves the gap right by count live units. It stops as soon as count reaches 0, so deleted items
// and marks lying exactly at the target stay on the right; minimize_attribute_changes decides
// later whether to step past them.
void find_next_position(Transaction& tr, Position& pos, Clock count) {
  while (pos.right && count > 0) {
    Item* r = pos.right;
    if (is_format(r)) {
      if (!r->deleted()) update_current_attributes(pos.attrs, r);
    } else if (!r->deleted()) {
      // Splits the run so that r keeps only its first count units. With count 3 in a run of 5, r
      // shrinks to 3, index grows by 3 and count drops to 0, which leaves the gap inside the
      // former run.
      if (count < r->length) get_item_clean_start(tr, ID{r->id.client, r->id.clock + count});
      pos.index += r->length;
      count -= std::min(count, r->length);
    }
    pos.left = r;
    pos.right = r->right;
  }
}

Position find_position(Transaction& tr, Type* parent, Clock index, bool use_marker) {
  std::optional<MarkerRef> marker = use_marker ? find_marker(parent, index) : std::nullopt;
  // Starting at a marker leaves attrs empty, so it will hold only the marks passed after the
  // marker. Callers that compare against all attributes in force pass use_marker as false and walk
  // from the start.
  if (marker) {
    Position pos{marker->p->left, marker->p, marker->index, {}};
    find_next_position(tr, pos, index - marker->index);
    return pos;
  }
  Position pos{nullptr, parent->start, 0, {}};
  find_next_position(tr, pos, index);
  return pos;
}

// Writes the marks that give the attributes in negated their old values back after a changed
// range. Marks already standing there that do the same job are stepped over and taken out of
// negated, so they are not written twice.
void insert_negated_attributes(Transaction& tr, Type* parent, Position& pos, AttrMap& negated) {
  while (pos.right && (pos.right->deleted() || (is_format(pos.right) && negated.get(fkey(pos.right)) &&
                                                equal_attrs(*negated.get(fkey(pos.right)), fvalue(pos.right))))) {
    // The key must be erased before forward(), which replaces pos.right.
    if (!pos.right->deleted()) negated.erase(fkey(pos.right));
    pos.forward();
  }
  for (const auto& [key, val] : negated.entries()) {
    Item* f = new_text_item(tr, parent, pos.left, pos.right, content_format(key, val));
    integrate(tr, f, 0);
    // Making the new mark the right neighbour and stepping over it puts it left of the gap, so the
    // next mark is chained behind it and the marks stand in the order of negated.
    pos.right = f;
    pos.forward();
  }
}

// Steps past deleted items and past marks that already say what is wanted, so fewer new marks are
// needed. A key missing from attributes counts as null: with {bold: true} wanted, a bold=true mark
// is passed and so is an italic=null mark, but bold=null stops the walk.
void minimize_attribute_changes(Position& pos, const AnyObject& attributes) {
  while (pos.right) {
    if (!(pos.right->deleted() ||
          (is_format(pos.right) && equal_attrs(or_null(attributes.find(fkey(pos.right))), fvalue(pos.right))))) {
      break;
    }
    pos.forward();
  }
}

// Writes one mark for each attribute whose wanted value differs from the one in force, and returns
// the values that were in force before. If bold is not set and true is wanted, a bold=true mark is
// written and the result holds bold=null, ready for insert_negated_attributes.
AttrMap insert_attributes(Transaction& tr, Type* parent, Position& pos, const AnyObject& attributes) {
  AttrMap negated;
  for (const auto& [key, val] : attributes.entries) {
    Any current = pos.attrs.get_or_null(key);
    if (!equal_attrs(current, val)) {
      negated.set(key, current);
      Item* f = new_text_item(tr, parent, pos.left, pos.right, content_format(key, val));
      pos.right = f;
      integrate(tr, f, 0);
      pos.forward();
    }
  }
  return negated;
}

void insert_text(Transaction& tr, Type* parent, Position& pos, Content content, AnyObject attributes) {
  // The new text must carry exactly the given attributes, so those in force but not named are
  // switched off. Inside bold text, {italic: true} becomes {italic: true, bold: null}; after the
  // text, the negated marks italic=null and bold=true restore the surroundings.
  for (const auto& [key, v] : pos.attrs.entries()) {
    const Any* a = attributes.find(key);
    if (!a || a->is_undefined()) attributes.set(key, Any::null());
  }
  minimize_attribute_changes(pos, attributes);
  AttrMap negated = insert_attributes(tr, parent, pos, attributes);
  Item* left = pos.left;
  Item* right = pos.right;
  Clock index = pos.index;
  // The length has to be read here, before content is moved into the new item.
  if (parent->has_markers) update_marker_changes(parent, pos.index, static_cast<std::int64_t>(content.length()));
  right = new_text_item(tr, parent, left, right, std::move(content));
  integrate(tr, right, 0);
  pos.right = right;
  pos.index = index;
  // Steps over the new text, which adds its length to pos.index, so that the restoring marks land
  // behind it and not in front.
  pos.forward();
  insert_negated_attributes(tr, parent, pos, negated);
}

void format_text(Transaction& tr, Type* parent, Position& pos, Clock length, const AnyObject& attributes) {
  minimize_attribute_changes(pos, attributes);
  AttrMap negated = insert_attributes(tr, parent, pos, attributes);
  // Once length is 0 the walk goes on only over deleted items and marks, and only while something
  // is left to restore, because a mark right behind the range may make a restoring mark needless.
  // Setting bold on "abc" before an existing bold=true mark deletes that mark and empties negated,
  // so bold simply runs on.
  while (pos.right && (length > 0 || (negated.size() > 0 && (pos.right->deleted() || is_format(pos.right))))) {
    Item* r = pos.right;
    if (!r->deleted()) {
      if (is_format(r)) {
        const Any* attr = attributes.find(fkey(r));
        if (attr && !attr->is_undefined()) {
          // A mark for a formatted attribute inside the range is superseded and gets deleted. If
          // it had the wanted value, the text behind it already has that value and nothing needs
          // restoring. Otherwise its value, not the one from before the range, is what must hold
          // after the range, so it replaces the entry in negated.
          if (equal_attrs(*attr, fvalue(r))) {
            negated.erase(fkey(r));
          } else {
            // Beyond the range a mark with another value must stay, since it governs text that is
            // not being formatted.
            if (length == 0) break;
            negated.set(fkey(r), fvalue(r));
          }
          delete_item(tr, r);
        } else {
          pos.attrs.set(fkey(r), fvalue(r));
        }
      } else {
        if (length < r->length) get_item_clean_start(tr, ID{r->id.client, r->id.clock + length});
        length -= std::min(length, r->length);
      }
    }
    pos.forward();
  }
  // Formatting past the end: the library appends line breaks to format (a convention of Quill).
  if (length > 0) {
    std::u16string newlines(static_cast<std::size_t>(length), u'\n');
    Item* n = new_text_item(tr, parent, pos.left, pos.right, content_string(std::move(newlines)));
    pos.right = n;
    integrate(tr, n, 0);
    pos.forward();
  }
  insert_negated_attributes(tr, parent, pos, negated);
}

// Deletes the format marks between `start` and the next content that are overwritten before it
// or repeat what is already in force; answers how many.
int cleanup_formatting_gap(Transaction& tr, Item* start, Item* curr, const AttrMap& start_attrs, AttrMap& curr_attrs) {
  Item* end = start;
  std::vector<std::pair<std::u16string, Item*>> end_formats;
  auto end_format = [&](const std::u16string& key) -> Item* {
    for (auto& e : end_formats) {
      if (e.first == key) return e.second;
    }
    return nullptr;
  };
  // First pass: finds the first live countable item, which ends the gap, and remembers the last
  // live mark for each key. Only that last mark can affect the content behind the gap.
  while (end && (!end->countable() || end->deleted())) {
    if (!end->deleted() && is_format(end)) {
      bool found = false;
      for (auto& e : end_formats) {
        if (e.first == fkey(end)) {
          e.second = end;
          found = true;
        }
      }
      if (!found) end_formats.emplace_back(fkey(end), end);
    }
    end = end->right;
  }
  int cleanups = 0;
  bool reached_curr = false;
  while (start != end) {
    // Marks before curr have already been applied to curr_attrs by the caller, so deleting one of
    // them may call for a correction there. From curr on, nothing has been applied yet.
    if (curr == start) reached_curr = true;
    if (!start->deleted() && is_format(start)) {
      const std::u16string& key = fkey(start);
      const Any& value = fvalue(start);
      Any start_value = start_attrs.get_or_null(key);
      // A mark survives only if it is the last for its key and changes the value in force at the
      // start of the gap. With bold=true at the start, the marks bold=null and bold=true both go:
      // the first is overwritten, the second repeats the start value, and the count is 2.
      if (end_format(key) != start || strict_equal(start_value, value)) {
        delete_item(tr, start);
        ++cleanups;
        // Takes the effect of the deleted mark back out of curr_attrs. Say bold was unset, this
        // mark set it to true and a later one at curr sets it to false: this mark is deleted as
        // overwritten, and bold is erased from curr_attrs because the start value is null.
        if (!reached_curr && strict_equal(curr_attrs.get_or_null(key), value) && !strict_equal(start_value, value)) {
          if (start_value.is_null()) {
            curr_attrs.erase(key);
          } else {
            curr_attrs.set(key, start_value);
          }
        }
      }
      if (!reached_curr && !start->deleted()) update_current_attributes(curr_attrs, start);
    }
    start = start->right;
  }
  return cleanups;
}

// Cleans one gap without knowing the attributes in force. It walks to the right end of the gap and
// then back to the left, keeping the first mark it meets for each key, which is the rightmost one.
// Of bold=true followed by bold=null only bold=null stays. Marks that merely repeat the state
// before the gap cannot be recognised here.
void cleanup_contextless_formatting_gap(Transaction& tr, Item* item) {
  while (item && item->right && (item->right->deleted() || !item->right->countable())) item = item->right;
  std::vector<std::u16string> seen;
  while (item && (item->deleted() || !item->countable())) {
    if (!item->deleted() && is_format(item)) {
      const std::u16string& key = fkey(item);
      bool dup = false;
      for (const auto& k : seen) dup = dup || k == key;
      if (dup) {
        delete_item(tr, item);
      } else {
        seen.push_back(key);
      }
    }
    item = item->left;
  }
}

void cleanup_ytext_formatting(Transaction& tr, Type* type) {
  Item* start = type->start;
  Item* end = type->start;
  AttrMap start_attrs;
  AttrMap current = start_attrs;
  while (end) {
    if (!end->deleted()) {
      if (is_format(end)) {
        update_current_attributes(current, end);
      } else {
        cleanup_formatting_gap(tr, start, end, start_attrs, current);
        start_attrs = current;
        start = end;
      }
    }
    end = end->right;
  }
}

void delete_text(Transaction& tr, Position& pos, Clock length) {
  Clock start_length = length;
  // Copied before the walk, because forward() applies the marks inside the range to pos.attrs
  // while the cleanup has to compare with the state in front of the range.
  AttrMap start_attrs = pos.attrs;
  Item* start = pos.right;
  while (length > 0 && pos.right) {
    Item* r = pos.right;
    if (!r->deleted()) {
      ContentRef ref = r->content.ref;
      // Only text, embeds and nested types are deleted and counted against length. Marks in the
      // range stay live during the walk, and the cleanup below decides which of them still matter.
      if (ref == ContentRef::type || ref == ContentRef::embed || ref == ContentRef::string) {
        if (length < r->length) get_item_clean_start(tr, ID{r->id.client, r->id.clock + length});
        length -= std::min(length, r->length);
        delete_item(tr, r);
      }
    }
    pos.forward();
  }
  if (start) cleanup_formatting_gap(tr, start, pos.right, start_attrs, pos.attrs);
  Item* any = pos.left ? pos.left : pos.right;
  Type* parent = any ? any->parent : nullptr;
  if (parent && parent->has_markers) {
    // The shift is what was really removed. Asking for 5 units with only 3 left ends the loop with
    // length at 2, so the markers move by -5 + 2 = -3.
    update_marker_changes(parent, pos.index, -static_cast<std::int64_t>(start_length) + static_cast<std::int64_t>(length));
  }
}

}  // namespace

namespace detail {

// Sorts the touched texts into two groups. Those in which a mark was added or deleted get a pass
// over the whole text, as a mark can affect everything behind it; where only other content was
// deleted, just the gap around each deleted item is cleaned.
void cleanup_ytext_after_transaction(Transaction& tr) {
  Doc& doc = *tr.doc;
  std::vector<Type*> full;
  std::unordered_set<Type*> full_set;
  auto add_full = [&](Type* t) {
    if (full_set.insert(t).second) full.push_back(t);
  };
  for (const auto& [client, after] : tr.after_state) {
    const Clock* b = tr.before_state.find(client);
    // A client unknown before the transaction starts at clock 0, so all its items count as new.
    Clock clock = b ? *b : 0;
    if (after == clock) continue;
    // The library passes the end clock where a length belongs, so this walks to the end.
    iterate_structs(tr, *doc.store.clients.find(client), clock, after, [&](Item* it) {
      if (!it->deleted() && is_format(it)) add_full(it->parent);
    });
  }
  doc.transact([&](Transaction& t) {
    iterate_deleted_structs(tr, tr.delete_set, [&](Item* it) {
      if (!it->is_item() || !it->parent || !it->parent->has_formatting || full_set.count(it->parent)) return;
      if (is_format(it)) {
        add_full(it->parent);
      } else {
        cleanup_contextless_formatting_gap(t, it);
      }
    });
    // Runs after the walk over the deletions, because that walk can still add texts to the list.
    for (std::size_t i = 0; i < full.size(); ++i) cleanup_ytext_formatting(t, full[i]);
  });
}

}  // namespace detail

void text_insert(Transaction& tr, Type* text, Clock index, std::u16string_view s, const AnyObject* attributes) {
  if (s.empty()) return;
  // Without attributes the text takes on those found at the position, and a marker may shorten the
  // search. With attributes the walk starts at the beginning, since insert_text must know
  // everything in force to switch off what was not asked for.
  Position pos = find_position(tr, text, index, attributes == nullptr);
  AnyObject attrs;
  if (attributes) {
    attrs = *attributes;
  } else {
    // Wanting exactly what is in force makes insert_attributes find no difference, so no marks are
    // written around the text.
    for (const auto& [k, v] : pos.attrs.entries()) attrs.set(k, v);
  }
  insert_text(tr, text, pos, content_string(std::u16string(s)), std::move(attrs));
}

// A range that runs past the end deletes what there is and does not throw, unlike list_delete.
void text_delete(Transaction& tr, Type* text, Clock index, Clock length) {
  if (length == 0) return;
  Position pos = find_position(tr, text, index, true);
  delete_text(tr, pos, length);
}

void text_format(Transaction& tr, Type* text, Clock index, Clock length, const AnyObject& attributes) {
  if (length == 0) return;
  Position pos = find_position(tr, text, index, false);
  // At the very end nothing is formatted. Line breaks are therefore appended only when the range
  // starts before some item and runs past the last one.
  if (!pos.right) return;
  format_text(tr, text, pos, length, attributes);
}

// Embeds and nested types add nothing to the string although they count as units, so offsets in
// the result can differ from indexes into the text.
std::u16string text_string(const Type* text) {
  std::u16string s;
  for (const Item* n = text->start; n; n = n->right) {
    if (!n->deleted() && n->countable() && n->content.ref == ContentRef::string) s += n->content.str;
  }
  return s;
}

// Returns the UTF-16 units before and at index i, with 0 where there is none or where the unit
// belongs to something other than a string. It only reads the markers and neither moves them nor
// renews their timestamps.
std::pair<char16_t, char16_t> text_units_around(const Type* text, Clock i) {
  auto live = [](const Item* it) { return it->countable() && !it->deleted(); };
  auto unit = [](const Item* it, Clock k) -> char16_t {
    return it->content.ref == ContentRef::string ? it->content.str[static_cast<std::size_t>(k)] : 0;
  };
  // The item holding unit i (or i - 1), walking from the nearest marker as a lookup would.
  auto find = [&](Clock target, Clock& base) -> const Item* {
    const Item* p = text->start;
    Clock pindex = 0;
    const Marker* best = nullptr;
    for (const Marker& m : text->markers) {
      auto dist = [&](Clock x) { return x > target ? x - target : target - x; };
      if (!best || dist(m.index) < dist(best->index)) best = &m;
    }
    if (best) {
      p = best->p;
      pindex = best->index;
    }
    // The marker lies right of the target, so each live item stepped onto takes its length off
    // pindex. If the list runs out, the search restarts from the first item at 0.
    while (p && pindex > target) {
      p = p->left;
      if (p && live(p)) pindex -= std::min(pindex, p->length);
    }
    if (!p) {
      p = text->start;
      pindex = 0;
    }
    for (; p; p = p->right) {
      if (!live(p)) continue;
      if (target < pindex + p->length) {
        base = pindex;
        return p;
      }
      pindex += p->length;
    }
    return nullptr;
  };
  char16_t before = 0, at = 0;
  Clock base = 0;
  if (i > 0) {
    if (const Item* it = find(i - 1, base)) {
      before = unit(it, i - 1 - base);
      if (i < base + it->length) {
        at = unit(it, i - base);
        return {before, at};
      }
      // Unit i starts the next live item. With "abc" and "de" and i = 3, find(2) gives "abc" with
      // base 0, so before is c; 3 is not below 0 + 3, and at becomes the d found here.
      for (const Item* n = it->right; n; n = n->right) {
        if (live(n)) return {before, unit(n, 0)};
      }
      return {before, 0};
    }
    return {0, 0};
  }
  if (const Item* it = find(0, base)) at = unit(it, 0);
  return {before, at};
}

std::vector<DeltaRun> text_delta(const Type* text) {
  std::vector<DeltaRun> ops;
  AttrMap current;
  std::u16string str;
  auto attrs_now = [&] {
    AnyObject o;
    for (const auto& [k, v] : current.entries()) o.set(k, v);
    return o;
  };
  // Closes the current run with the attributes in force. It has to be called before current
  // changes, or the text collected so far would get the attributes of what follows.
  auto pack = [&] {
    if (str.empty()) return;
    ops.push_back(DeltaRun{std::move(str), attrs_now()});
    // A moved-from string has no specified content, so it is cleared before it is filled again.
    str.clear();
  };
  for (const Item* n = text->start; n; n = n->right) {
    if (n->deleted()) continue;
    switch (n->content.ref) {
      case ContentRef::string: str += n->content.str; break;
      case ContentRef::embed:
        pack();
        ops.push_back(DeltaRun{n->content.x->value, attrs_now()});
        break;
      case ContentRef::type:
        pack();
        // A nested type appears in the delta as an empty object, without its content.
        ops.push_back(DeltaRun{Any::object({}), attrs_now()});
        break;
      case ContentRef::format:
        pack();
        update_current_attributes(current, n);
        break;
      default: break;
    }
  }
  pack();
  return ops;
}

}  // namespace dadedi_zod::ydoc
