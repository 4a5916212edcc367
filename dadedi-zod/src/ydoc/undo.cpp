// The undo manager of the script library: each tracked transaction (or each burst of them closer
// than the capture timeout) becomes a stack item of inserted and deleted ranges; undoing deletes
// the insertions and re-creates the deleted items as new items of this client, and the items it
// may need again are kept from garbage collection meanwhile.
#include <algorithm>
#include <unordered_set>

#include "ydoc/internal.hpp"

namespace dadedi_zod::ydoc {

using namespace detail;

namespace {

struct Redone {
  Item* item;
  Clock diff;
};

// Follows the links from a deleted item to its re-created copies and keeps the offset within the
// item. If id has clock 7 in an item starting at 5, diff is 2; with a copy starting at 20 the next
// lookup is for 22. The result is the last item in the chain and the offset in it.
Redone follow_redone(StructStore& store, ID id) {
  std::optional<ID> next = id;
  Clock diff = 0;
  Item* item = nullptr;
  do {
    if (diff > 0) next = ID{next->client, next->clock + diff};
    item = get_item(store, *next);
    diff = next->clock - item->id.clock;
    next = item->is_item() ? item->redone : std::nullopt;
  } while (next && item->is_item());
  return {item, diff};
}

bool deleted_by_stack(const std::vector<StackItem>& stack, ID id) {
  return std::any_of(stack.begin(), stack.end(), [&](const StackItem& s) { return is_deleted(s.deletions, id); });
}

Item* parent_item(const Item* it) { return it->parent ? it->parent->item : nullptr; }

}  // namespace

namespace detail {

// Re-creates a deleted item as a new one and returns the copy, or null if it cannot come back. An
// item that already has a copy yields that copy, so repeated calls and the recursion for parents
// do not create duplicates.
Item* redo_item(Transaction& tr, Item* item, const std::vector<Item*>& redo_items, const DeleteSet& items_to_delete,
                bool ignore_remote_map_changes, const std::vector<StackItem>& undo_stack,
                const std::vector<StackItem>& redo_stack) {
  Doc& doc = *tr.doc;
  if (item->redone) return get_item_clean_start(tr, *item->redone);
  Item* p_item = parent_item(item);
  Item* left = nullptr;
  Item* right = nullptr;
  // An item inside a deleted nested type needs a living parent first. The parent is re-created
  // only if it belongs to the same undo step or already has a copy; otherwise the item cannot
  // return either.
  if (p_item && p_item->deleted()) {
    bool listed = std::find(redo_items.begin(), redo_items.end(), p_item) != redo_items.end();
    if (!p_item->redone && (!listed || !redo_item(tr, p_item, redo_items, items_to_delete, ignore_remote_map_changes,
                                                  undo_stack, redo_stack))) {
      return nullptr;
    }
    while (p_item->redone) p_item = get_item_clean_start(tr, *p_item->redone);
  }
  Type* parent_type = p_item == nullptr ? item->parent
                                        : (p_item->is_item() && p_item->content.ref == ContentRef::type ? p_item->content.type : nullptr);
  if (!parent_type) return nullptr;
  // Follows the copies of a neighbour until one stands in the same parent as the new item. It
  // gives null if the chain ends before that, and the caller then tries the next neighbour.
  auto trace = [&](Item* t) {
    while (t && (!t->is_item() || parent_item(t) != p_item)) {
      t = t->is_item() && t->redone ? get_item_clean_start(tr, *t->redone) : nullptr;
    }
    return t;
  };
  if (!item->parent_sub) {
    left = item->left;
    right = item;
    while (left) {
      if (Item* t = trace(left)) {
        left = t;
        break;
      }
      left = left->left;
    }
    // The script library takes the first neighbour to the right that has a copy in the parent,
    // even when that copy stands before `left` (a neighbour re-created earlier as part of a
    // longer item): its origins then contradict each other, and peers place the new item
    // elsewhere than its author does. Only a copy after `left` bounds the new item.
    auto after_left = [&](const Item* cand) {
      if (!left) return true;
      for (const Item* o = left->right; o; o = o->right) {
        if (o == cand) return true;
      }
      return false;
    };
    while (right) {
      if (Item* t = trace(right); t && after_left(t)) {
        right = t;
        break;
      }
      right = right->right;
    }
  } else {
    right = nullptr;
    if (item->right && !ignore_remote_map_changes) {
      left = item;
      // Moves along the later values of this key as long as they were re-created, are about to be
      // undone or were deleted by a step on one of the stacks. Reaching the end means that no
      // foreign value is in the way.
      while (left && left->right &&
             (left->right->redone || is_deleted(items_to_delete, left->right->id) ||
              deleted_by_stack(undo_stack, left->right->id) || deleted_by_stack(redo_stack, left->right->id))) {
        left = left->right;
        while (left->redone) left = get_item_clean_start(tr, *left->redone);
      }
      // A peer set this key since: the old value cannot come back.
      if (left && left->right) return nullptr;
    } else {
      // The copy goes behind the current entry of the key, whatever that is.
      left = parent_type->map_get(item->parent_sub);
    }
    if (left && parent_item(left) != p_item) left = parent_type->map_get(item->parent_sub);
  }
  ID next{doc.client_id, get_state(doc.store, doc.client_id)};
  Item* redone = make_item(doc, next, left, left ? std::optional<ID>(left->last_id()) : std::nullopt, right,
                           right ? std::optional<ID>(right->id) : std::nullopt, parent_type, item->parent_sub,
                           content_copy(doc, item->content));
  // This link is what follow_redone and the check at the top rely on. The old item stays deleted,
  // and its content was copied rather than moved.
  item->redone = next;
  keep_item(redone, true);
  integrate(tr, redone, 0);
  return redone;
}

}  // namespace detail

UndoManager::UndoManager(Doc& doc, std::vector<Type*> scope, std::vector<std::string> tracked,
                         std::uint64_t capture_timeout_ms)
    : doc_(doc), scope_(std::move(scope)), tracked_(std::move(tracked)), capture_timeout_(capture_timeout_ms) {
  // The manager's own transactions must count as tracked, or undoing would never fill the redo
  // stack.
  tracked_.emplace_back(kUndoOrigin);
  doc_.undo_manager = this;
}

UndoManager::~UndoManager() {
  // Another manager may have registered itself with the document since, and its entry must stay.
  if (doc_.undo_manager == this) doc_.undo_manager = nullptr;
}

bool UndoManager::in_scope(const Item* item) const {
  return std::any_of(scope_.begin(), scope_.end(), [&](const Type* t) { return is_parent_of(t, item); });
}

void UndoManager::after_transaction(Transaction& tr) {
  bool touches = std::any_of(scope_.begin(), scope_.end(), [&](Type* t) { return tr.changed_parent_types.count(t) != 0; });
  bool tracked = std::find(tracked_.begin(), tracked_.end(), tr.origin) != tracked_.end();
  if (!touches || !tracked) return;
  bool undoing = undoing_;
  bool redoing = redoing_;
  // The inverse of an undo goes to the redo stack. Ordinary changes and redos both go to the undo
  // stack.
  std::vector<StackItem>& stack = undoing ? redo_stack_ : undo_stack_;
  if (undoing) {
    stop_capturing();
  } else if (!redoing) {
    // A fresh change makes the steps waiting for redo obsolete. A redo must not do this, as it
    // would lose the remaining steps.
    clear(false, true);
  }
  // Collects what the transaction created, per client, as clock ranges. A client going from 10 to
  // 14 gives a range of length 4 starting at 10.
  DeleteSet insertions;
  for (const auto& [client, end] : tr.after_state) {
    const Clock* b = tr.before_state.find(client);
    Clock start = b ? *b : 0;
    if (end > start) add_to_delete_set(insertions, client, start, end - start);
  }
  std::int64_t since = static_cast<std::int64_t>(now) - static_cast<std::int64_t>(last_change_);
  // Merges the change into the previous step when it comes soon enough. Undo and redo always get a
  // step of their own, and a last_change_ of 0 prevents merging.
  if (last_change_ > 0 && since < static_cast<std::int64_t>(capture_timeout_) && !stack.empty() && !undoing && !redoing) {
    StackItem& last = stack.back();
    last.deletions = merge_delete_sets({&last.deletions, &tr.delete_set});
    last.insertions = merge_delete_sets({&last.insertions, &insertions});
  } else {
    stack.push_back(StackItem{tr.delete_set, std::move(insertions)});
  }
  if (!undoing && !redoing) last_change_ = now;
  // The deleted items are marked to be kept because redo_item copies their content later. clear()
  // takes the mark off again.
  iterate_deleted_structs(tr, tr.delete_set, [&](Item* it) {
    if (it->is_item() && in_scope(it)) keep_item(it, true);
  });
}

void UndoManager::clear(bool undo_stack, bool redo_stack) {
  if (!((undo_stack && can_undo()) || (redo_stack && can_redo()))) return;
  doc_.transact([&](Transaction& tr) {
    auto release = [&](const StackItem& s) {
      iterate_deleted_structs(tr, s.deletions, [&](Item* it) {
        if (it->is_item() && in_scope(it)) keep_item(it, false);
      });
    };
    if (undo_stack) {
      // The release must come before the stack is emptied, since the ranges in its steps are the
      // only way to find the kept items.
      for (const auto& s : undo_stack_) release(s);
      undo_stack_.clear();
    }
    if (redo_stack) {
      for (const auto& s : redo_stack_) release(s);
      redo_stack_.clear();
    }
  });
}

// Takes steps off the stack until one changes something, and returns false if none did. Both
// undo() and redo() use it; the flag they set decides where after_transaction files the inverse
// step.
bool UndoManager::pop(std::vector<StackItem>& stack) {
  std::optional<StackItem> done;
  doc_.transact(
      [&](Transaction& tr) {
        StructStore& store = doc_.store;
        while (!stack.empty() && !done) {
          StackItem item = std::move(stack.back());
          stack.pop_back();
          std::vector<Item*> to_redo;
          std::unordered_set<Item*> to_redo_set;
          std::vector<Item*> to_delete;
          bool performed = false;
          iterate_deleted_structs(tr, item.insertions, [&](Item* s) {
            if (!s->is_item()) return;
            // The inserted item may have been deleted and re-created by an earlier undo and redo.
            // Its latest copy is then the one to delete, cut at the offset if the copy starts
            // earlier.
            if (s->redone) {
              Redone r = follow_redone(store, s->id);
              Item* target = r.item;
              if (r.diff > 0) target = get_item_clean_start(tr, ID{target->id.client, target->id.clock + r.diff});
              s = target;
            }
            if (!s->deleted() && in_scope(s)) to_delete.push_back(s);
          });
          iterate_deleted_structs(tr, item.deletions, [&](Item* s) {
            // Items both created and deleted within this step are left out, because bringing them
            // back would add content that was not there before it. The set filters duplicates and
            // the vector keeps the order.
            if (s->is_item() && in_scope(s) && !is_deleted(item.insertions, s->id) && to_redo_set.insert(s).second) {
              to_redo.push_back(s);
            }
          });
          for (Item* s : to_redo) {
            // The call stands left of || so that it runs for every item; the other way round, the
            // first success would skip all the rest.
            performed = redo_item(tr, s, to_redo, item.insertions, false, undo_stack_, redo_stack_) != nullptr || performed;
          }
          for (std::size_t i = to_delete.size(); i-- > 0;) {
            delete_item(tr, to_delete[i]);
            performed = true;
          }
          if (performed) done = std::move(item);
        }
        // Items were re-created and deleted here without update_marker_changes, so the marker
        // indexes of the changed lists no longer hold and the markers are thrown away.
        for (auto& [type, list] : tr.changed) {
          if (list && type->has_markers) type->markers.clear();
        }
      },
      kUndoOrigin);
  return done.has_value();
}

bool UndoManager::undo() {
  undoing_ = true;
  bool r = false;
  try {
    r = pop(undo_stack_);
  } catch (...) {
    // The flag must also be reset when pop throws, or after_transaction would file the next
    // ordinary changes on the redo stack.
    undoing_ = false;
    throw;
  }
  undoing_ = false;
  return r;
}

bool UndoManager::redo() {
  // While this is set, after_transaction puts the inverse on the undo stack and leaves the other
  // redo steps in place.
  redoing_ = true;
  bool r = false;
  try {
    r = pop(redo_stack_);
  } catch (...) {
    redoing_ = false;
    throw;
  }
  redoing_ = false;
  return r;
}

}  // namespace dadedi_zod::ydoc
