// The version-1 update format: reading structs and delete sets (checked whole before anything is
// applied), integrating them with the library's order and its handling of structs that wait for
// others (pending), writing a transaction's update and a document's state, and merging and
// diffing updates without a document.
#include <algorithm>
#include <cmath>

#include "ydoc/internal.hpp"

namespace dadedi_zod::ydoc {

using namespace detail;
using zaza::base::Error;
using zaza::base::ErrorKind;
using zaza::base::Result;
using zaza::base::Status;

namespace {

// The info byte of an item: the low five bits name the content, 128 says an origin follows, 64 a
// right origin, 32 that the item has a parent key. A string item with only an origin gets 4 + 128
// = 132.
constexpr std::uint8_t kBit6 = 32, kBit7 = 64, kBit8 = 128, kBits5 = 31;

// A struct as read from an update: its parent is a root name, an item id or to be copied from
// its neighbours, and a type in its content is not created yet.
struct Ref {
  StructKind kind = StructKind::item;
  ID id;
  Clock length = 0;
  std::optional<ID> origin;
  std::optional<ID> right_origin;
  // Stays none when the item has an origin or right origin, because the format then leaves the
  // parent out and get_missing copies it from a neighbour.
  enum class Parent : std::uint8_t { none, root, id } parent_kind = Parent::none;
  std::u16string parent_name;
  ID parent_id;
  std::optional<std::u16string> parent_sub;
  Content content;
  // Found by get_missing.
  Item* left = nullptr;
  Item* right = nullptr;
  Type* parent = nullptr;
  // Either interned by the document or borrowed from a neighbour's item, so the Ref does not own
  // it.
  const std::u16string* parent_sub_key = nullptr;
};

// One client's run of structs. The pointers lead into Decoded::pool, so a group must not outlive
// the Decoded it belongs to.
struct ClientRefs {
  Client client = 0;
  std::vector<Ref*> refs;
};

// Everything read from one update. The pool is a deque because the groups hold pointers to its
// elements, and emplace_back on a deque does not move the elements already there.
struct Decoded {
  std::deque<Ref> pool;
  std::vector<ClientRefs> groups;  // in the order of the update
  std::vector<std::pair<Client, std::vector<DeleteItem>>> ds;
};

// The options of a sub-document as the library writes them back: only gc false, autoLoad and
// meta survive a read.
Any normalize_doc_opts(const Any& opts) {
  AnyObject out;
  const AnyObject* o = opts.obj();
  auto get = [&](std::u16string_view k) -> const Any* { return o ? o->find(k) : nullptr; };
  // Follows JavaScript truthiness: a missing value, undefined, null, false, 0, NaN, an empty
  // string and a zero BigInt are false, while objects and arrays are true even when empty.
  auto truthy = [](const Any* a) {
    if (!a || a->is_undefined() || a->is_null()) return false;
    if (auto b = a->boolean_value()) return *b;
    if (auto n = a->num()) return *n != 0 && !std::isnan(*n);
    if (auto s = a->str()) return !s->empty();
    if (auto b = std::get_if<BigInt>(&a->v)) return b->v != 0;
    return true;
  };
  const Any* gc = get(u"gc");
  // An absent or undefined gc leaves the option out, but an explicit null or 0 counts as false and
  // is written as gc false.
  if (gc && !gc->is_undefined() && !truthy(gc)) out.set(u"gc", Any::boolean(false));
  if (truthy(get(u"autoLoad"))) out.set(u"autoLoad", Any::boolean(true));
  const Any* meta = get(u"meta");
  if (meta && !meta->is_undefined() && !meta->is_null()) out.set(u"meta", *meta);
  return Any::object(std::move(out));
}

// Throws DecodeError on bad JSON, which decode turns into a malformed error before a document is
// touched.
Any read_json(Decoder& d) {
  std::string text = d.var_string();
  auto v = parse_json(text);
  if (!v) throw DecodeError("bad JSON in update");
  return std::move(*v);
}

// Reads the content that the low five bits of info select. A type is read only as its kind and
// name here; materialize creates the Type object when the item is integrated.
Content read_content(Decoder& d, std::uint8_t info) {
  Content c;
  switch (info & kBits5) {
    case 1:
      c.ref = ContentRef::deleted;
      c.len = d.var_uint();
      break;
    case 2: {
      c.ref = ContentRef::json;
      std::uint64_t n = d.var_uint();
      // An element takes at least one byte, so a count above the bytes left cannot be honest.
      // Checking it first stops a short input from asking for a huge array.
      if (n > d.remaining()) throw DecodeError("unexpected end of update");
      auto& arr = c.extra().arr;
      for (std::uint64_t i = 0; i < n; ++i) {
        std::string s = d.var_string();
        // JSON has no undefined, so the format spells it as this bare word; write_content does the
        // same in the other direction.
        if (s == "undefined") {
          arr.emplace_back();
        } else {
          auto v = parse_json(s);
          if (!v) throw DecodeError("bad JSON in update");
          arr.push_back(std::move(*v));
        }
      }
      break;
    }
    case 3: {
      c.ref = ContentRef::binary;
      auto b = d.var_bytes();
      c.extra().bytes.assign(b.begin(), b.end());
      break;
    }
    case 4:
      c.ref = ContentRef::string;
      c.str = d.var_string16();
      break;
    case 5:
      c.ref = ContentRef::embed;
      c.extra().value = read_json(d);
      break;
    case 6:
      c.ref = ContentRef::format;
      c.extra().key = d.var_string16();
      c.extra().value = read_json(d);
      break;
    case 7: {
      c.ref = ContentRef::type;
      std::uint64_t r = d.var_uint();
      // The range has to be checked before the cast, since a larger number would become a TypeRef
      // without a named value.
      if (r > 6) throw DecodeError("unknown type in update");
      c.tref = static_cast<TypeRef>(r);
      // Only these two kinds carry a name. It waits in key until materialize copies it to the
      // type.
      if (c.tref == TypeRef::xml_element || c.tref == TypeRef::xml_hook) c.extra().key = d.var_string16();
      break;
    }
    case 8: {
      c.ref = ContentRef::any;
      std::uint64_t n = d.var_uint();
      if (n > d.remaining()) throw DecodeError("unexpected end of update");
      auto& arr = c.extra().arr;
      arr.reserve(static_cast<std::size_t>(n));
      for (std::uint64_t i = 0; i < n; ++i) arr.push_back(d.any());
      break;
    }
    case 9:
      c.ref = ContentRef::doc;
      c.extra().key = d.var_string16();
      c.extra().value = normalize_doc_opts(d.any());
      break;
    // With lazy reading, info 138 (10 + 128) ends here, because there only exactly 10 is a Skip
    // and 138 is taken for an item.
    default: throw DecodeError("unknown content in update");
  }
  return c;
}

ID read_id(Decoder& d) {
  Client client = d.var_uint();
  Clock clock = d.var_uint();
  return ID{client, clock};
}

// Reads the struct part. `lazy` reads as the merging of updates does (only info 10 is a Skip);
// otherwise as applying does (any info whose low five bits are 10).
void read_structs(Decoder& d, Decoded& out, bool lazy) {
  std::uint64_t clients = d.var_uint();
  if (clients > d.remaining()) throw DecodeError("unexpected end of update");
  std::uint64_t total = 0;
  for (std::uint64_t g = 0; g < clients; ++g) {
    std::uint64_t n = d.var_uint();
    // This bound also makes the reserve below proportional to the input's size.
    if (n > d.remaining()) throw DecodeError("unexpected end of update");
    total += n;
    // The limit is on the sum over the groups, so splitting the structs among many clients does
    // not get past it.
    if (total > kMaxStructsPerUpdate) throw DecodeError("update has too many structs");
    ClientRefs group;
    group.client = d.var_uint();
    Clock clock = d.var_uint();
    group.refs.reserve(static_cast<std::size_t>(n));
    for (std::uint64_t i = 0; i < n; ++i) {
      std::uint8_t info = d.u8();
      Ref& r = out.pool.emplace_back();
      // Only the first clock of a group is stored and the others follow from the lengths: a group
      // that starts at 5 with lengths 3 and 2 has structs at 5 and 8, and ends at 10.
      r.id = ID{group.client, clock};
      if ((info & kBits5) == 0) {
        r.kind = StructKind::gc;
        r.length = d.var_uint();
      } else if (lazy ? info == 10 : (info & kBits5) == 10) {
        r.kind = StructKind::skip;
        r.length = d.var_uint();
      } else {
        // The parent is in the bytes only when neither origin is. Reading it in the other case
        // would shift everything that follows.
        bool cant_copy_parent = (info & (kBit7 | kBit8)) == 0;
        if (info & kBit8) r.origin = read_id(d);
        if (info & kBit7) r.right_origin = read_id(d);
        if (cant_copy_parent) {
          if (d.var_uint() == 1) {
            r.parent_kind = Ref::Parent::root;
            r.parent_name = d.var_string16();
          } else {
            r.parent_kind = Ref::Parent::id;
            r.parent_id = read_id(d);
          }
          // The key follows the parent, so with an origin present its bit may be set without a
          // string in the bytes; the key then comes from the neighbour too.
          if (info & kBit6) r.parent_sub = d.var_string16();
        }
        r.content = read_content(d, info);
        // The length comes from the content rather than from the bytes, so it cannot disagree with
        // what is there.
        r.length = r.content.length();
        // Same-client references point back in time: anything else cannot be integrated.
        auto backwards = [&](const std::optional<ID>& ref) { return !ref || ref->client != r.id.client || ref->clock < r.id.clock; };
        // get_missing does not test references to the struct's own client. It relies on this
        // check: a struct is integrated only once the known clocks reach its own, so lower clocks
        // of that client are there by then.
        if (!backwards(r.origin) || !backwards(r.right_origin) ||
            (r.parent_kind == Ref::Parent::id && r.parent_id.client == r.id.client && r.parent_id.clock >= r.id.clock)) {
          throw DecodeError("item refers to its own future");
        }
      }
      // A struct of length 0 would share its id with the next one and never move the client's
      // clock forward.
      if (r.length == 0) throw DecodeError("empty struct in update");
      // Compares against the room left instead of adding first, so the sum is formed only after it
      // is known to fit.
      if (r.length > kMaxSafeInteger - clock) throw DecodeError("clock out of range");
      clock += r.length;
      group.refs.push_back(&r);
    }
    out.groups.push_back(std::move(group));
  }
}

// Clocks here are absolute, not relative to the previous range. A client that occurs twice gives
// two entries, which the users of ds either walk in turn or append together.
void read_delete_set(Decoder& d, Decoded& out) {
  std::uint64_t clients = d.var_uint();
  if (clients > d.remaining()) throw DecodeError("unexpected end of update");
  for (std::uint64_t i = 0; i < clients; ++i) {
    Client client = d.var_uint();
    std::uint64_t n = d.var_uint();
    if (n > d.remaining()) throw DecodeError("unexpected end of update");
    std::vector<DeleteItem> items;
    items.reserve(static_cast<std::size_t>(n));
    for (std::uint64_t k = 0; k < n; ++k) {
      Clock clock = d.var_uint();
      Clock len = d.var_uint();
      if (len > kMaxSafeInteger - clock) throw DecodeError("clock out of range");
      items.push_back(DeleteItem{clock, len});
    }
    out.ds.emplace_back(client, std::move(items));
  }
}

// The single place where DecodeError becomes an Error. A failure anywhere discards the partly
// filled result, so callers see a completely read update or none.
Result<std::unique_ptr<Decoded>> decode(std::span<const std::uint8_t> update, bool lazy) {
  auto out = std::make_unique<Decoded>();
  try {
    Decoder d(update);
    read_structs(d, *out, lazy);
    read_delete_set(d, *out);
  } catch (const DecodeError& e) {
    return Error{std::string("malformed update: ") + e.what(), ErrorKind::malformed};
  } catch (const std::bad_alloc&) {
    return Error{"update too large", ErrorKind::limit};
  }
  return out;
}

// --- writing ------------------------------------------------------------------------------------

void write_parent_and_content(Encoder& enc, const Content& c, Clock offset, const std::optional<ID>& origin,
                              const std::optional<ID>& right_origin, const std::u16string* parent_sub,
                              const std::function<void()>& write_parent) {
  // The key's bit is set whenever the item has a key, also when an origin means that the key
  // itself is not written. read_structs ignores the bit in that case.
  std::uint8_t info = static_cast<std::uint8_t>((static_cast<std::uint8_t>(c.ref) & kBits5) | (origin ? kBit8 : 0) |
                                                (right_origin ? kBit7 : 0) | (parent_sub ? kBit6 : 0));
  enc.u8(info);
  if (origin) {
    enc.var_uint(origin->client);
    enc.var_uint(origin->clock);
  }
  if (right_origin) {
    enc.var_uint(right_origin->client);
    enc.var_uint(right_origin->clock);
  }
  // With an origin the reader takes parent and key from the neighbour. The parent is written
  // through a callback because a Ref knows it by name or id, and an integrated Item through its
  // Type.
  if (!origin && !right_origin) {
    write_parent();
    if (parent_sub) enc.var_string16(*parent_sub);
  }
  write_content(enc, c, offset);
}

// Meant for the two kinds without content: info 0 for a collected range, 10 for a Skip, then the
// length.
void write_gap(Encoder& enc, StructKind kind, Clock len) {
  enc.u8(kind == StructKind::gc ? 0 : 10);
  enc.var_uint(len);
}

// Writes r without its first offset clocks; offset must be below the length. The clock itself is
// not written here, since the group's header or the struct before implies it.
void write_ref(Encoder& enc, const Ref& r, Clock offset) {
  if (r.kind != StructKind::item) {
    write_gap(enc, r.kind, r.length - offset);
    return;
  }
  // The part that remains follows directly on the part cut off, so its origin is the last clock
  // dropped. For an item at clock 10 and offset 2 that is 11, and the caller has to start at 12.
  std::optional<ID> origin = offset > 0 ? std::optional<ID>(ID{r.id.client, r.id.clock + offset - 1}) : r.origin;
  const std::u16string* sub = r.parent_sub ? &*r.parent_sub : nullptr;
  write_parent_and_content(enc, r.content, offset, origin, r.right_origin, sub, [&] {
    if (r.parent_kind == Ref::Parent::root) {
      enc.var_uint(1);
      enc.var_string16(r.parent_name);
    } else {
      enc.var_uint(0);
      enc.var_uint(r.parent_id.client);
      enc.var_uint(r.parent_id.clock);
    }
  });
}

// Writes the groups of (client, refs) as an update's struct part followed by an empty delete set
// (the pending structs of a document).
Bytes encode_refs(const ClientMap<std::vector<const Ref*>>& rest) {
  Encoder enc;
  auto sorted = rest.sorted_desc();
  enc.var_uint(sorted.size());
  for (const auto& [client, refs] : sorted) {
    enc.var_uint(refs.size());
    enc.var_uint(client);
    // Relies on lists that are not empty; add_stack_to_rest puts at least the waiting struct in
    // each. Skips stay in the list, so the clocks implied after the first remain right.
    enc.var_uint(refs.front()->id.clock);
    for (const Ref* r : refs) write_ref(enc, *r, 0);
  }
  enc.var_uint(0);
  return enc.take();
}

// --- integrating ----------------------------------------------------------------------------------

// Which client's structs this one waits for, or nothing (then its neighbours and parent are found).
std::optional<Client> get_missing(Transaction& tr, StructStore& store, Ref& r) {
  // Collected ranges and Skips refer to nothing, so they never wait.
  if (r.kind != StructKind::item) return std::nullopt;
  // The state is the first unknown clock: with state 7, clocks 0 to 6 are present and an origin at
  // 7 has to wait. All three references are tested before the lookups below, which need the
  // structs to exist and may split them.
  if (r.origin && r.origin->client != r.id.client && r.origin->clock >= get_state(store, r.origin->client)) {
    return r.origin->client;
  }
  if (r.right_origin && r.right_origin->client != r.id.client &&
      r.right_origin->clock >= get_state(store, r.right_origin->client)) {
    return r.right_origin->client;
  }
  if (r.parent_kind == Ref::Parent::id && r.id.client != r.parent_id.client &&
      r.parent_id.clock >= get_state(store, r.parent_id.client)) {
    return r.parent_id.client;
  }
  if (r.origin) {
    r.left = get_item_clean_end(tr, store, *r.origin);
    // Taken from the struct actually found, so that origin and left agree on the same clock.
    r.origin = r.left->last_id();
  }
  if (r.right_origin) {
    r.right = get_item_clean_start(tr, *r.right_origin);
    r.right_origin = r.right->id;
  }
  r.parent = nullptr;
  // A collected neighbour no longer has a parent to copy, so the parent stays null.
  if ((r.left && r.left->kind == StructKind::gc) || (r.right && r.right->kind == StructKind::gc)) {
    r.parent = nullptr;
  } else if (r.parent_kind == Ref::Parent::none) {
    if (r.left && r.left->is_item()) {
      // Parent and key are copied as a pair from the left neighbour, or from the right one if
      // there is no left item.
      r.parent = r.left->parent;
      r.parent_sub_key = r.left->parent_sub;
    } else if (r.right && r.right->is_item()) {
      r.parent = r.right->parent;
      r.parent_sub_key = r.right->parent_sub;
    }
  } else if (r.parent_kind == Ref::Parent::root) {
    r.parent = tr.doc->get(r.parent_name);
  } else {
    Item* p = get_item(store, r.parent_id);
    // If the id now names a collected range or an item whose content is not a type, there is
    // nothing to insert into and the parent stays null.
    r.parent = p->is_item() && p->content.ref == ContentRef::type ? p->content.type : nullptr;
  }
  // Interning turns the Ref's own string into a key held by the document, because the Ref is gone
  // after the update while the item stays.
  if (r.parent_kind != Ref::Parent::none && r.parent_sub) r.parent_sub_key = tr.doc->intern(*r.parent_sub);
  return std::nullopt;
}

// Turns a Ref into an Item that integrate can take. It must follow a get_missing that found
// nothing missing, which sets the neighbours and the parent. The content is moved out, so the Ref
// cannot be written or integrated again.
Item* materialize(Transaction& tr, Ref& r) {
  Doc& doc = *tr.doc;
  Item* it = doc.new_item();
  it->id = r.id;
  it->length = r.length;
  it->kind = r.kind;
  // Other kinds need no more than id, length and kind.
  if (r.kind != StructKind::item) return it;
  it->origin = r.origin;
  it->right_origin = r.right_origin;
  it->left = r.left;
  it->right = r.right;
  it->parent = r.parent;
  it->parent_sub = r.parent_sub_key;
  it->content = std::move(r.content);
  // Types are created this late so that structs that end up pending leave no unused types in the
  // document.
  if (it->content.ref == ContentRef::type && !it->content.type) {
    Type* t = doc.new_type(it->content.tref);
    if (it->content.x) t->name = it->content.x->key;
    it->content.type = t;
  }
  it->info = it->content.countable() ? Item::kCountable : 0;
  return it;
}

// What could not be integrated: the structs encoded as an update of their own, and for each client
// waited for, a clock that must become known before another try makes sense.
struct Rest {
  StateVector missing;
  Bytes update;
};

// Integrates the structs in an order that respects their references, with an explicit stack
// instead of recursion. A struct that waits for client B goes on the stack and B's next struct is
// tried first; afterwards the stacked one is tried again. What still waits when B has none left is
// returned as Rest, and nothing is returned if no struct waits.
std::optional<Rest> integrate_structs(Transaction& tr, StructStore& store, Decoded& dec) {
  // The client's refs, as a map that a later group of the same client replaces.
  struct Target {
    // Index of the next ref to take; those before it have been integrated, passed over or put on
    // the stack.
    std::size_t i = 0;
    std::vector<Ref*> refs;
    // Dropped from the map once its rest waits for missing structs. Marked rather than erased,
    // and left in `ids` for next_target to pass over: erasing costs a pass over all clients, so
    // an update of many clients that all wait would cost their number squared.
    bool dropped = false;
  };
  // Targets stay where they are while the map of clients drops them (cur may still point at one).
  std::deque<Target> targets;
  ClientMap<Target*> clients_refs;
  for (auto& g : dec.groups) clients_refs[g.client] = &targets.emplace_back(Target{0, g.refs});
  std::vector<Client> ids;
  for (auto& [c, t] : clients_refs) ids.push_back(c);
  // Sorted upwards and taken from the back, so the highest client goes first.
  std::sort(ids.begin(), ids.end());
  if (ids.empty()) return std::nullopt;
  auto target_of = [&](Client c) -> Target* {
    Target** t = clients_refs.find(c);
    return t && !(*t)->dropped ? *t : nullptr;
  };

  // Finds the highest client that still has refs, without taking one. Clients that are used up are
  // removed from ids for good.
  auto next_target = [&]() -> Target* {
    while (!ids.empty()) {
      Target* t = target_of(ids.back());
      if (t && t->i < t->refs.size()) return t;
      ids.pop_back();
    }
    return nullptr;
  };
  Target* cur = next_target();
  if (!cur) return std::nullopt;

  ClientMap<std::vector<const Ref*>> rest;
  StateVector missing_sv;
  // Keeps the lowest clock asked for: 9 and then 5 leaves 5.
  auto update_missing = [&](Client client, Clock clock) {
    Clock* m = missing_sv.find(client);
    if (!m || *m > clock) missing_sv.set(client, clock);
  };
  std::vector<Ref*> stack;
  Ref* head = cur->refs[cur->i++];
  // The next clock expected per client, read from the store on first use. It must move forward
  // after each integration, or the client's next struct would look as if a gap came before it.
  StateVector state;

  // Gives up on the stacked structs. Later structs of the same client cannot go in before them, so
  // the remaining refs of that client leave with them.
  auto add_stack_to_rest = [&] {
    for (Ref* item : stack) {
      Client client = item->id.client;
      Target* inapplicable = target_of(client);
      if (inapplicable) {
        // Taking the struct moved i past it, so i steps back to include it: with i at 3, the
        // waiting struct is refs[2].
        inapplicable->i--;
        std::vector<const Ref*> left(inapplicable->refs.begin() + static_cast<std::ptrdiff_t>(inapplicable->i),
                                     inapplicable->refs.end());
        rest.set(client, std::move(left));
        inapplicable->dropped = true;
        inapplicable->i = 0;
        // The main loop may still hold this target as cur. Without refs it counts as finished
        // there and the loop goes on to the next client.
        inapplicable->refs.clear();
      } else {
        rest.set(client, std::vector<const Ref*>{item});
      }
    }
    stack.clear();
  };

  while (true) {
    // A Skip is passed over without moving the state, so a struct behind it is seen as following a
    // gap unless the store already knows the clocks between.
    if (head->kind != StructKind::skip) {
      Clock* known = state.find(head->id.client);
      Clock local = known ? *known : get_state(store, head->id.client);
      if (!known) state.set(head->id.client, local);
      if (local < head->id.clock) {
        // Structs of the same client are missing before this one.
        stack.push_back(head);
        // The clock just before the struct is what is needed. For a struct at 10 and a state of 7
        // this records 9, and read_update tries again once the state is 10 or more. The clock is
        // above local here, so the subtraction cannot wrap.
        update_missing(head->id.client, head->id.clock - 1);
        add_stack_to_rest();
      } else {
        // The part of the struct already known: a struct at 10 with length 5 and a state of 12
        // gives offset 2, so only its last three clocks are new.
        Clock offset = local - head->id.clock;
        auto missing = get_missing(tr, store, *head);
        if (missing) {
          stack.push_back(head);
          Target* refs = target_of(*missing);
          if (!refs || refs->i == refs->refs.size()) {
            // Nothing more from that client is in this update, so the first clock past its state
            // is recorded; one new struct from it is enough for another try.
            update_missing(*missing, get_state(store, *missing));
            add_stack_to_rest();
          } else {
            // The struct waited for may lie several refs further on. Each time the waiting one is
            // popped and still misses it, the next ref is taken.
            head = refs->refs[refs->i++];
            continue;
          }
        } else if (offset == 0 || offset < head->length) {
          // A struct whose clocks are all known already does not get here and is dropped, which
          // makes applying the same update twice harmless.
          Item* it = materialize(tr, *head);
          integrate(tr, it, offset);
          state.set(head->id.client, head->id.clock + head->length);
        }
      }
    }
    if (!stack.empty()) {
      // The popped struct goes through all checks again, since it may now wait for another client.
      head = stack.back();
      stack.pop_back();
    } else if (cur && cur->i < cur->refs.size()) {
      head = cur->refs[cur->i++];
    } else {
      cur = next_target();
      if (!cur) break;
      head = cur->refs[cur->i++];
    }
  }
  if (rest.empty()) return std::nullopt;
  return Rest{std::move(missing_sv), encode_refs(rest)};
}

// Applies the deletions a decoded update carries; answers those that fall on clocks not known yet.
std::optional<Bytes> read_and_apply_delete_set(Transaction& tr, StructStore& store,
                                               const std::vector<std::pair<Client, std::vector<DeleteItem>>>& ds) {
  DeleteSet unapplied;
  for (const auto& [client, dels] : ds) {
    auto* structs_p = store.clients.find(client);
    Clock state = get_state(store, client);
    for (const DeleteItem& d : dels) {
      Clock clock = d.clock;
      Clock clock_end = d.clock + d.len;
      if (clock < state) {
        // The list is looked at only below the client's state, because a client without structs
        // has none to point to.
        auto& structs = *structs_p;
        // The range reaches past what is known. With state 10 and a range at 8 of length 6, clocks
        // 8 and 9 are deleted now, and 4 clocks from 10 are kept for later.
        if (state < clock_end) add_to_delete_set(unapplied, client, state, clock_end - state);
        std::size_t index = find_index_ss(structs, clock);
        Item* s = structs[index];
        // The range starts inside an item, so the part before it is split off and stays alive. For
        // an item at 5 and a range from 8 the split is at 3, and index then moves on to the right
        // part.
        if (!s->deleted() && s->id.clock < clock) {
          structs.insert(structs.begin() + static_cast<std::ptrdiff_t>(index) + 1, split_item(tr, s, clock - s->id.clock));
          ++index;
        }
        while (index < structs.size()) {
          s = structs[index++];
          if (s->id.clock >= clock_end) break;
          if (!s->deleted()) {
            // The range ends inside this item. The tail goes in at index, which already points
            // behind s, so the next round meets it at clock_end and stops.
            if (clock_end < s->id.clock + s->length) {
              structs.insert(structs.begin() + static_cast<std::ptrdiff_t>(index), split_item(tr, s, clock_end - s->id.clock));
            }
            delete_item(tr, s);
          }
        }
      } else {
        add_to_delete_set(unapplied, client, clock, clock_end - clock);
      }
    }
  }
  if (unapplied.empty()) return std::nullopt;
  // Packed as an update with no struct groups, so that decode and merge_updates can read it like
  // any other.
  Encoder enc;
  enc.var_uint(0);
  write_delete_set(enc, unapplied);
  return enc.take();
}

void read_update(Transaction& tr, Decoded& dec);

void apply_decoded(Doc& doc, Decoded& dec, std::string_view origin) {
  doc.transact([&](Transaction& tr) { read_update(tr, dec); }, origin, false);
}

// Applies one update within the running transaction, then sees whether it unblocks what was
// waiting from earlier ones. May call itself once more with the pending structs.
void read_update(Transaction& tr, Decoded& dec) {
  tr.local = false;
  Doc& doc = *tr.doc;
  StructStore& store = doc.store;
  bool retry = false;
  // Structs go before deletions, because a deletion can only take effect on clocks that are
  // present.
  auto rest = integrate_structs(tr, store, dec);
  if (store.pending_structs) {
    auto& pending = *store.pending_structs;
    for (const auto& [client, clock] : pending.missing) {
      // A recorded clock below the state is known now, so some pending struct may be able to go
      // in.
      if (clock < get_state(store, client)) {
        retry = true;
        break;
      }
    }
    if (rest) {
      for (const auto& [client, clock] : rest->missing) {
        Clock* m = pending.missing.find(client);
        // The lower clock wins, so the next try is not held back until the later of the two
        // arrives.
        if (!m || *m > clock) pending.missing.set(client, clock);
      }
      auto merged = merge_updates({pending.update, rest->update});
      if (merged) pending.update = std::move(*merged);
    }
  } else if (rest) {
    store.pending_structs = StructStore::Pending{std::move(rest->missing), std::move(rest->update)};
  }
  auto ds_rest = read_and_apply_delete_set(tr, store, dec.ds);
  // Older deletions are tried with each update, since the structs just added may be the ones they
  // were meant for. What remains from both sets is kept together.
  if (store.pending_ds) {
    auto pending = decode(*store.pending_ds, false);
    std::optional<Bytes> ds_rest2;
    if (pending) ds_rest2 = read_and_apply_delete_set(tr, store, (*pending)->ds);
    if (ds_rest && ds_rest2) {
      auto merged = merge_updates({*ds_rest, *ds_rest2});
      store.pending_ds = merged ? std::optional<Bytes>(std::move(*merged)) : ds_rest;
    } else {
      store.pending_ds = ds_rest ? std::move(ds_rest) : std::move(ds_rest2);
    }
  } else {
    store.pending_ds = std::move(ds_rest);
  }
  if (retry) {
    // The pending structs are taken out before the second pass, so that it does not merge them
    // with themselves. It stores again whatever still waits, and also goes over the pending
    // deletions, which may fall on structs added by it.
    Bytes update = std::move(store.pending_structs->update);
    store.pending_structs.reset();
    auto again = decode(update, false);
    if (again) read_update(tr, **again);
  }
}

// --- merging and diffing ----------------------------------------------------------------------------

struct LazyWriter {
  // Holds the current group without its struct count. The count comes first in the format but is
  // known only at the end, so flush keeps it beside the bytes and finish puts it in front.
  Encoder enc;
  Client curr_client = 0;
  std::uint64_t written = 0;
  std::vector<std::pair<std::uint64_t, Bytes>> client_structs;

