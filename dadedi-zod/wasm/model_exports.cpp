// The model family: the collaborative document of the page (dadedi_zod::wasmdoc) behind C
// functions. Texts, JSON, ids and updates come in through the model input buffer (the whole of
// what was last reserved), results go out through the model output; every editing call leaves
// the update of its edit there (empty when nothing changed) and answers its length.
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <string>

#include "buffers.hpp"
#include "exports.hpp"
#include "ydoc/any.hpp"
#include "ydoc/wasmdoc.hpp"

namespace {

namespace wd = dadedi_zod::wasmdoc;
namespace yd = dadedi_zod::ydoc;

// All model exports share these three globals. MODEL_OUT is overwritten by the next call that
// stores a result and may then move in memory, so the caller has to copy the bytes out first and
// ask for pointer and length again after each call.
std::unique_ptr<wd::Model> MODEL;
zaza::wasm::InBuf MODEL_IN;
std::string MODEL_OUT;

// Every export but model_new needs the model: calling one first is a fault of the caller.
wd::Model& model() {
  if (!MODEL) __builtin_trap();  // model_new not called
  return *MODEL;
}

// The view points into MODEL_IN without copying, so it holds only until the buffer is reserved
// again.
std::string_view input() {
  auto in = MODEL_IN.all();
  return {reinterpret_cast<const char*>(in.data()), in.size()};
}
// Positions and counts are UTF-16 code units, so text to be inserted is converted before the model
// sees it.
std::u16string input16() { return yd::utf8_to_utf16(input()); }

std::uint32_t out_bytes(const yd::Bytes& b) {
  MODEL_OUT.assign(b.begin(), b.end());
  return zaza::wasm::len32(MODEL_OUT.size());
}
std::uint32_t out_text(std::string s) {
  MODEL_OUT = std::move(s);
  // The length is taken from MODEL_OUT because s has been moved from by now.
  return zaza::wasm::len32(MODEL_OUT.size());
}

// Runs an export's body; running out of memory leaves an empty output and answers 0.
template <class F>
std::uint32_t guarded(F&& f) {
  try {
    return f();
  } catch (const std::bad_alloc&) {
    MODEL_OUT.clear();
    return 0;
  }
}

}  // namespace

std::uint8_t* model_in_reserve(std::uint32_t len) { return MODEL_IN.reserve(len); }
const std::uint8_t* model_out_ptr() { return zaza::wasm::addr(MODEL_OUT); }
std::uint32_t model_out_len() { return zaza::wasm::len32(MODEL_OUT.size()); }

void model_new(double client) {
  // Client ids are unsigned 32-bit numbers (a fraction dropped); 0, anything outside that range
  // and NaN become 1.
  std::uint32_t id = 1;
  // client == client is false only for NaN. The range is tested before the cast because converting
  // an out-of-range double is undefined: 7.9 gives 7, while 0.5 and 4294967295.5 both keep 1.
  if (client == client && client >= 1 && client <= 4294967295.0) id = static_cast<std::uint32_t>(client);
  // A second call replaces the model and drops the earlier one with its content.
  MODEL = std::make_unique<wd::Model>(id);
  MODEL_OUT.clear();
}

std::uint32_t model_seed(std::int32_t) {
  return guarded([] {
    // The base texts as an array, or {"texts": [...], "marks": [[p, ch, count, {attributes}], ...]}.
    auto parsed = yd::parse_json(input());
    // list and marks point into parsed, which must outlive them. Input that doesn't parse leaves
    // both null, and seed then gets no texts and no marks.
    const yd::Any* list = parsed && parsed->arr() ? &*parsed : nullptr;
    const yd::Any* marks = nullptr;
    if (parsed && parsed->obj()) {
      list = parsed->obj()->find(u"texts");
      marks = parsed->obj()->find(u"marks");
    }
    std::vector<std::u16string> texts;
    if (list && list->arr()) {
      // An entry that isn't a string still takes its place as an empty text, so later indices
      // don't shift: in ["a", 5, "b"] a mark with p 2 still means "b".
      for (const auto& v : *list->arr()) texts.push_back(v.str() ? *v.str() : std::u16string());
    }
    std::vector<wd::Model::SeedMark> seed_marks;
    if (marks && marks->arr()) {
      for (const auto& m : *marks->arr()) {
        const auto* a = m.arr();
        // This test also protects the dereference of the fourth element below.
        if (!a || a->size() != 4 || !(*a)[3].obj()) continue;
        const auto num = [](const yd::Any& v) {
          const double* d = v.num();
          // Below 9e15 a double holds whole numbers exactly and fits in 64 bits. 2.7 becomes 2; a
          // negative, NaN or non-number becomes -1, and the mark is still handed to seed.
          return d && *d >= 0 && *d < 9e15 ? static_cast<std::int64_t>(*d) : std::int64_t{-1};
        };
        seed_marks.push_back({num((*a)[0]), num((*a)[1]), num((*a)[2]), *(*a)[3].obj()});
      }
    }
    return out_bytes(model().seed(texts, seed_marks));
  });
}

