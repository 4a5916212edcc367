// Undo and redo of the script-library model: the steps of yjs's UndoManager (its popStackItem and
// redoItem, yjs 13.6) with one change, the one the engine module's model makes too. To re-create
// a deleted item of a list, yjs bounds it on the right by the first right neighbour that has a
// copy in the parent, even when that copy stands before the item's left neighbour (it was
// re-created earlier as part of a longer item). Its update then carries origins that contradict
// each other, and other windows place the item elsewhere than this one does (after Enter, undo,
// typing, Backspace at the paragraph start and undo, they show scrambled text). Here only a copy
// after the left neighbour bounds the item; where yjs's origins agree, the steps and the update
// bytes are yjs's own.
//
// Adapted from yjs (MIT License, Copyright (c) 2023 Kevin Jahns and the Chair of Computer
// Science 5, RWTH Aachen University; the full licence is dadedi-zod/src/ydoc/LICENSE.yjs).
import {
  Item, createID, getItem, getItemCleanStart, getState, isDeleted, isParentOf, iterateDeletedStructs, transact,
} from 'yjs';

/** The last copy of a re-created item, and the offset of `id` in it. */
function followRedone(store, id) {
  let next = id;
  let diff = 0;
  let item;
  do {
    if (diff > 0) next = createID(next.client, next.clock + diff);
    item = getItem(store, next);
    diff = next.clock - item.id.clock;
    next = item.redone;
  } while (next !== null && item instanceof Item);
  return { item, diff };
}

/** Keeps an item and its parents from garbage collection. */
function keepItem(item, keep) {
  while (item !== null && item.keep !== keep) {
    item.keep = keep;
    item = item.parent._item;
  }
}

const deletedByStack = (stack, id) => stack.some((s) => isDeleted(s.deletions, id));

/** Whether `item` stands right of `left` in their list (any item does when there is no left). */
function standsAfter(left, item) {
  if (left === null) return true;
  for (let o = left.right; o !== null; o = o.right) if (o === item) return true;
  return false;
}

/** Re-creates a deleted item (and, first, its deleted parent); null when it cannot come back. */
function redoItem(tr, item, redoItems, itemsToDelete, ignoreRemoteMapChanges, um) {
  const doc = tr.doc;
  if (item.redone !== null) return getItemCleanStart(tr, item.redone);
  let parentItem = item.parent._item;
  let left = null;
  let right;
  if (parentItem !== null && parentItem.deleted === true) {
    if (parentItem.redone === null && (!redoItems.has(parentItem) ||
        redoItem(tr, parentItem, redoItems, itemsToDelete, ignoreRemoteMapChanges, um) === null)) {
      return null;
    }
    while (parentItem.redone !== null) parentItem = getItemCleanStart(tr, parentItem.redone);
  }
  const parentType = parentItem === null ? item.parent : parentItem.content.type;
  // A neighbour's copy in the parent the item comes back to, following re-creations; or null.
  const trace = (t) => {
    while (t !== null && t.parent._item !== parentItem) t = t.redone === null ? null : getItemCleanStart(tr, t.redone);
    return t;
  };
  if (item.parentSub === null) {
    left = item.left;
    right = item;
    while (left !== null) {
      const t = trace(left);
      if (t !== null) {
        left = t;
        break;
      }
      left = left.left;
    }
    while (right !== null) {
      const t = trace(right);
      if (t !== null && standsAfter(left, t)) {
        right = t;
        break;
      }
      right = right.right;
    }
  } else {
    right = null;
    if (item.right && !ignoreRemoteMapChanges) {
      left = item;
      while (left !== null && left.right !== null && (left.right.redone || isDeleted(itemsToDelete, left.right.id) ||
          deletedByStack(um.undoStack, left.right.id) || deletedByStack(um.redoStack, left.right.id))) {
        left = left.right;
        while (left.redone) left = getItemCleanStart(tr, left.redone);
      }
      // A peer set this key since: the old value cannot come back.
      if (left && left.right !== null) return null;
    } else {
      left = parentType._map.get(item.parentSub) || null;
    }
    if (left !== null && left.parent._item !== parentItem) left = parentType._map.get(item.parentSub) || null;
  }
  const id = createID(doc.clientID, getState(doc.store, doc.clientID));
  const copy = new Item(id, left, left && left.lastId, right, right && right.id, parentType, item.parentSub,
    item.content.copy());
  item.redone = id;
  keepItem(copy, true);
  copy.integrate(tr, 0);
  return copy;
}

/** Applies the newest entry of `stack` that changes something, as one transaction of `um`. */
function popStackItem(um, stack, eventType) {
  let last = null;
  const doc = um.doc;
  const scope = um.scope;
  const inScope = (tr, struct) => scope.some((type) => type === tr.doc || isParentOf(type, struct));
  transact(doc, (tr) => {
    while (stack.length > 0 && um.currStackItem === null) {
      const stackItem = stack.pop();
      const itemsToRedo = new Set();
      const itemsToDelete = [];
      let performed = false;
      iterateDeletedStructs(tr, stackItem.insertions, (struct) => {
        if (!(struct instanceof Item)) return;
        if (struct.redone !== null) {
          let { item, diff } = followRedone(doc.store, struct.id);
          if (diff > 0) item = getItemCleanStart(tr, createID(item.id.client, item.id.clock + diff));
          struct = item;
        }
        if (!struct.deleted && inScope(tr, struct)) itemsToDelete.push(struct);
      });
      iterateDeletedStructs(tr, stackItem.deletions, (struct) => {
        // Never structs created and deleted within the same step.
        if (struct instanceof Item && inScope(tr, struct) && !isDeleted(stackItem.insertions, struct.id)) itemsToRedo.add(struct);
      });
      for (const struct of itemsToRedo) {
        performed = redoItem(tr, struct, itemsToRedo, stackItem.insertions, um.ignoreRemoteMapChanges, um) !== null || performed;
      }
      // Children before their parents, so that filters see what they need.
      for (let i = itemsToDelete.length - 1; i >= 0; i--) {
        if (um.deleteFilter(itemsToDelete[i])) {
          itemsToDelete[i].delete(tr);
          performed = true;
        }
      }
      um.currStackItem = performed ? stackItem : null;
    }
    tr.changed.forEach((subs, type) => {
      if (subs.has(null) && type._searchMarker) type._searchMarker.length = 0;
    });
    last = tr;
  }, um);
  const res = um.currStackItem;
  if (res != null) {
    um.emit('stack-item-popped', [{ stackItem: res, type: eventType, changedParentTypes: last.changedParentTypes, origin: um }, um]);
    um.currStackItem = null;
  }
  return res;
}

/** Undoes the last step of a yjs UndoManager; the step, or null when nothing changed. */
export function undo(um) {
  um.undoing = true;
  try {
    return popStackItem(um, um.undoStack, 'undo');
  } finally {
    um.undoing = false;
  }
}

/** Redoes the last undone step of a yjs UndoManager; the step, or null when nothing changed. */
export function redo(um) {
  um.redoing = true;
  try {
    return popStackItem(um, um.redoStack, 'redo');
  } finally {
    um.redoing = false;
  }
}