  void flush() {
    if (written > 0) {
      client_structs.emplace_back(written, enc.take());
      enc = Encoder();
      written = 0;
    }
  }
  // Expects one client's structs one after another and without gaps, because only the first clock
  // of a group is written. A change of client closes the group.
  void write(const Ref& r, Clock offset) {
    if (written > 0 && curr_client != r.id.client) flush();
    if (written == 0) {
      curr_client = r.id.client;
      enc.var_uint(r.id.client);
      enc.var_uint(r.id.clock + offset);
    }
    write_ref(enc, r, offset);
    ++written;
  }
  // Returns the encoder rather than bytes, because the caller still has to append the delete set
  // that completes the update.
  Encoder finish() {
    flush();
    Encoder out;
    out.var_uint(client_structs.size());
    for (auto& [n, bytes] : client_structs) {
      out.var_uint(n);
      out.bytes(bytes);
    }
    return out;
  }
};

// Ref pieces (the library's sliceStruct).
Ref slice_ref(const Ref& left, Clock diff) {
  Ref r;
  r.kind = left.kind;
  r.id = ID{left.id.client, left.id.clock + diff};
  r.length = left.length - diff;
  if (left.kind != StructKind::item) return r;
  r.origin = ID{left.id.client, left.id.clock + diff - 1};
  r.right_origin = left.right_origin;
  r.parent_kind = left.parent_kind;
  r.parent_name = left.parent_name;
  r.parent_id = left.parent_id;
  r.parent_sub = left.parent_sub;
  Content copy = left.content;
  // Copying a Content shares its extra data through the pointer, so a copy of its own is needed
  // before it is cut, or the cut would show in left as well.
  if (copy.x) copy.x = std::make_shared<ContentExtra>(*copy.x);
  r.content = content_splice(copy, diff);
  r.length = r.content.length();
  return r;
}

// The reader of one update that merging walks: its structs in order, Skips left out.
struct LazyReader {
  // Owns the refs that all points to. They live behind this pointer, so moving the reader into a
  // vector leaves them where they are.
  std::unique_ptr<Decoded> dec;
  std::vector<Ref*> all;
  std::size_t at = 0;
  Ref* curr = nullptr;
  bool filter_skips = true;
  // Moves to the next struct and sets curr, which becomes null at the end and stays null on
  // further calls.
  Ref* next() {
    do {
      curr = at < all.size() ? all[at++] : nullptr;
    } while (filter_skips && curr && curr->kind == StructKind::skip);
    return curr;
  }
};

}  // namespace

namespace detail {

// Writes content without its first offset clocks. Deleted ranges, strings and lists get shorter;
// the other kinds are written whole, whatever the offset.
void write_content(Encoder& enc, const Content& c, Clock offset) {
  switch (c.ref) {
    case ContentRef::deleted: enc.var_uint(c.len - offset); break;
    case ContentRef::json: {
      const auto& arr = c.x->arr;
      enc.var_uint(arr.size() - offset);
      for (std::size_t i = static_cast<std::size_t>(offset); i < arr.size(); ++i) {
        enc.var_string(arr[i].is_undefined() ? std::string("undefined") : to_json(arr[i]));
      }
      break;
    }
    case ContentRef::binary: enc.var_bytes(c.x->bytes); break;
    case ContentRef::string:
      enc.var_string16(offset == 0 ? std::u16string_view(c.str) : std::u16string_view(c.str).substr(static_cast<std::size_t>(offset)));
      break;
    case ContentRef::embed: enc.var_string(to_json(c.x->value)); break;
    case ContentRef::format:
      enc.var_string16(c.x->key);
      enc.var_string(to_json(c.x->value));
      break;
    case ContentRef::type: {
      // Serves integrated items, which have a Type, as well as refs still waiting, which have only
      // the kind and the name that were read.
      TypeRef ref = c.type ? c.type->ref : c.tref;
      enc.var_uint(static_cast<std::uint8_t>(ref));
      if (ref == TypeRef::xml_element || ref == TypeRef::xml_hook) enc.var_string16(c.type ? c.type->name : c.x->key);
      break;
    }
    case ContentRef::any: {
      const auto& arr = c.x->arr;
      enc.var_uint(arr.size() - offset);
      for (std::size_t i = static_cast<std::size_t>(offset); i < arr.size(); ++i) enc.any(arr[i]);
      break;
    }
    case ContentRef::doc:
      enc.var_string16(c.x->key);
      enc.any(c.x->value);
      break;
  }
}

// The counterpart of write_ref for structs in the store, with the same rule that a cut item names
// the last clock cut off as its origin.
void write_item(Encoder& enc, const Item* s, Clock offset) {
  if (s->kind != StructKind::item) {
    write_gap(enc, s->kind, s->length - offset);
    return;
  }
  std::optional<ID> origin = offset > 0 ? std::optional<ID>(ID{s->id.client, s->id.clock + offset - 1}) : s->origin;
  write_parent_and_content(enc, s->content, offset, origin, s->right_origin, s->parent_sub, [&] {
    const Type* parent = s->parent;
    // A type without an item is a root and is found by name; a nested one is found by the id of
    // the item that holds it.
    if (!parent->item) {
      enc.var_uint(1);
      enc.var_string16(parent->root_name);
    } else {
      enc.var_uint(0);
      enc.var_uint(parent->item->id.client);
      enc.var_uint(parent->item->id.clock);
    }
  });
}

void write_delete_set(Encoder& enc, const DeleteSet& ds) {
  auto sorted = ds.sorted_desc();
  enc.var_uint(sorted.size());
  for (const auto& [client, items] : sorted) {
    enc.var_uint(client);
    enc.var_uint(items.size());
    for (const DeleteItem& d : items) {
      enc.var_uint(d.clock);
      enc.var_uint(d.len);
    }
  }
}

// Writes what a holder of target lacks. Clients it has completely are left out, and clients it
// does not mention are sent from clock 0.
void write_clients_structs(Encoder& enc, const StructStore& store, const StateVector& target) {
  StateVector sm;
  for (const auto& [client, clock] : target) {
    if (get_state(store, client) > clock) sm.set(client, clock);
  }
  for (const auto& [client, structs] : store.clients) {
    if (!target.has(client)) sm.set(client, 0);
  }
  auto sorted = sm.sorted_desc();
  enc.var_uint(sorted.size());
  for (const auto& [client, from] : sorted) {
    const auto& structs = *store.clients.find(client);
    // The start may not lie before the first struct held, or the lookup would ask for a clock that
    // is not in the list.
    Clock clock = std::max(from, structs.front()->id.clock);
    std::size_t start = find_index_ss(structs, clock);
    enc.var_uint(structs.size() - start);
    enc.var_uint(client);
    enc.var_uint(clock);
    // Only the first struct can be partly known. If the target has 7 clocks and the struct starts
    // at 5 with length 4, the group starts at 7 and this struct is written with offset 2.
    write_item(enc, structs[start], clock - structs[start]->id.clock);
    for (std::size_t i = start + 1; i < structs.size(); ++i) write_item(enc, structs[i], 0);
  }
}

// Derives the deletions from the structs themselves. Neighbouring deleted structs become one
// range: 3 clocks from 0 and 2 from 3 give a single range of 5.
DeleteSet delete_set_from_store(const StructStore& store) {
  DeleteSet ds;
  for (const auto& [client, structs] : store.clients) {
    std::vector<DeleteItem> items;
    for (std::size_t i = 0; i < structs.size(); ++i) {
      if (!structs[i]->deleted()) continue;
      Clock clock = structs[i]->id.clock;
      Clock len = structs[i]->length;
      while (i + 1 < structs.size() && structs[i + 1]->deleted()) len += structs[++i]->length;
      items.push_back(DeleteItem{clock, len});
    }
    if (!items.empty()) ds.set(client, std::move(items));
  }
  return ds;
}

// Answers false, with nothing written, if the transaction neither added structs nor deleted any,
// so the caller can tell that there is no update.
bool write_update_from_transaction(Encoder& enc, Transaction& tr) {
  bool clocks_moved = false;
  for (const auto& [client, clock] : tr.after_state) {
    const Clock* b = tr.before_state.find(client);
    if (!b || *b != clock) clocks_moved = true;
  }
  if (tr.delete_set.empty() && !clocks_moved) return false;
  // Ranges are collected in the order of deletion and may touch, so they are put in order and
  // joined before they are written.
  sort_and_merge_delete_set(tr.delete_set);
  write_clients_structs(enc, tr.doc->store, tr.before_state);
  write_delete_set(enc, tr.delete_set);
  return true;
}

}  // namespace detail

// A malformed update is refused before the transaction starts, so it leaves the document
// unchanged. An InternalError while integrating is reported with the same kind.
Status apply_update(Doc& doc, std::span<const std::uint8_t> update, std::string_view origin) {
  auto dec = decode(update, false);
  if (!dec) return dec.take_error();
  try {
    apply_decoded(doc, **dec, origin);
  } catch (const InternalError& e) {
    return Error{std::string("update could not be applied: ") + e.what(), ErrorKind::malformed};
  }
  return {};
}

// Merges the updates like sorted lists: highest client first, then lowest clock. One struct is
// held back until the next is known, so that overlaps can be cut and gaps filled. A single update
// is returned as it is, without being decoded.
Result<Bytes> merge_updates(const std::vector<std::span<const std::uint8_t>>& updates) {
  if (updates.size() == 1) return Bytes(updates[0].begin(), updates[0].end());
  std::vector<LazyReader> readers;
  readers.reserve(updates.size());
  for (auto u : updates) {
    auto dec = decode(u, true);
    if (!dec) return dec.take_error();
    LazyReader r;
    r.dec = std::move(*dec);
    for (auto& g : r.dec->groups) r.all.insert(r.all.end(), g.refs.begin(), g.refs.end());
    r.next();
    readers.push_back(std::move(r));
  }
  // A deque, because the held struct may point into it while more are added.
  std::deque<Ref> scratch;  // slices and skips made while merging
  LazyWriter writer;
  struct Curr {
    Ref* s;
    Clock offset;
  };
  std::optional<Curr> cw;
  std::vector<LazyReader*> active;
  for (auto& r : readers) active.push_back(&r);
  while (true) {
    active.erase(std::remove_if(active.begin(), active.end(), [](LazyReader* r) { return r->curr == nullptr; }), active.end());
    // Repeated each round because readers move on by different amounts. The front one then has the
    // earliest struct of the highest client left.
    std::stable_sort(active.begin(), active.end(), [](LazyReader* a, LazyReader* b) {
      if (a->curr->id.client == b->curr->id.client) return a->curr->id.clock < b->curr->id.clock;
      return a->curr->id.client > b->curr->id.client;
    });
    if (active.empty()) break;
    LazyReader* cd = active.front();
    Client first_client = cd->curr->id.client;
    if (cw) {
      Ref* curr = cd->curr;
      bool iterated = false;
      // Passes over structs that the held one covers entirely: with clocks 0 to 9 held, a struct
      // at 4 of length 3 adds nothing.
      while (curr && curr->id.clock + curr->length <= cw->s->id.clock + cw->s->length && curr->id.client >= cw->s->id.client) {
        curr = cd->next();
        iterated = true;
      }
      // The reader has moved on to where another may now come first, so the order has to be
      // settled again.
      if (!curr || curr->id.client != first_client || (iterated && curr->id.clock > cw->s->id.clock + cw->s->length)) continue;
      if (first_client != cw->s->id.client) {
        writer.write(*cw->s, cw->offset);
        cw = Curr{curr, 0};
        cd->next();
      } else if (cw->s->id.clock + cw->s->length < curr->id.clock) {
        if (cw->s->kind == StructKind::skip) {
          cw->s->length = curr->id.clock + curr->length - cw->s->id.clock;
        } else {
          writer.write(*cw->s, cw->offset);
          // Clocks within a group are implied by lengths, so a gap needs a Skip. If the held
          // struct ends at 5 and the next starts at 8, a Skip at 5 of length 3 is held, and the
          // loop below then writes it and takes the struct at 8.
          Clock diff = curr->id.clock - cw->s->id.clock - cw->s->length;
          Ref& skip = scratch.emplace_back();
          skip.kind = StructKind::skip;
          skip.id = ID{first_client, cw->s->id.clock + cw->s->length};
          skip.length = diff;
          cw = Curr{&skip, 0};
        }
      } else {
        // Number of clocks both structs cover, 0 if they only touch. It is less than curr's
        // length, since structs covered entirely were passed over above.
        Clock diff = cw->s->id.clock + cw->s->length - curr->id.clock;
        if (diff > 0) {
          if (cw->s->kind == StructKind::skip) {
            // A Skip only says that clocks are absent from one update, so it gives way to the
            // struct that has them.
            cw->s->length -= diff;
          } else {
            // With 0 to 9 held and a struct at 8 of length 5, diff is 2 and the piece left starts
            // at 10 with length 3.
            curr = &scratch.emplace_back(slice_ref(*curr, diff));
          }
        }
        // Only gaps merge here: items read from updates have no right neighbour to merge with.
        bool merged = cw->s->kind != StructKind::item && cw->s->kind == curr->kind;
        if (merged) {
          // The reader is not moved on here. Its struct now lies entirely within the held one, so
          // the next round passes over it.
          cw->s->length += curr->length;
        } else {
          writer.write(*cw->s, cw->offset);
          cw = Curr{curr, 0};
          cd->next();
        }
      }
    } else {
      cw = Curr{cd->curr, 0};
      cd->next();
    }
    // Structs that follow without a gap in the same reader are taken straight away, which saves
    // sorting again for each of them.
    for (Ref* next = cd->curr; next && next->id.client == first_client &&
                               next->id.clock == cw->s->id.clock + cw->s->length && next->kind != StructKind::skip;
         next = cd->next()) {
      writer.write(*cw->s, cw->offset);
      cw = Curr{next, 0};
    }
  }
  // The last struct is still held when the readers run out.
  if (cw) writer.write(*cw->s, cw->offset);
  Encoder out = writer.finish();
  DeleteSet ds;
  std::vector<DeleteSet> sets(readers.size());
  std::vector<const DeleteSet*> ptrs;
  for (std::size_t i = 0; i < readers.size(); ++i) {
    for (auto& [client, items] : readers[i].dec->ds) {
      if (items.empty()) continue;
      // Ranges of a client that occurs more than once in an update are gathered here before the
      // sets are merged.
      auto& v = sets[i][client];
      v.insert(v.end(), items.begin(), items.end());
    }
    ptrs.push_back(&sets[i]);
  }
  write_delete_set(out, merge_delete_sets(ptrs));
  return out.take();
}

// Leaves out the structs that the state vector covers. The delete set is kept whole, because a
// state vector tells nothing about which deletions are known.
Result<Bytes> diff_update(std::span<const std::uint8_t> update, std::span<const std::uint8_t> sv) {
  auto state = decode_state_vector(sv);
  if (!state) return state.take_error();
  auto dec = decode(update, true);
  if (!dec) return dec.take_error();
  LazyReader reader;
  // Skips inside a client's run must stay, or the clocks of the structs after them would be wrong.
  reader.filter_skips = false;
  reader.dec = std::move(*dec);
  for (auto& g : reader.dec->groups) reader.all.insert(reader.all.end(), g.refs.begin(), g.refs.end());
  reader.next();
  LazyWriter writer;
  while (reader.curr) {
    Ref* curr = reader.curr;
    Client client = curr->id.client;
    const Clock* known = state->find(client);
    Clock sv_clock = known ? *known : 0;
    if (curr->kind == StructKind::skip) {
      // A Skip met here comes before the first struct written for its client, and that struct's
      // clock already says where the group starts.
      reader.next();
      continue;
    }
    if (curr->id.clock + curr->length > sv_clock) {
      // Only the first struct needs a cut: with 12 clocks known, one at 10 of length 5 is written
      // with offset 2. The client's other structs follow whole.
      writer.write(*curr, sv_clock > curr->id.clock ? sv_clock - curr->id.clock : 0);
      reader.next();
      while (reader.curr && reader.curr->id.client == client) {
        writer.write(*reader.curr, 0);
        reader.next();
      }
    } else {
      while (reader.curr && reader.curr->id.client == client && reader.curr->id.clock + reader.curr->length <= sv_clock) {
        reader.next();
      }
    }
  }
  Encoder out = writer.finish();
  DeleteSet ds;
  for (auto& [client, items] : reader.dec->ds) {
    if (items.empty()) continue;
    auto& v = ds[client];
    v.insert(v.end(), items.begin(), items.end());
  }
  write_delete_set(out, ds);
  return out.take();
}

Result<StateVector> decode_state_vector(std::span<const std::uint8_t> bytes) {
  StateVector sv;
  // No bytes at all count as an empty vector, meaning that nothing is known.
  if (bytes.empty()) return sv;
  try {
    Decoder d(bytes);
    std::uint64_t n = d.var_uint();
    if (n > d.remaining()) throw DecodeError("unexpected end of state vector");
    for (std::uint64_t i = 0; i < n; ++i) {
      Client c = d.var_uint();
      Clock k = d.var_uint();
      sv.set(c, k);
    }
  } catch (const DecodeError& e) {
    return Error{std::string("malformed state vector: ") + e.what(), ErrorKind::malformed};
  }
  return sv;
}

Bytes encode_state_vector(const StateVector& sv) {
  Encoder enc;
  auto sorted = sv.sorted_desc();
  enc.var_uint(sorted.size());
  for (const auto& [client, clock] : sorted) {
    enc.var_uint(client);
    enc.var_uint(clock);
  }
  return enc.take();
}

Bytes encode_state_vector(const Doc& doc) { return encode_state_vector(get_state_vector(doc.store)); }

Bytes encode_state_as_update(Doc& doc, std::span<const std::uint8_t> sv) {
  StateVector target;
  // A state vector that cannot be read leaves target empty, so the full state is encoded.
  if (auto t = decode_state_vector(sv)) target = std::move(*t);
  Encoder enc;
  write_clients_structs(enc, doc.store, target);
  write_delete_set(enc, delete_set_from_store(doc.store));
  std::vector<Bytes> updates;
  updates.push_back(enc.take());
  // Structs and deletions still waiting are passed on too, so that a receiver which has what they
  // wait for can use them.
  if (doc.store.pending_ds) updates.push_back(*doc.store.pending_ds);
  if (doc.store.pending_structs) {
    // An encoded state vector with a count of zero clients.
    static const std::uint8_t kEmpty[1] = {0};
    auto d = diff_update(doc.store.pending_structs->update, sv.empty() ? std::span<const std::uint8_t>(kEmpty, 1) : sv);
    if (d) updates.push_back(std::move(*d));
  }
  if (updates.size() == 1) return std::move(updates[0]);
  std::vector<std::span<const std::uint8_t>> spans(updates.begin(), updates.end());
  auto merged = merge_updates(spans);
  // If merging fails, the document's integrated state is still returned, without the pending
  // parts.
  return merged ? std::move(*merged) : std::move(updates[0]);
}

}  // namespace dadedi_zod::ydoc
