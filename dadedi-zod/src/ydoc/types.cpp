// Lists and maps of shared types, and the search markers that arrays and texts keep to find an
// index without walking from the start. Markers also decide where a text insertion starts
// looking, which shows in the origins an insertion writes: they are kept exactly as the script
// library keeps them.
#include <cmath>

#include "ydoc/internal.hpp"

namespace dadedi_zod::ydoc {

namespace detail {

namespace {

// Limits the markers kept per type, and also sets in find_marker how far a marker may move before
// a new one is made.
constexpr std::size_t kMaxSearchMarker = 80;

// The flag on the old item is cleared before the one on p is set. If both are the same item, the
// other order would leave a marker on an unflagged item, and update_marker_changes relies on the
// flag to find duplicates.
void overwrite_marker(Doc& doc, Marker& m, Item* p, Clock index) {
  m.p->set_marker(false);
  m.p = p;
  p->set_marker(true);
  m.index = index;
  m.timestamp = doc.next_marker_timestamp();
}

MarkerRef mark_position(Type* t, Item* p, Clock index) {
  Doc& doc = *t->doc;
  if (t->markers.size() >= kMaxSearchMarker) {
    // Reuse the marker used least recently.
    std::size_t oldest = 0;
    for (std::size_t i = 1; i < t->markers.size(); ++i) {
      if (!(t->markers[oldest].timestamp < t->markers[i].timestamp)) oldest = i;
    }
    overwrite_marker(doc, t->markers[oldest], p, index);
    return {p, index};
  }
  p->set_marker(true);
  t->markers.push_back(Marker{p, index, doc.next_marker_timestamp()});
  return {p, index};
}

std::uint64_t abs_diff(Clock a, Clock b) { return a > b ? a - b : b - a; }

}  // namespace

// Returns an item near index together with the number of live units before it. Callers subtract
// that number from their own index, so it must not be larger; the walk to the left sees to this
// when the marker lies behind the target. Index 0 gets no marker, as the start of the list is
// already at hand.
std::optional<MarkerRef> find_marker(Type* t, Clock index) {
  if (!t->start || index == 0 || !t->has_markers) return std::nullopt;
  Marker* marker = nullptr;
  for (Marker& m : t->markers) {
    // The closest marker; of two as close, the later one.
    if (!marker || !(abs_diff(index, marker->index) < abs_diff(index, m.index))) marker = &m;
  }
  Item* p = t->start;
  Clock pindex = 0;
  if (marker) {
    p = marker->p;
    pindex = marker->index;
    marker->timestamp = t->doc->next_marker_timestamp();
  }
  while (p->right && pindex < index) {
    if (!p->deleted() && p->countable()) {
      // The target lies inside p, so p is the answer. With p starting at 4, a length of 5 and
      // index 7, 7 < 9 stops here and the caller still has 3 units to go.
      if (index < pindex + p->length) break;
      pindex += p->length;
    }
    p = p->right;
  }
  while (p->left && pindex > index) {
    p = p->left;
    if (!p->deleted() && p->countable()) pindex -= p->length;
  }
  // Step left while p could be merged with its left neighbour, so a merge never moves it.
  while (p->left && p->left->id.client == p->id.client && p->left->id.clock + p->left->length == p->id.clock) {
    p = p->left;
    if (!p->deleted() && p->countable()) pindex -= p->length;
  }
  Clock parent_len = p->parent ? p->parent->length : 0;
  // A marker that would move only a little is moved; otherwise it stays and a new one is added,
  // which spreads markers over long lists. With a parent length of 800 the limit is 10, so a shift
  // of 9 reuses the marker and one of 10 does not.
  if (marker && static_cast<double>(abs_diff(marker->index, pindex)) < static_cast<double>(parent_len) / kMaxSearchMarker) {
    overwrite_marker(*t->doc, *marker, p, pindex);
    return MarkerRef{p, pindex};
  }
  return mark_position(t, p, pindex);
}

// Adjusts the markers for len units inserted at index, or removed from it when len is negative.
// Code that changes a list by index must call this, or later lookups start from wrong positions.
void update_marker_changes(Type* t, Clock index, std::int64_t len) {
  auto& markers = t->markers;
  // Runs backwards so that erasing a marker does not shift those still to be visited.
  for (std::size_t i = markers.size(); i-- > 0;) {
    Marker& m = markers[i];
    if (len > 0) {
      Item* p = m.p;
      p->set_marker(false);
      // Move the marker to the previous live countable item, so that its index stays right.
      while (p && (p->deleted() || !p->countable())) {
        p = p->left;
        if (p && !p->deleted() && p->countable()) m.index -= p->length;
      }
      // The marker's own flag was cleared above, so a flag found now belongs to another marker on
      // the same item, and this one is dropped as a duplicate. It also goes if no live item was
      // left of it.
      if (!p || p->marker()) {
        markers.erase(markers.begin() + static_cast<std::ptrdiff_t>(i));
        continue;
      }
      m.p = p;
      p->set_marker(true);
    }
    // An insertion exactly at the marker pushes it right, while a deletion starting there leaves
    // its index alone.
    if (index < m.index || (len > 0 && index == m.index)) {
      std::int64_t moved = static_cast<std::int64_t>(m.index) + len;
      // A marker inside a deleted range falls back to the start of the range. Removing 5 units at
      // index 4 would take a marker at 6 down to 1, so it is held at 4.
      m.index = std::max<std::int64_t>(static_cast<std::int64_t>(index), moved);
    }
  }
}

namespace {

Content content_for(Transaction& tr, const std::shared_ptr<Prelim>& p) {
  Type* t = tr.doc->new_type(p->ref);
  t->name = p->name;
  t->prelim = p;
  return content_type(t);
}

// Places the values in order behind reference, or at the start of the list if reference is null.
// right is read once and stays the right neighbour of every new item, while left moves on to the
// item just placed.
void insert_after(Transaction& tr, Type* parent, Item* reference, const std::vector<Value>& content) {
  Doc& doc = *tr.doc;
  Item* left = reference;
  Item* right = reference ? reference->right : parent->start;
  // Neighbouring plain values share one item and each nested type gets its own. The values 1, 2, a
  // type and 3 become three items: [1, 2], the type and [3].
  AnyArray json;
  auto place = [&](Content c) {
    // The clock is read again for each item, after the one before has been integrated, so that
    // their ids follow one another.
    ID id{doc.client_id, get_state(doc.store, doc.client_id)};
    left = make_item(doc, id, left, left ? std::optional<ID>(left->last_id()) : std::nullopt, right,
                     right ? std::optional<ID>(right->id) : std::nullopt, parent, nullptr, std::move(c));
    integrate(tr, left, 0);
  };
  auto pack = [&] {
    if (json.empty()) return;
    place(content_any(std::move(json)));
    json.clear();
  };
  for (const Value& v : content) {
    if (const Any* a = std::get_if<Any>(&v)) {
      json.push_back(*a);
    } else {
      pack();
      place(content_for(tr, std::get<std::shared_ptr<Prelim>>(v)));
    }
  }
  pack();
}

}  // namespace

}  // namespace detail

using namespace detail;

void list_insert(Transaction& tr, Type* parent, Clock index, const std::vector<Value>& content) {
  if (index > parent->length) throw InternalError("length exceeded");
  if (index == 0) {
    if (parent->has_markers) update_marker_changes(parent, index, static_cast<std::int64_t>(content.size()));
    insert_after(tr, parent, nullptr, content);
    return;
  }
  // index is counted down during the search, but the marker update needs the original position.
  Clock start_index = index;
  auto marker = find_marker(parent, index);
  Item* n = parent->start;
  if (marker) {
    n = marker->p;
    index -= marker->index;
    if (index == 0) {
      // Start from the live item before the marker, so the walk below can count it.
      do n = n->left; while (n && n->deleted());
      // With index 5, a marker at 5 and a live item of length 2 to its left, index becomes 2, and
      // the walk below stops at the end of that item, so the new content goes right behind it.
      index += (n && n->countable() && !n->deleted()) ? n->length : 0;
    }
  }
  for (; n; n = n->right) {
    if (!n->deleted() && n->countable()) {
      // An index equal to the length means the end of this item, so no split is needed. For a
      // smaller one the item is cut, and n keeps the part in front of the insertion.
      if (index <= n->length) {
        if (index < n->length) get_item_clean_start(tr, ID{n->id.client, n->id.clock + index});
        break;
      }
      index -= n->length;
    }
  }
  if (parent->has_markers) update_marker_changes(parent, start_index, static_cast<std::int64_t>(content.size()));
  insert_after(tr, parent, n, content);
}

void list_push(Transaction& tr, Type* parent, const std::vector<Value>& content) {
  // From the marker with the highest index, walk to the very last item (deleted or not).
  Item* n = parent->start;
  Clock best = 0;
  for (const Marker& m : parent->markers) {
    if (m.index > best) {
      best = m.index;
      n = m.p;
    }
  }
  if (n) {
    while (n->right) n = n->right;
  }
  // The markers need no update, because their items all stand before the appended ones and keep
  // their indexes.
  insert_after(tr, parent, n, content);
}

void list_delete(Transaction& tr, Type* parent, Clock index, Clock length) {
  if (length == 0) return;
  Clock start_index = index;
  Clock start_length = length;
  auto marker = find_marker(parent, index);
  Item* n = parent->start;
  if (marker) {
    n = marker->p;
    index -= marker->index;
  }
  for (; n && index > 0; n = n->right) {
    if (!n->deleted() && n->countable()) {
      if (index < n->length) get_item_clean_start(tr, ID{n->id.client, n->id.clock + index});
      index -= std::min(index, n->length);
    }
  }
  while (length > 0 && n) {
    if (!n->deleted()) {
      // Cuts off what lies beyond the range first, since delete_item takes whole items.
      if (length < n->length) get_item_clean_start(tr, ID{n->id.client, n->id.clock + length});
      delete_item(tr, n);
      length -= std::min(length, n->length);
    }
    n = n->right;
  }
  if (length > 0) throw InternalError("length exceeded");
  if (parent->has_markers) {
    update_marker_changes(parent, start_index, -static_cast<std::int64_t>(start_length) + static_cast<std::int64_t>(length));
  }
}

namespace {

// i is an offset into the item and matters only for arrays and strings; the other kinds hold a
// single value. A string yields one UTF-16 unit, so a surrogate pair comes out as two values.
std::variant<std::monostate, Any, Type*> item_value(const Item* it, Clock i) {
  const Content& c = it->content;
  switch (c.ref) {
    case ContentRef::any:
    case ContentRef::json: return c.x->arr[static_cast<std::size_t>(i)];
    case ContentRef::string: return Any::string(std::u16string(1, c.str[static_cast<std::size_t>(i)]));
    case ContentRef::type: return c.type;
    case ContentRef::embed: return c.x->value;
    case ContentRef::binary: return Any::bytes(c.x->bytes);
    default: return std::monostate{};
  }
}

}  // namespace

// Even a read can move or add a marker through find_marker, which is why parent is not const. An
// index past the end gives monostate.
std::variant<std::monostate, Any, Type*> list_get(Type* parent, Clock index) {
  auto marker = find_marker(parent, index);
  Item* n = parent->start;
  if (marker) {
    n = marker->p;
    index -= marker->index;
  }
  for (; n; n = n->right) {
    if (!n->deleted() && n->countable()) {
      if (index < n->length) return item_value(n, index);
      index -= n->length;
    }
  }
  return std::monostate{};
}

std::vector<std::variant<Any, Type*>> list_values(const Type* parent) {
  std::vector<std::variant<Any, Type*>> out;
  for (const Item* n = parent->start; n; n = n->right) {
    if (!n->countable() || n->deleted()) continue;
    for (Clock i = 0; i < n->length; ++i) {
      auto v = item_value(n, i);
      if (auto* a = std::get_if<Any>(&v)) out.emplace_back(std::move(*a));
      else if (auto* t = std::get_if<Type*>(&v)) out.emplace_back(*t);
    }
  }
  return out;
}

void map_set(Transaction& tr, Type* parent, std::u16string_view key, const Value& value) {
  Doc& doc = *tr.doc;
  const std::u16string* k = doc.intern(key);
  // The current entry for the key becomes the left neighbour, so the values of one key form a
  // chain with the newest written behind the one it replaces.
  Item* left = parent->map_get(k);
  Content c = std::holds_alternative<Any>(value) ? content_any(AnyArray{std::get<Any>(value)})
                                                  : content_for(tr, std::get<std::shared_ptr<Prelim>>(value));
  ID id{doc.client_id, get_state(doc.store, doc.client_id)};
  Item* it = make_item(doc, id, left, left ? std::optional<ID>(left->last_id()) : std::nullopt, nullptr, std::nullopt,
                       parent, k, std::move(c));
  integrate(tr, it, 0);
}

void map_delete(Transaction& tr, Type* parent, std::u16string_view key) {
  if (Item* it = parent->map_get(tr.doc->intern(key))) delete_item(tr, it);
}

std::variant<std::monostate, Any, Type*> map_get(const Type* parent, std::u16string_view key) {
  // Compares the key texts and not the interned pointers, so the caller's key need not be
  // interned, at the price of a linear search.
  for (const auto& [k, it] : parent->map) {
    if (*k == key) {
      if (it->deleted()) return std::monostate{};
      // When an item holds several values the last one counts. A deleted entry remains in the map
      // and is reported as absent.
      return item_value(it, it->length - 1);
    }
  }
  return std::monostate{};
}

}  // namespace dadedi_zod::ydoc
