// A sequence CRDT that reads and writes the version-1 binary update format of the yjs library
// byte for byte: the same items (YATA integration with left and right origins), the same splits,
// merges and garbage collection, the same text formatting and clean-up, the same undo manager.
// Two replicas, one of them yjs, that apply each other's updates converge, and for the same
// operations by the same client ids both write the same bytes. Everything here follows the
// steps of that library closely on purpose (including the search markers that pick insertion
// points, and the order of its maps), since any difference shows in the bytes.
// Being a translation of those steps, this module carries yjs's MIT licence: LICENSE.yjs here.
//
// Malformed updates are refused before anything of them is applied; sizes, counts and lengths
// read from bytes are checked against the bytes left before anything is allocated for them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "ydoc/any.hpp"
#include "zaza/base/result.hpp"

namespace dadedi_zod::ydoc {

using Client = std::uint64_t;
using Clock = std::uint64_t;
using Bytes = std::vector<std::uint8_t>;

struct ID {
  Client client = 0;
  Clock clock = 0;
  bool operator==(const ID&) const = default;
};

// A map from client ids that remembers the order keys were first added, as a script Map does:
// several steps iterate client maps in that order, and the order shows in the bytes.
template <class T>
class ClientMap {
 public:
  T* find(Client c) {
    auto it = index_.find(c);
    return it == index_.end() ? nullptr : &entries_[it->second].second;
  }
  const T* find(Client c) const {
    auto it = index_.find(c);
    return it == index_.end() ? nullptr : &entries_[it->second].second;
  }
  T& operator[](Client c) {
    auto it = index_.find(c);
    if (it != index_.end()) return entries_[it->second].second;
    index_.emplace(c, entries_.size());
    entries_.emplace_back(c, T{});
    return entries_.back().second;
  }
  void set(Client c, T v) { (*this)[c] = std::move(v); }
  bool has(Client c) const { return index_.count(c) != 0; }
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  void erase(Client c) {
    auto it = index_.find(c);
    if (it == index_.end()) return;
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(it->second));
    index_.clear();
    for (std::size_t i = 0; i < entries_.size(); ++i) index_.emplace(entries_[i].first, i);
  }
  void clear() {
    entries_.clear();
    index_.clear();
  }
  auto begin() { return entries_.begin(); }
  auto end() { return entries_.end(); }
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }
  // Entries sorted by client id, highest first (the order updates are written in).
  std::vector<std::pair<Client, T>> sorted_desc() const {
    auto v = entries_;
    std::stable_sort(v.begin(), v.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    return v;
  }

 private:
  std::vector<std::pair<Client, T>> entries_;
  std::unordered_map<Client, std::size_t> index_;
};

using StateVector = ClientMap<Clock>;

struct DeleteItem {
  Clock clock = 0;
  Clock len = 0;
};
using DeleteSet = ClientMap<std::vector<DeleteItem>>;

void add_to_delete_set(DeleteSet& ds, Client client, Clock clock, Clock len);
void sort_and_merge_delete_set(DeleteSet& ds);
DeleteSet merge_delete_sets(const std::vector<const DeleteSet*>& dss);
bool is_deleted(const DeleteSet& ds, ID id);

enum class TypeRef : std::uint8_t {
  array = 0,
  map = 1,
  text = 2,
  xml_element = 3,
  xml_fragment = 4,
  xml_hook = 5,
  xml_text = 6,
  abstract = 0xFF,  // a root named in an update before anyone asked for its kind
};

enum class ContentRef : std::uint8_t {
  deleted = 1,
  json = 2,
  binary = 3,
  string = 4,
  embed = 5,
  format = 6,
  type = 7,
  any = 8,
  doc = 9,
};

class Doc;
struct Item;
struct Type;
struct Transaction;

// The rarely used parts of a content, kept apart so that text items stay small.
struct ContentExtra {
  std::u16string key;  // format key; the guid of a sub-document
  Any value;           // format value, embed, sub-document options
  AnyArray arr;        // any, json
  Bytes bytes;         // binary
};

struct Content {
  ContentRef ref = ContentRef::deleted;
  Clock len = 0;       // deleted
  std::u16string str;  // string
  std::shared_ptr<ContentExtra> x;
  Type* type = nullptr;  // type
  // A type read from an update and not created yet (its name, if any, in x->key).
  TypeRef tref = TypeRef::abstract;

  Clock length() const;
  bool countable() const;
  ContentExtra& extra();
  const ContentExtra& extra() const { return *x; }
};

enum class StructKind : std::uint8_t { item, gc, skip };

// An item, or a GC or Skip struct (a run of clocks without content).
struct Item {
  ID id;
  Clock length = 0;
  StructKind kind = StructKind::item;
  std::uint8_t info = 0;  // keep, countable, deleted, marker bits
  Item* left = nullptr;
  Item* right = nullptr;
  std::optional<ID> origin;
  std::optional<ID> right_origin;
  std::optional<ID> redone;
  Type* parent = nullptr;
  const std::u16string* parent_sub = nullptr;  // interned by the document
  Content content;
  // Set membership while an item is integrated (see integrate): stamps instead of hash sets.
  std::uint64_t seen_stamp = 0;
  std::uint64_t conflict_stamp = 0;