std::uint32_t model_insert(std::int32_t p, std::int32_t ch, std::int32_t) {
  // As in the other editing calls, p and ch go on unchecked, negative values included, so bounds
  // are the model's concern.
  return guarded([&] { return out_bytes(model().insert(p, ch, input16())); });
}
std::uint32_t model_delete(std::int32_t p, std::int32_t ch, std::int32_t count) {
  return guarded([&] { return out_bytes(model().remove(p, ch, count)); });
}
std::uint32_t model_split(std::int32_t p, std::int32_t ch) {
  return guarded([&] { return out_bytes(model().split(p, ch)); });
}
std::uint32_t model_join(std::int32_t p) {
  return guarded([&] { return out_bytes(model().join(p)); });
}
std::uint32_t model_clear(std::int32_t p) {
  return guarded([&] { return out_bytes(model().clear(p)); });
}
std::uint32_t model_delete_across(std::int32_t p1, std::int32_t ch1, std::int32_t p2, std::int32_t ch2) {
  return guarded([&] { return out_bytes(model().delete_across(p1, ch1, p2, ch2)); });
}
std::uint32_t model_set_text(std::int32_t p, std::int32_t) {
  return guarded([&] { return out_bytes(model().set_text(p, input16())); });
}
std::uint32_t model_replace_text(std::int32_t p, std::int32_t start, std::int32_t count, std::int32_t) {
  return guarded([&] { return out_bytes(model().replace_text(p, start, count, input16())); });
}
std::uint32_t model_format(std::int32_t p, std::int32_t ch, std::int32_t count, std::int32_t) {
  // The attributes stay UTF-8 JSON here, unlike the text of an insert.
  return guarded([&] { return out_bytes(model().format(p, ch, count, input())); });
}
std::uint32_t model_renumber(std::int32_t p, std::int32_t count, std::int32_t) {
  return guarded([&] { return out_bytes(model().renumber(p, count, input16())); });
}
std::uint32_t model_table_op(std::int32_t) {
  return guarded([&] { return out_bytes(model().table_op_json(input())); });
}
std::uint32_t model_undo() {
  return guarded([&] { return out_bytes(model().undo()); });
}
std::uint32_t model_redo() {
  return guarded([&] { return out_bytes(model().redo()); });
}
std::uint32_t model_undo_clear() {
  return guarded([&] {
    model().undo_clear();
    // Clearing the history makes no update, so the output is emptied lest an earlier one be taken
    // for it.
    return out_text({});
  });
}

void model_set_now(double ms) {
  std::uint64_t v = 0;
  if (ms == ms && ms > 0) {
    // As a double this constant rounds up to 2^64, so >= catches every value the cast could not
    // hold.
    v = ms >= 18446744073709551615.0 ? std::numeric_limits<std::uint64_t>::max() : static_cast<std::uint64_t>(ms);
  }
  model().set_now(v);
}

std::uint32_t model_apply(std::int32_t) {
  return guarded([&]() -> std::uint32_t {
    auto in = MODEL_IN.all();
    auto r = model().apply(in, "remote");
    if (!r) {
      // The length is dropped because the answer has to be the refusal marker; the caller gets it
      // from model_out_len.
      out_text(r.error());
      return 0xFFFFFFFFu;
    }
    out_bytes(r->tidy);
    return r->changed ? 1 : 0;
  });
}

std::uint32_t model_snapshot() {
  return guarded([] { return out_text(model().snapshot_json()); });
}
std::uint32_t model_deltas(std::int32_t p) {
  return guarded([&] { return out_text(model().deltas_json(p)); });
}
std::uint32_t model_node_id(std::int32_t p) {
  return guarded([&] { return out_text(model().node_id(p)); });
}
std::int32_t model_index_of_id(std::int32_t) {
  // -1 passes through guarded as 0xFFFFFFFF and turns back into -1 here. The output isn't touched
  // on success.
  return static_cast<std::int32_t>(guarded([] { return static_cast<std::uint32_t>(model().index_of_id(input16())); }));
}
std::int32_t model_resolve_anchor(std::int32_t ch) {
  return static_cast<std::int32_t>(guarded([&] {
    // A negative ch is raised to 0 first, since -1 cast to unsigned would become a huge offset.
    auto [p, at] = model().resolve_anchor(input16(), ch < 0 ? 0 : static_cast<std::uint64_t>(ch));
    // The offset goes out as decimal text: p 3 and at 12 answer 3 with "12" in the output. A
    // missing anchor empties it.
    out_text(p < 0 ? std::string() : std::to_string(at));
    return static_cast<std::uint32_t>(p);
  }));
}
std::uint32_t model_tblops() {
  return guarded([] { return out_text(model().tblops_json()); });
}
std::uint32_t model_encode_state() {
  return guarded([] { return out_bytes(model().encode_state()); });
}
// The number itself is the answer and MODEL_OUT stays as it was.
std::uint32_t model_len() { return zaza::wasm::len32(model().length()); }
std::uint32_t model_state_vector() {
  return guarded([] { return out_bytes(model().state_vector()); });
}
std::uint32_t model_encode_diff(std::int32_t) {
  // The input is raw bytes, as another instance's model_state_vector left them in its output; the
  // result is meant for that instance's model_apply.
  return guarded([] { return out_bytes(model().encode_diff(MODEL_IN.all())); });
}
