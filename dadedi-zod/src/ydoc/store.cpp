// The document, its struct store and transactions: integrating items (YATA with left and right
// origins and the library's conflict rule), splitting, deleting, collecting the content of deleted
// items and merging neighbours after every transaction, in the library's order.
#include <algorithm>
#include <cmath>

#include "ydoc/internal.hpp"

namespace dadedi_zod::ydoc {

// Ranges are appended in the order deletions happen, so a client's list may be unsorted or
// overlapping until sort_and_merge_delete_set runs; is_deleted relies on that having been done.
void add_to_delete_set(DeleteSet& ds, Client client, Clock clock, Clock len) {
  ds[client].push_back(DeleteItem{clock, len});
}

// Sorts a client's ranges by clock, then compacts them in place, with j as the count of ranges
// kept so far. Ranges {0,3}, {3,2}, {7,1} become {0,5}, {7,1}: 0+3 reaches 3, so those join, but
// 0+5 does not reach 7.
void sort_and_merge_delete_set(DeleteSet& ds) {
  for (auto& [client, dels] : ds) {
    std::stable_sort(dels.begin(), dels.end(), [](const DeleteItem& a, const DeleteItem& b) { return a.clock < b.clock; });
    std::size_t j = 1;
    for (std::size_t i = 1; i < dels.size(); ++i) {
      DeleteItem& left = dels[j - 1];
      const DeleteItem right = dels[i];
      if (left.clock + left.len >= right.clock) {
        // The maximum matters when the right range lies inside the left one: {0,10} with {2,3}
        // must stay 10 long, not shrink to 5.
        left.len = std::max(left.len, right.clock + right.len - left.clock);
      } else {
        dels[j++] = right;
      }
    }
    if (!dels.empty()) dels.resize(j);
  }
}

// The first set that holds a client gathers that client's ranges from the later sets too, so a
// client already in the result is skipped when it turns up again. The inputs are left unchanged
// and need not be sorted.
DeleteSet merge_delete_sets(const std::vector<const DeleteSet*>& dss) {
  DeleteSet merged;
  for (std::size_t k = 0; k < dss.size(); ++k) {
    for (const auto& [client, dels_left] : *dss[k]) {
      if (merged.has(client)) continue;
      std::vector<DeleteItem> dels = dels_left;
      for (std::size_t i = k + 1; i < dss.size(); ++i) {
        if (auto* more = dss[i]->find(client)) dels.insert(dels.end(), more->begin(), more->end());
      }
      merged.set(client, std::move(dels));
    }
  }
  sort_and_merge_delete_set(merged);
  return merged;
}

// Binary search over half-open ranges: {4,3} covers clocks 4, 5 and 6 but not 7. The list must be
// sorted and free of overlaps, or the search may turn to the wrong half.
bool is_deleted(const DeleteSet& ds, ID id) {
  const auto* dis = ds.find(id.client);
  if (!dis) return false;
  std::size_t left = 0, right = dis->size();
  while (left < right) {
    std::size_t mid = (left + right) / 2;
    const DeleteItem& d = (*dis)[mid];
    if (d.clock <= id.clock) {
      if (id.clock < d.clock + d.len) return true;
      left = mid + 1;
    } else {
      right = mid;
    }
  }
  return false;
}

// map_keys keeps the order in which keys were first set. Overwriting a key replaces its item but
// not its place, so walks over map_keys, such as the one in content_delete, run in a stable order.
void Type::map_set(const std::u16string* key, Item* it) {
  auto [pos, fresh] = map.emplace(key, it);
  if (fresh) {
    map_keys.push_back(key);
  } else {
    pos->second = it;
  }
}

// Holds the initial entries of a nested type until the type has an item in a document;
// integrate_type then inserts them as ordinary operations. The text and array forms below work the
// same way.
std::shared_ptr<Prelim> prelim_map(std::vector<std::pair<std::u16string, Value>> entries) {
  auto p = std::make_shared<Prelim>();
  p->ref = TypeRef::map;
  p->entries = std::move(entries);
  return p;
}
std::shared_ptr<Prelim> prelim_text(std::u16string text) {
  auto p = std::make_shared<Prelim>();
  p->ref = TypeRef::text;
  p->text = std::move(text);
  return p;
}
std::shared_ptr<Prelim> prelim_array(std::vector<Value> items) {
  auto p = std::make_shared<Prelim>();
  p->ref = TypeRef::array;
  p->items = std::move(items);
  return p;
}

// Length in clock units, which an item takes over as its own. A string counts UTF-16 code units,
// value arrays count their elements, and a type or a format mark takes one clock.
Clock Content::length() const {
  switch (ref) {
    case ContentRef::deleted: return len;
    case ContentRef::string: return str.size();
    case ContentRef::any:
    case ContentRef::json: return x ? x->arr.size() : 0;
    default: return 1;
  }
}

// Deleted content and format marks use up clocks but add nothing to the parent's visible length.
bool Content::countable() const { return ref != ContentRef::deleted && ref != ContentRef::format; }

ContentExtra& Content::extra() {
  if (!x) x = std::make_shared<ContentExtra>();
  return *x;
}

// Answers the next clock expected from the client: a last struct at clock 7 with length 3 gives
// 10. Looking at the last struct is enough because add_struct keeps the list in order without
// gaps. An unknown client gives 0.
Clock get_state(const StructStore& store, Client client) {
  const auto* structs = store.clients.find(client);
  if (!structs || structs->empty()) return 0;
  const Item* last = structs->back();
  return last->id.clock + last->length;
}

StateVector get_state_vector(const StructStore& store) {
  StateVector sm;
  for (const auto& [client, structs] : store.clients) {
    const Item* last = structs.back();
    sm.set(client, last->id.clock + last->length);
  }
  return sm;
}

namespace detail {

// Finds the struct whose range covers the clock, not just one that starts there. With structs at 0
// (length 3) and 3 (length 4), clock 5 gives index 1. A clock outside the list throws.
std::size_t find_index_ss(const std::vector<Item*>& structs, Clock clock) {
  std::size_t left = 0, right = structs.size();
  while (left < right) {
    std::size_t mid = (left + right) / 2;
    const Item* s = structs[mid];
    if (s->id.clock <= clock) {
      if (clock < s->id.clock + s->length) return mid;
      left = mid + 1;
    } else {
      right = mid;
    }
  }
  throw InternalError("struct not found");
}

// Makes a struct begin exactly at the clock, splitting the one that covers it if needed, and
// answers its index. The new right part goes directly behind the left so the list stays sorted.
// Structs that are not items are not split, so the result may then start earlier. Inserting shifts
// the later indexes.
std::size_t find_index_clean_start(Transaction& tr, std::vector<Item*>& structs, Clock clock) {
  std::size_t index = find_index_ss(structs, clock);
  Item* s = structs[index];
  if (s->id.clock < clock && s->is_item()) {
    Item* right = split_item(tr, s, clock - s->id.clock);
    structs.insert(structs.begin() + static_cast<std::ptrdiff_t>(index) + 1, right);
    return index + 1;
  }
  return index;
}

Item* get_item_clean_start(Transaction& tr, ID id) {
  auto* structs = tr.doc->store.clients.find(id.client);
  if (!structs) throw InternalError("client not found");
  return (*structs)[find_index_clean_start(tr, *structs, id.clock)];
}

// Counterpart of get_item_clean_start: the answered item ends at the given id. For an item at
// clock 10 with length 5 and id clock 12, the split is at 12-10+1 = 3, leaving 10 to 12 on the
// left and 13 to 14 on the right.
Item* get_item_clean_end(Transaction& tr, StructStore& store, ID id) {
  auto* structs = store.clients.find(id.client);
  if (!structs) throw InternalError("client not found");
  std::size_t index = find_index_ss(*structs, id.clock);
  Item* s = (*structs)[index];
  if (id.clock != s->id.clock + s->length - 1 && s->kind != StructKind::gc) {
    Item* right = split_item(tr, s, id.clock - s->id.clock + 1);
    structs->insert(structs->begin() + static_cast<std::ptrdiff_t>(index) + 1, right);
  }
  return s;
}

// Rejects a struct that does not start where the client's last one ended. The binary searches and
// get_state depend on this unbroken sequence.
void add_struct(StructStore& store, Item* s) {
  auto& structs = store.clients[s->id.client];
  if (!structs.empty()) {
    const Item* last = structs.back();
    if (last->id.clock + last->length != s->id.clock) throw InternalError("struct out of order");
  }
  structs.push_back(s);
}

// The replacement must cover the same clocks as the old struct, since it takes over its slot and
// the neighbours are not adjusted.
void replace_struct(StructStore& store, Item* s, Item* replacement) {
  auto& structs = store.clients[s->id.client];
  structs[find_index_ss(structs, s->id.clock)] = replacement;
}

Content content_string(std::u16string s) {
  Content c;
  c.ref = ContentRef::string;
  c.str = std::move(s);
  return c;
}
Content content_format(std::u16string key, Any value) {
  Content c;
  c.ref = ContentRef::format;
  c.extra().key = std::move(key);
  c.extra().value = std::move(value);
  return c;
}
Content content_any(AnyArray arr) {
  Content c;
  c.ref = ContentRef::any;
  c.extra().arr = std::move(arr);
  return c;
}
Content content_deleted(Clock len) {
  Content c;
  c.ref = ContentRef::deleted;
  c.len = len;
  return c;
}
Content content_type(Type* t) {
  Content c;
  c.ref = ContentRef::type;
  c.type = t;
  return c;
}

namespace {

// The left part of a split keeps the whole buffer it was cut from: an item split again and again
// (a deletion of every other letter) would hold the square of its length in spare capacity.
template <class Buffer>
void shed_spare(Buffer& b) {
  // With 10 elements left, the buffer is shrunk once its capacity exceeds 36; the constant spares
  // small buffers a reallocation at each split.
  if (b.capacity() > 2 * b.size() + 16) b.shrink_to_fit();
}

}  // namespace

Content content_splice(Content& c, Clock offset) {
  Content right;
  right.ref = c.ref;
  switch (c.ref) {
    case ContentRef::deleted:
      right.len = c.len - offset;
      c.len = offset;
      break;
    case ContentRef::string: {
      right.str = c.str.substr(static_cast<std::size_t>(offset));
      c.str.resize(static_cast<std::size_t>(offset));
      shed_spare(c.str);
      // A split inside a surrogate pair would leave two broken halves: both become U+FFFD.
      if (offset > 0) {
        // Replacing halves one for one keeps both lengths, so clocks stay valid. Splitting a
        // letter followed by a surrogate pair at offset 2 gives the letter plus U+FFFD on the left
        // and one U+FFFD on the right.
        char16_t last = c.str[static_cast<std::size_t>(offset) - 1];
        if (last >= 0xD800 && last <= 0xDBFF) {
          c.str.back() = u'\uFFFD';
          if (right.str.empty()) right.str.assign(1, u'\uFFFD');
          else right.str[0] = u'\uFFFD';
        }
      }
      break;
    }
    case ContentRef::any:
    case ContentRef::json: {
      auto& arr = c.extra().arr;
      auto& rarr = right.extra().arr;
      rarr.assign(arr.begin() + static_cast<std::ptrdiff_t>(offset), arr.end());
      arr.resize(static_cast<std::size_t>(offset));
      shed_spare(arr);
      break;
    }
    default: throw InternalError("content cannot be split");
  }
  return right;
}

namespace {

// The copy starts empty: children are not carried over, and it has no item until it is integrated.
Type* copy_type(Doc& doc, const Type* t) {
  Type* n = doc.new_type(t->ref);
  n->name = t->name;
  return n;
}

}  // namespace

Content content_copy(Doc& doc, const Content& c) {
  Content n = c;  // the extra part is shared: the library shares values between copies too
  if (c.ref == ContentRef::type && c.type) n.type = copy_type(doc, c.type);
  return n;
}

// Sets the new item's own links only. Neighbours, the parent's map and the struct store are
// untouched; integrate or split_item has to connect them.
Item* make_item(Doc& doc, ID id, Item* left, std::optional<ID> origin, Item* right,
                std::optional<ID> right_origin, Type* parent, const std::u16string* parent_sub, Content content) {
  Item* it = doc.new_item();
  it->id = id;
  // Must be read before the content is moved into the item below.
  it->length = content.length();
  it->left = left;
  it->origin = origin;
  it->right = right;
  it->right_origin = right_origin;
  it->parent = parent;
  it->parent_sub = parent_sub;
  it->info = content.countable() ? Item::kCountable : 0;
  it->content = std::move(content);
  return it;
}

// Cuts an item in two without changing the document's content. An item at clock 10 with length 5
// and diff 2 keeps 10 to 11, and the new one covers 12 to 14 with origin 11. The caller must
// insert the result into the client's struct list right behind the left part, as the clean-start
// and clean-end functions do.
Item* split_item(Transaction& tr, Item* left, Clock diff) {
  Doc& doc = *tr.doc;
  ID id{left->id.client, left->id.clock + diff};
  Item* right = make_item(doc, id, left, ID{id.client, id.clock - 1}, left->right, left->right_origin, left->parent,
                          left->parent_sub, content_splice(left->content, diff));
  if (left->deleted()) right->mark_deleted();
  if (left->keep()) right->set_keep(true);
  if (left->redone) right->redone = ID{left->redone->client, left->redone->clock + diff};
  left->right = right;
  if (right->right) right->right->left = right;
  // Queues the cut for cleanup, which tries to join the two parts again at the end of the
  // transaction.
  tr.merge_structs.push_back(right->id);
  // A map entry points at the last item of its key's chain, which is now the right part.
  if (right->parent_sub && !right->right) right->parent->map_set(right->parent_sub, right);
  left->length = diff;
  return right;
}

// Records which types changed. A root type is always entered; a nested one only if its item
// existed before the transaction and is not deleted. The flag turns true once a list change (no
// key) is seen, and later key changes do not reset it.
void add_changed_type(Transaction& tr, Type* type, const std::u16string* parent_sub) {
  Item* item = type->item;
  if (item == nullptr) {
    bool& list = tr.changed[type];
    if (!parent_sub) list = true;
    return;
  }
  const Clock* before = tr.before_state.find(item->id.client);
  if (item->id.clock < (before ? *before : 0) && !item->deleted()) {
    bool& list = tr.changed[type];
    if (!parent_sub) list = true;
  }
}

// A root type has depth 0 and a type held directly by it has depth 1. The walk stops soon after
// the limit, as callers need only know that it is exceeded.
int type_depth(const Type* t) {
  int d = 0;
  while (t && t->item) {
    ++d;
    t = t->item->parent;
    if (d > kMaxTypeDepth + 1) break;
  }
  return d;
}

namespace {

void integrate_type(Transaction& tr, Type* t, Item* item);

void content_integrate(Transaction& tr, Item* item) {
  Content& c = item->content;
  switch (c.ref) {
    case ContentRef::deleted:
      // Content that arrives already deleted goes into the delete set as well, so this
      // transaction's clean-up covers it.
      add_to_delete_set(tr.delete_set, item->id.client, item->id.clock, c.len);
      item->mark_deleted();
      break;
    case ContentRef::format:
      // Search markers do not work with formatting: the text drops them for good.
      item->parent->has_markers = false;
      item->parent->markers.clear();
      item->parent->has_formatting = true;
      break;
    case ContentRef::type: integrate_type(tr, c.type, item); break;
    default: break;
  }
}

void integrate_type(Transaction& tr, Type* t, Item* item) {
  t->doc = tr.doc;
  // The links must be set before the initial content goes in, because those inserts look up
  // through the type's item to its ancestors.
  t->item = item;
  // Moved out so that the initial content is inserted only once.
  std::shared_ptr<Prelim> p = std::move(t->prelim);
  if (!p) return;
  switch (t->ref) {
    case TypeRef::map:
    case TypeRef::xml_hook:
      for (const auto& [key, value] : p->entries) map_set(tr, t, key, value);
      break;
    case TypeRef::text:
    case TypeRef::xml_text:
      if (p->text && !p->text->empty()) text_insert(tr, t, 0, *p->text);
      break;
    case TypeRef::array:
      list_insert(tr, t, 0, p->items);
      break;
    default: break;
  }
}

// Deletes the children of a nested type along with it. For map keys, visiting the current item is
// enough: integrate deletes an older value when a newer one takes its place.
void content_delete(Transaction& tr, Item* item) {
  if (item->content.ref != ContentRef::type) return;
  Type* t = item->content.type;
  auto visit = [&](Item* it) {
    if (!it->deleted()) {
      delete_item(tr, it);
    } else {
      const Clock* before = tr.before_state.find(it->id.client);
      // Deleted before this transaction: merge it with its neighbours at the end if possible.
      if (it->id.clock < (before ? *before : 0)) tr.merge_structs.push_back(it->id);
    }
  };
  for (Item* it = t->start; it; it = it->right) visit(it);
  for (const std::u16string* key : t->map_keys) {
    if (Item* it = t->map_get(key)) visit(it);
  }
  // A type that is gone needs no observer call, even if it changed earlier in this transaction.
  tr.changed.erase(t);
}

// Turns the children of a collected type into gc structs. Map chains are walked leftwards from the
// current value, which also reaches the overwritten values. Clearing start and map then drops the
// type's links to the replaced items.
void content_gc(StructStore& store, Item* item) {
  if (item->content.ref != ContentRef::type) return;
  Type* t = item->content.type;
  for (Item* it = t->start; it;) {
    Item* next = it->right;
    gc_item(store, it, true);
    it = next;
  }
  t->start = nullptr;
  for (const std::u16string* key : t->map_keys) {
    for (Item* it = t->map_get(key); it;) {
      Item* prev = it->left;
      gc_item(store, it, true);
      it = prev;
    }
  }
  t->map.clear();
  t->map_keys.clear();
}

}  // namespace

void delete_item(Transaction& tr, Item* item) {
  if (item->deleted()) return;
  Type* parent = item->parent;
  if (item->countable() && !item->parent_sub) parent->length -= item->length;
  // Marked before the children are visited: add_changed_type then sees a deleted owner and does
  // not enter the nested type for each child. It also makes a repeated call return at once.
  item->mark_deleted();
  add_to_delete_set(tr.delete_set, item->id.client, item->id.clock, item->length);
  add_changed_type(tr, parent, item->parent_sub);
  content_delete(tr, item);
}

// Frees the content of a deleted item while keeping its clocks. If the parent is collected too, a
// bare gc struct takes its place; otherwise the item stays linked among its siblings, whose
// origins may refer to it, and just its content becomes a length.
void gc_item(StructStore& store, Item* item, bool parent_gcd) {
  if (!item->is_item() || !item->deleted()) return;
  content_gc(store, item);
  if (parent_gcd) {
    Item* g = item->parent && item->parent->doc ? item->parent->doc->new_item() : nullptr;
    if (!g) return;
    g->kind = StructKind::gc;
    g->id = item->id;
    g->length = item->length;
    replace_struct(store, item, g);
  } else {
    item->content = content_deleted(item->length);
  }
}

// Places an item in its parent's list and in the store, giving the same order on every peer
// whatever the order of arrival. offset counts the leading units the store already holds: an item
// at clock 10 with length 5 and offset 2 goes in as clock 12 with length 3, behind the unit at
// clock 11.
void integrate(Transaction& tr, Item* it, Clock offset) {
  StructStore& store = tr.doc->store;
  if (it->kind == StructKind::gc) {
    if (offset > 0) {
      it->id.clock += offset;
      it->length -= offset;
    }
    add_struct(store, it);
    return;
  }
  if (offset > 0) {
    it->id.clock += offset;
    it->left = get_item_clean_end(tr, store, ID{it->id.client, it->id.clock - 1});
    it->origin = it->left->last_id();
    it->content = content_splice(it->content, offset);
    it->length -= offset;
  }
  if (it->parent && it->content.ref == ContentRef::type && type_depth(it->parent) >= kMaxTypeDepth) {
    it->parent = nullptr;  // nested too deep: kept as a gap, like content whose parent is gone
  }
  if (!it->parent) {
    it->kind = StructKind::gc;
    it->content = Content{};
    it->left = it->right = nullptr;
    // Stored even without a parent, since the client's next struct must start where this one ends.
    add_struct(store, it);
    return;
  }
  Type* parent = it->parent;
  // The scan is skipped when nothing lies between the intended neighbours: left and right are
  // adjacent, or there is no left and right is the head of the list.
  if ((!it->left && (!it->right || it->right->left != nullptr)) || (it->left && it->left->right != it->right)) {
    Item* left = it->left;
    Item* o;
    if (left) {
      o = left->right;
    } else if (it->parent_sub) {
      o = parent->map_get(it->parent_sub);
      while (o && o->left) o = o->left;
    } else {
      o = parent->start;
    }
    // Between the origin and this item: the items passed, and among them those that conflict
    // with this one. Membership is a stamp on the item; clearing the conflicting set takes a
    // new stamp.
    Doc& doc = *tr.doc;
    // seen stays fixed for the whole scan and marks every item passed; conflict is renewed
    // whenever left moves, so it marks just the items passed since then.
    const std::uint64_t seen = doc.next_stamp();
    std::uint64_t conflict = doc.next_stamp();
    while (o && o != it->right) {
      o->seen_stamp = seen;
      o->conflict_stamp = conflict;
      if (same(it->origin, o->origin)) {
        // Same origin: the lower client id goes first. If clients 3 and 7 insert at the same spot,
        // 7 moves past 3, while 3 arriving second stops in front of 7, so both orders of arrival
        // give 3, 7.
        if (o->id.client < it->id.client) {
          left = o;
          conflict = doc.next_stamp();
        } else if (same(it->right_origin, o->right_origin)) {
          break;
        }
      } else if (o->origin && get_item(store, *o->origin)->seen_stamp == seen) {
        if (get_item(store, *o->origin)->conflict_stamp != conflict) {
          left = o;
          conflict = doc.next_stamp();
        }
      } else {
        // The other item's origin lies before the scanned stretch, so nothing from here on
        // competes for this place.
        break;
      }
      o = o->right;
    }
    it->left = left;
  }
  if (it->left) {
    Item* right = it->left->right;
    it->right = right;
    it->left->right = it;
  } else {
    Item* r;
    if (it->parent_sub) {
      r = parent->map_get(it->parent_sub);
      while (r && r->left) r = r->left;
    } else {
      r = parent->start;
      parent->start = it;
    }
    it->right = r;
  }
  if (it->right) {
    it->right->left = it;
  } else if (it->parent_sub) {
    // Last in its key's chain means this is the current value: the map points to it and the value
    // before it is deleted. An item that ends up with a right neighbour has lost to a concurrent
    // write and is deleted at the end of this function.
    parent->map_set(it->parent_sub, it);
    if (it->left) delete_item(tr, it->left);
  }
  if (!it->parent_sub && it->countable() && !it->deleted()) parent->length += it->length;
  // Stored before its content is integrated, because a nested type then inserts its initial
  // content, and add_struct accepts a client's structs only in clock order.
  add_struct(store, it);
  content_integrate(tr, it);
  add_changed_type(tr, parent, it->parent_sub);
  if ((parent->item && parent->item->deleted()) || (it->parent_sub && it->right)) delete_item(tr, it);
}

// Appends right to left if the two could have been created as one item: consecutive clocks of one
// client, adjacent in the list, right's origin being left's last unit, and the same right origin,
// deletion state and kind of content. The caller removes right from the struct list.
bool merge_with(Item* left, Item* right) {
  if (left->kind != right->kind) return false;
  if (left->kind != StructKind::item) {
    left->length += right->length;
    return true;
  }
  if (!(same(right->origin, left->last_id()) && left->right == right && same(left->right_origin, right->right_origin) &&
        left->id.client == right->id.client && left->id.clock + left->length == right->id.clock &&
        left->deleted() == right->deleted() && !left->redone && !right->redone &&
        left->content.ref == right->content.ref)) {
    return false;
  }
  Content& a = left->content;
  const Content& b = right->content;
  switch (a.ref) {
    case ContentRef::deleted: a.len += b.len; break;
    case ContentRef::string: a.str += b.str; break;
    case ContentRef::any:
    case ContentRef::json: {
      // Values are shared with copies made by the undo manager: concatenate into a new array.
      auto x = std::make_shared<ContentExtra>(*a.x);
      x->arr.insert(x->arr.end(), b.x->arr.begin(), b.x->arr.end());
      a.x = std::move(x);
      break;
    }
    default: return false;
  }
  if (Type* p = left->parent; p && p->has_markers) {
    for (Marker& m : p->markers) {
      if (m.p == right) {
        m.p = left;
        // A marker that moves to the start of left must step back by left's old length, so this
        // runs before the length grows: index 8 with a left of length 3 becomes 5.
        if (!left->deleted() && left->countable()) m.index -= left->length;
      }
    }
  }
  if (right->keep()) left->set_keep(true);
  left->right = right->right;
  if (left->right) left->right->left = left;
  left->length += right->length;
  return true;
}

// Carries the flag up through the owning items and stops at the first ancestor that already has
// it.
void keep_item(Item* item, bool keep) {
  while (item && item->keep() != keep) {
    item->set_keep(keep);
    item = item->parent ? item->parent->item : nullptr;
  }
}

bool is_parent_of(const Type* parent, const Item* child) {
  while (child) {
    if (child->parent == parent) return true;
    child = child->parent ? child->parent->item : nullptr;
  }
  return false;
}

// Applies a change's effects on the type itself and records it with all its ancestors in
// changed_parent_types. Markers are dropped after a change that is not local, since their cached
// indexes may no longer fit.
void call_observer(Transaction& tr, Type* type) {
  bool clears_markers = type->ref == TypeRef::array || type->is_text();
  if (clears_markers && !tr.local && type->has_markers) type->markers.clear();
  if (type->ref == TypeRef::abstract) return;
  for (Type* t = type;;) {
    tr.changed_parent_types.insert(t);
    if (!t->item) break;
    t = t->item->parent;
  }
  if (type->is_text() && !tr.local && type->has_formatting) tr.need_formatting_cleanup = true;
}

namespace {

// Merges structs[pos] into its left neighbours while they merge; answers how many merged.
std::size_t try_to_merge_with_lefts(std::vector<Item*>& structs, std::size_t pos) {
  Item* right = structs[pos];
  std::size_t i = pos;
  while (i > 0) {
    Item* left = structs[i - 1];
    if (left->deleted() == right->deleted() && left->kind == right->kind && merge_with(left, right)) {
      right = left;
      --i;
      continue;
    }
    break;
  }
  std::size_t merged = pos - i;
  if (merged) {
    // The merged entries are erased in one go: pos 5 with 2 merged removes slots 4 and 5, leaving
    // the joined struct at 3.
    structs.erase(structs.begin() + static_cast<std::ptrdiff_t>(pos + 1 - merged),
                  structs.begin() + static_cast<std::ptrdiff_t>(pos + 1));
  }
  return merged;
}

// Visits the structs that start within each deleted range and collects those not flagged keep.
// Collecting replaces entries but does not add or remove any, so the indexes hold during the walk.
void try_gc_delete_set(const DeleteSet& ds, StructStore& store) {
  for (const auto& [client, items] : ds) {
    auto* structs = store.clients.find(client);
    if (!structs) continue;
    for (std::size_t di = items.size(); di-- > 0;) {
      const DeleteItem& d = items[di];
      Clock end = d.clock + d.len;
      for (std::size_t si = find_index_ss(*structs, d.clock); si < structs->size(); ++si) {
        Item* s = (*structs)[si];
        if (s->id.clock >= end) break;
        if (s->is_item() && s->deleted() && !s->keep()) gc_item(store, s, false);
      }
    }
  }
}

void try_merge_delete_set(const DeleteSet& ds, StructStore& store) {
  for (const auto& [client, items] : ds) {
    auto* structs = store.clients.find(client);
    if (!structs) continue;
    for (std::size_t di = items.size(); di-- > 0;) {
      const DeleteItem& d = items[di];
      // Starts one struct past the range, so that the right neighbour can join too. The index is
      // signed because it can drop below zero: at 1 with one merge it becomes 1-2 = -1.
      std::int64_t si = std::min<std::int64_t>(static_cast<std::int64_t>(structs->size()) - 1,
                                               1 + static_cast<std::int64_t>(find_index_ss(*structs, d.clock + d.len - 1)));
      while (si > 0 && (*structs)[static_cast<std::size_t>(si)]->id.clock >= d.clock) {
        si -= 1 + static_cast<std::int64_t>(try_to_merge_with_lefts(*structs, static_cast<std::size_t>(si)));
      }
    }
  }
}

}  // namespace

}  // namespace detail

using namespace detail;

Doc::Doc(Client id, std::string g) : client_id(id), guid(std::move(g)) {}

Doc::~Doc() = default;

Item* Doc::new_item() { return &items_.emplace_back(); }

Type* Doc::new_type(TypeRef ref) {
  Type& t = types_.emplace_back();
  t.ref = ref;
  t.doc = this;
  t.has_markers = ref == TypeRef::array || ref == TypeRef::text || ref == TypeRef::xml_text;
  return &t;
}

// Equal keys yield the same pointer, which is what lets a type's map be looked up by pointer.
const std::u16string* Doc::intern(std::u16string_view key) { return &*keys_.emplace(key).first; }

// Finds or creates a root type by name. A root that already has a concrete kind is answered as it
// is, even if another kind is asked for.
Type* Doc::get(std::u16string_view name, TypeRef ref) {
  for (auto& [n, t] : share_) {
    if (n != name) continue;
    if (ref != TypeRef::abstract && t->ref != ref && t->ref == TypeRef::abstract) {
      // A root first seen in an update takes the kind asked for, with what it holds.
      t->ref = ref;
      t->has_markers = ref == TypeRef::array || ref == TypeRef::text || ref == TypeRef::xml_text;
    }
    return t;
  }
  Type* t = new_type(ref);
  t->root_name = std::u16string(name);
  share_.emplace_back(std::u16string(name), t);
  return t;
}

// A call made while a transaction is open joins it, and its own origin and local arguments are
// then ignored. The outermost call takes the state before f runs, which cleanup later compares to
// find what is new.
void Doc::transact(const std::function<void(Transaction&)>& f, std::string_view origin, bool local) {
  bool initial = false;
  if (!current_) {
    initial = true;
    auto tr = std::make_unique<Transaction>();
    tr->doc = this;
    tr->before_state = get_state_vector(store);
    tr->origin = std::string(origin);
    tr->local = local;
    current_ = tr.get();
    cleanups_.push_back(std::move(tr));
  }
  Transaction* tr = current_;
  // False for a transaction opened during clean-up: it is only queued, and the loop already
  // running in cleanup_transactions reaches it.
  bool first = initial && cleanups_.front().get() == tr;
  try {
    f(*tr);
  } catch (...) {
    // Only a broken invariant gets here (refused input is caught before it is applied): drop
    // the transaction; the outermost call drops those queued behind it.
    if (initial) {
      current_ = nullptr;
      if (first) cleanups_.clear();
    }
    throw;
  }
  if (!initial) return;
  current_ = nullptr;
  if (first) cleanup_transactions();
}

void Doc::cleanup_transactions() {
  // A clean-up step may open new transactions (the formatting clean-up, the undo manager's
  // clearing); they queue behind and are cleaned up in turn.
  try {
    // The size is read anew on each round because the queue can grow meanwhile; the transactions
    // are held by pointer, so growth does not move the one in progress.
    for (std::size_t i = 0; i < cleanups_.size(); ++i) cleanup(*cleanups_[i]);
  } catch (...) {
    cleanups_.clear();
    throw;
  }
  cleanups_.clear();
}

void Doc::cleanup(Transaction& tr) {
  sort_and_merge_delete_set(tr.delete_set);
  tr.after_state = get_state_vector(store);
  // Observers in the order the library calls them, as far as they change the document: the
  // types' own (search markers, the formatting flag), then the undo manager, then the
  // formatting clean-up after a peer's change.
  std::vector<Type*> changed;
  changed.reserve(tr.changed.size());
  for (auto& [t, list] : tr.changed) changed.push_back(t);
  for (Type* t : changed) {
    if (!t->item || !t->item->deleted()) call_observer(tr, t);
  }
  if (undo_manager) undo_manager->after_transaction(tr);
  if (tr.need_formatting_cleanup) cleanup_ytext_after_transaction(tr);

  // Collecting comes before merging: a deleted string and a deleted value array differ in kind,
  // but once both are plain deleted content they can join.
  if (gc) try_gc_delete_set(tr.delete_set, store);
  try_merge_delete_set(tr.delete_set, store);
  for (const auto& [client, clock] : tr.after_state) {
    const Clock* b = tr.before_state.find(client);
    Clock before = b ? *b : 0;
    if (before == clock) continue;
    auto& structs = *store.clients.find(client);
    // Begins at the first struct new to this transaction, which may still join an older one on its
    // left. Index 0 has no left neighbour, hence the minimum of 1.
    std::int64_t first = std::max<std::int64_t>(static_cast<std::int64_t>(find_index_ss(structs, before)), 1);
    for (std::int64_t i = static_cast<std::int64_t>(structs.size()) - 1; i >= first;) {
      i -= 1 + static_cast<std::int64_t>(try_to_merge_with_lefts(structs, static_cast<std::size_t>(i)));
    }
  }
  for (std::size_t i = tr.merge_structs.size(); i-- > 0;) {
    // Ids are kept rather than pointers, as earlier merges may have removed the struct itself; the
    // lookup finds whichever struct covers that clock now.
    ID id = tr.merge_structs[i];
    auto& structs = *store.clients.find(id.client);
    std::size_t pos = find_index_ss(structs, id.clock);
    // Tries the right neighbour first. More than one merge means that the struct at pos has itself
    // been absorbed to the left, so nothing remains to be done for it.
    if (pos + 1 < structs.size() && try_to_merge_with_lefts(structs, pos + 1) > 1) continue;
    if (pos > 0) try_to_merge_with_lefts(structs, pos);
  }
  if (!tr.local) {
    const Clock* a = tr.after_state.find(client_id);
    const Clock* b = tr.before_state.find(client_id);
    if ((a ? std::optional<Clock>(*a) : std::nullopt) != (b ? std::optional<Clock>(*b) : std::nullopt)) {
      // A peer wrote with our client id: take another so our next items do not clash.
      client_id = new_client_id ? new_client_id() : client_id + 1;
    }
  }
  // Encoded after collecting and merging, so the update carries the compacted structs. The
  // callback is skipped when the writer answers false.
  if (on_update) {
    Encoder enc;
    if (write_update_from_transaction(enc, tr)) on_update(enc.buf(), tr);
  }
}

Item* get_item(StructStore& store, ID id) {
  auto* structs = store.clients.find(id.client);
  if (!structs) throw InternalError("client not found");
  return (*structs)[find_index_ss(*structs, id.clock)];
}

}  // namespace dadedi_zod::ydoc