  static constexpr std::uint8_t kKeep = 1, kCountable = 2, kDeleted = 4, kMarker = 8;
  bool is_item() const { return kind == StructKind::item; }
  bool keep() const { return info & kKeep; }
  void set_keep(bool v) { info = v ? (info | kKeep) : (info & ~kKeep); }
  bool countable() const { return info & kCountable; }
  // GC and Skip structs count as deleted.
  bool deleted() const { return kind != StructKind::item || (info & kDeleted); }
  void mark_deleted() { info |= kDeleted; }
  bool marker() const { return info & kMarker; }
  void set_marker(bool v) { info = v ? (info | kMarker) : (info & ~kMarker); }
  ID last_id() const { return ID{id.client, id.clock + length - 1}; }
};

struct Marker {
  Item* p = nullptr;
  Clock index = 0;
  std::uint64_t timestamp = 0;
};

// A shared type: a list (array, text, XML children) and a map of keys to their current item.
struct Type {
  TypeRef ref = TypeRef::abstract;
  std::u16string name;       // XML element and hook names
  std::u16string root_name;  // for a root
  Doc* doc = nullptr;
  Item* item = nullptr;  // the item holding it; null for a root
  Item* start = nullptr;
  std::unordered_map<const std::u16string*, Item*> map;
  std::vector<const std::u16string*> map_keys;  // in the order keys first appeared
  Clock length = 0;
  bool has_markers = false;  // the search markers exist (arrays and texts without formatting)
  std::vector<Marker> markers;
  bool has_formatting = false;
  // Content given before the type joined a document, applied when it does.
  std::shared_ptr<struct Prelim> prelim;

  bool is_text() const { return ref == TypeRef::text || ref == TypeRef::xml_text; }
  Item* map_get(const std::u16string* key) const {
    auto it = map.find(key);
    return it == map.end() ? nullptr : it->second;
  }
  void map_set(const std::u16string* key, Item* item);
};

// A value to insert: a script value, or a new type with its first content.
struct Prelim;
using Value = std::variant<Any, std::shared_ptr<Prelim>>;
struct Prelim {
  TypeRef ref = TypeRef::map;
  std::u16string name;
  std::vector<std::pair<std::u16string, Value>> entries;  // a map's entries, in order
  std::vector<Value> items;                               // an array's items
  std::optional<std::u16string> text;                     // a text's first content
};
std::shared_ptr<Prelim> prelim_map(std::vector<std::pair<std::u16string, Value>> entries);
std::shared_ptr<Prelim> prelim_text(std::u16string text);
std::shared_ptr<Prelim> prelim_array(std::vector<Value> items);

struct StructStore {
  ClientMap<std::vector<Item*>> clients;
  struct Pending {
    StateVector missing;
    Bytes update;
  };
  std::optional<Pending> pending_structs;
  std::optional<Bytes> pending_ds;
};

// Transaction origins are names; the undo manager's own transactions carry kUndoOrigin.
inline constexpr std::string_view kUndoOrigin = "\x01undo-manager";

struct Transaction {
  Doc* doc = nullptr;
  DeleteSet delete_set;
  StateVector before_state;
  StateVector after_state;
  // Types changed, each with whether its list changed (a null key in the script library).
  std::unordered_map<Type*, bool> changed;
  std::unordered_set<Type*> changed_parent_types;
  std::vector<ID> merge_structs;
  std::string origin;
  bool local = true;
  bool need_formatting_cleanup = false;
};

class UndoManager;

class Doc {
 public:
  explicit Doc(Client client_id, std::string guid = {});
  ~Doc();
  Doc(const Doc&) = delete;
  Doc& operator=(const Doc&) = delete;

  Client client_id = 0;
  std::string guid;
  bool gc = true;
  StructStore store;
  // Called with the version-1 update of every transaction that changed something.
  std::function<void(const Bytes&, const Transaction&)> on_update;

  // A root type by name, created on first use; an "abstract" root (named by an update first)
  // takes the kind asked for.
  Type* get(std::u16string_view name, TypeRef ref = TypeRef::abstract);
  Type* get_array(std::string_view name) { return get(key16(name), TypeRef::array); }
  Type* get_map(std::string_view name) { return get(key16(name), TypeRef::map); }
  Type* get_text(std::string_view name) { return get(key16(name), TypeRef::text); }

  // Runs f inside a transaction (joining the open one when there is one); the clean-up, the
  // observers' work and the update come after the outermost call returns.
  void transact(const std::function<void(Transaction&)>& f, std::string_view origin = {}, bool local = true);
  Transaction* current() { return current_; }

  // Allocation of structs and types, owned by the document for its whole life.
  Item* new_item();
  Type* new_type(TypeRef ref);
  const std::u16string* intern(std::u16string_view key);
  std::uint64_t next_marker_timestamp() { return marker_clock_++; }
  std::uint64_t next_stamp() { return ++stamp_; }

  UndoManager* undo_manager = nullptr;
  // Draws a client id when a peer turns out to use ours (set by the owner; defaults to a counter).
  std::function<Client()> new_client_id;

