// The steps the CRDT's source files share: finding, splitting, integrating, deleting, collecting
// and merging structs, and writing them. Not for use outside dadedi-zod/src/ydoc.
#pragma once

#include <stdexcept>

#include "ydoc/lib0.hpp"
#include "ydoc/ydoc.hpp"

namespace dadedi_zod::ydoc::detail {

// A broken invariant of the store (a clock that must exist and does not). Only hostile input can
// reach one, and the checks before integration are meant to keep it out.
struct InternalError : std::logic_error {
  using std::logic_error::logic_error;
};

// Types nest at most this deep; deeper ones from an update are dropped like content whose parent
// is gone. Deleting and collecting a type walk its children recursively.
inline constexpr int kMaxTypeDepth = 100;

inline bool same(const std::optional<ID>& a, const std::optional<ID>& b) {
  return a.has_value() == b.has_value() && (!a || *a == *b);
}

std::size_t find_index_ss(const std::vector<Item*>& structs, Clock clock);
std::size_t find_index_clean_start(Transaction& tr, std::vector<Item*>& structs, Clock clock);
Item* get_item_clean_start(Transaction& tr, ID id);
Item* get_item_clean_end(Transaction& tr, StructStore& store, ID id);
Item* split_item(Transaction& tr, Item* left, Clock diff);
void add_struct(StructStore& store, Item* s);
void replace_struct(StructStore& store, Item* s, Item* replacement);

template <class F>
void iterate_structs(Transaction& tr, std::vector<Item*>& structs, Clock clock_start, Clock len, F&& f) {
  if (len == 0) return;
  Clock clock_end = clock_start + len;
  std::size_t index = find_index_clean_start(tr, structs, clock_start);
  Item* s;
  do {
    s = structs[index++];
    if (clock_end < s->id.clock + s->length) find_index_clean_start(tr, structs, clock_end);
    f(s);
  } while (index < structs.size() && structs[index]->id.clock < clock_end);
}

template <class F>
void iterate_deleted_structs(Transaction& tr, const DeleteSet& ds, F&& f) {
  for (const auto& [client, deletes] : ds) {
    auto* structs = tr.doc->store.clients.find(client);
    if (!structs || structs->empty()) continue;
    Item* last = structs->back();
    Clock state = last->id.clock + last->length;
    for (std::size_t i = 0; i < deletes.size() && deletes[i].clock < state; ++i) {
      iterate_structs(tr, *structs, deletes[i].clock, deletes[i].len, f);
    }
  }
}

// An item with the script library's constructor: countable from its content.
Item* make_item(Doc& doc, ID id, Item* left, std::optional<ID> origin, Item* right,
                std::optional<ID> right_origin, Type* parent, const std::u16string* parent_sub, Content content);
void integrate(Transaction& tr, Item* item, Clock offset);
void delete_item(Transaction& tr, Item* item);
void gc_item(StructStore& store, Item* item, bool parent_gcd);
bool merge_with(Item* left, Item* right);
void add_changed_type(Transaction& tr, Type* type, const std::u16string* parent_sub);
void keep_item(Item* item, bool keep);
bool is_parent_of(const Type* parent, const Item* child);
int type_depth(const Type* t);

// Contents: the right part after `offset` (the left keeps the rest), a copy, the JSON-able
// constructors.
Content content_splice(Content& c, Clock offset);
Content content_copy(Doc& doc, const Content& c);
Content content_string(std::u16string s);
Content content_format(std::u16string key, Any value);
Content content_any(AnyArray arr);
Content content_deleted(Clock len);
Content content_type(Type* t);

// The version-1 writers.
void write_item(Encoder& enc, const Item* s, Clock offset);
void write_content(Encoder& enc, const Content& c, Clock offset);
void write_delete_set(Encoder& enc, const DeleteSet& ds);
void write_clients_structs(Encoder& enc, const StructStore& store, const StateVector& sm);
DeleteSet delete_set_from_store(const StructStore& store);
bool write_update_from_transaction(Encoder& enc, Transaction& tr);

void cleanup_ytext_after_transaction(Transaction& tr);
void call_observer(Transaction& tr, Type* type);

// Undo: an item re-created from one that was deleted (or null when it cannot be).
Item* redo_item(Transaction& tr, Item* item, const std::vector<Item*>& redo_items, const DeleteSet& items_to_delete,
                bool ignore_remote_map_changes, const std::vector<StackItem>& undo_stack,
                const std::vector<StackItem>& redo_stack);

// Search markers of arrays and texts.
struct MarkerRef {
  Item* p;
  Clock index;
};
std::optional<MarkerRef> find_marker(Type* t, Clock index);
void update_marker_changes(Type* t, Clock index, std::int64_t len);

}  // namespace dadedi_zod::ydoc::detail