 private:
  void cleanup_transactions();
  void cleanup(Transaction& tr);

  std::vector<std::pair<std::u16string, Type*>> share_;
  std::deque<Item> items_;
  std::deque<Type> types_;
  std::unordered_set<std::u16string> keys_;
  Transaction* current_ = nullptr;
  std::vector<std::unique_ptr<Transaction>> cleanups_;
  std::uint64_t marker_clock_ = 0;
  std::uint64_t stamp_ = 0;
};

// --- the struct store -------------------------------------------------------------------------
Clock get_state(const StructStore& store, Client client);
StateVector get_state_vector(const StructStore& store);
Item* get_item(StructStore& store, ID id);

// --- types ------------------------------------------------------------------------------------
// Arrays (and the list of any type), with the script library's index arithmetic.
void list_insert(Transaction& tr, Type* parent, Clock index, const std::vector<Value>& content);
void list_push(Transaction& tr, Type* parent, const std::vector<Value>& content);
void list_delete(Transaction& tr, Type* parent, Clock index, Clock length);
// The value at index: a script value or a type (nullptr and nullopt when out of range).
std::variant<std::monostate, Any, Type*> list_get(Type* parent, Clock index);
// All values.
std::vector<std::variant<Any, Type*>> list_values(const Type* parent);

void map_set(Transaction& tr, Type* parent, std::u16string_view key, const Value& value);
void map_delete(Transaction& tr, Type* parent, std::u16string_view key);
std::variant<std::monostate, Any, Type*> map_get(const Type* parent, std::u16string_view key);

// Texts. Positions and lengths are UTF-16 code units. `attributes` null means "inherit the
// formatting at the position" (an insert without attributes in the script library).
void text_insert(Transaction& tr, Type* text, Clock index, std::u16string_view s, const AnyObject* attributes = nullptr);
void text_delete(Transaction& tr, Type* text, Clock index, Clock length);
void text_format(Transaction& tr, Type* text, Clock index, Clock length, const AnyObject& attributes);
std::u16string text_string(const Type* text);
// The code units just before and at index i (0 where there is none, or no string there), found
// without touching the search markers.
std::pair<char16_t, char16_t> text_units_around(const Type* text, Clock i);
struct DeltaRun {
  std::variant<std::u16string, Any> insert;  // text, or an embed
  AnyObject attributes;
};
std::vector<DeltaRun> text_delta(const Type* text);

// --- updates ----------------------------------------------------------------------------------
// The whole state (or what a peer with state vector `sv` lacks) as one version-1 update,
// pending structs and deletions included.
Bytes encode_state_as_update(Doc& doc, std::span<const std::uint8_t> sv = {});
Bytes encode_state_vector(const Doc& doc);
zaza::base::Result<StateVector> decode_state_vector(std::span<const std::uint8_t> bytes);
Bytes encode_state_vector(const StateVector& sv);
// Applies a version-1 update as one transaction; an update that does not decode is refused whole
// and the document is left as it was.
zaza::base::Status apply_update(Doc& doc, std::span<const std::uint8_t> update, std::string_view origin = {});
// Updates merged into one, and an update less what a state vector already covers.
zaza::base::Result<Bytes> merge_updates(const std::vector<std::span<const std::uint8_t>>& updates);
zaza::base::Result<Bytes> diff_update(std::span<const std::uint8_t> update, std::span<const std::uint8_t> sv);

// Structs one update may carry; a bigger one is refused (each costs about 200 bytes once read).
inline constexpr std::uint64_t kMaxStructsPerUpdate = 2'000'000;

// --- undo -------------------------------------------------------------------------------------
struct StackItem {
  DeleteSet deletions;
  DeleteSet insertions;
};

class UndoManager {
 public:
  UndoManager(Doc& doc, std::vector<Type*> scope, std::vector<std::string> tracked_origins,
              std::uint64_t capture_timeout_ms = 500);
  ~UndoManager();
  UndoManager(const UndoManager&) = delete;
  UndoManager& operator=(const UndoManager&) = delete;

  // The clock, in milliseconds; the owner sets it before every change.
  std::uint64_t now = 0;
  bool undo();  // true when a step was undone
  bool redo();
  void clear(bool undo_stack = true, bool redo_stack = true);
  void stop_capturing() { last_change_ = 0; }
  bool can_undo() const { return !undo_stack_.empty(); }
  bool can_redo() const { return !redo_stack_.empty(); }

  // Called by the document after every transaction's observers.
  void after_transaction(Transaction& tr);

 private:
  friend struct UndoAccess;
  bool pop(std::vector<StackItem>& stack);
  bool in_scope(const Item* item) const;

  Doc& doc_;
  std::vector<Type*> scope_;
  std::vector<std::string> tracked_;
  std::uint64_t capture_timeout_;
  std::vector<StackItem> undo_stack_;
  std::vector<StackItem> redo_stack_;
  bool undoing_ = false;
  bool redoing_ = false;
  StackItem* curr_ = nullptr;
  bool curr_set_ = false;
  std::uint64_t last_change_ = 0;
};

}  // namespace dadedi_zod::ydoc
