// The editor's collaborative document in the engine module: paragraphs as the root array "nodes"
// of maps {id, t} (t a rich text), the log of table and picture ops as the root array "tblops",
// an undo manager over both, and the operations of the web client's model handle. Every edit is
// one transaction and answers its update; positions are UTF-16 code units, anchors UTF-8 bytes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ydoc/ydoc.hpp"

namespace dadedi_zod::wasmdoc {

using ydoc::Bytes;

// Seeds are made by this client in a document with this GUID, so that every replica that seeds
// the same texts holds the same items.
inline constexpr ydoc::Client kSeedClient = 24301;
inline constexpr std::string_view kSeedGuid = "zaza-office-seed-0000-0000-000000000000";

// A table op inserts at most this many paragraphs (a row of 63 cells, a column of 20000 rows).
inline constexpr std::int64_t kMaxTableOpParagraphs = 20000;

struct Splice {
  std::int64_t pos = 0;
  std::int64_t insert = 0;
  std::int64_t remove = 0;
};

class Model {
 public:
  explicit Model(ydoc::Client client);
  ~Model();
  Model(const Model&) = delete;
  Model& operator=(const Model&) = delete;

  // A run attribute set of the base document: paragraph, UTF-16 start and length, attributes.
  struct SeedMark {
    std::int64_t p = 0, ch = 0, count = 0;
    ydoc::AnyObject attrs;
  };
  // The update of the seed (the base texts, one paragraph each, then the base run attributes in
  // the same transaction); empty when the model already has paragraphs. Clears the undo history.
  Bytes seed(const std::vector<std::u16string>& texts, const std::vector<SeedMark>& marks = {});

  Bytes insert(std::int64_t p, std::int64_t ch, std::u16string_view text);
  Bytes remove(std::int64_t p, std::int64_t ch, std::int64_t count);
  Bytes split(std::int64_t p, std::int64_t ch);
  Bytes join(std::int64_t p);
  Bytes clear(std::int64_t p);
  Bytes delete_across(std::int64_t p1, std::int64_t ch1, std::int64_t p2, std::int64_t ch2);
  Bytes set_text(std::int64_t p, std::u16string_view text);
  Bytes replace_text(std::int64_t p, std::int64_t start, std::int64_t count, std::u16string_view text);
  // Attributes as a JSON object; a null value removes the attribute.
  Bytes format(std::int64_t p, std::int64_t ch, std::int64_t count, std::string_view attributes_json);
  Bytes renumber(std::int64_t p, std::int64_t count, std::u16string_view text);
  Bytes table_op(std::string_view op_json, const std::vector<Splice>& splices);
  // {"op": the op's JSON text, "splices": [[position, insert, remove], ...]}; nothing for bad JSON.
  Bytes table_op_json(std::string_view request);
  Bytes undo();
  Bytes redo();
  void undo_clear();
  void set_now(std::uint64_t ms);

  struct Applied {
    bool changed = false;  // the paragraph texts changed
    Bytes tidy;            // what the model changed itself afterwards (redundant format marks)
  };
  zaza::base::Result<Applied> apply(std::span<const std::uint8_t> update, std::string_view origin);

  const std::vector<std::u16string>& snapshot();
  std::string snapshot_json();
  std::string deltas_json(std::int64_t p);
  std::string node_id(std::int64_t p);
  std::int64_t index_of_id(std::u16string_view id);
  // The paragraph of an anchor's node (negative when gone) and the byte offset clamped to it.
  std::pair<std::int64_t, std::uint64_t> resolve_anchor(std::u16string_view id, std::uint64_t byte_offset);
  std::string tblops_json();
  std::size_t length();
  Bytes encode_state();
  Bytes state_vector();
  Bytes encode_diff(std::span<const std::uint8_t> sv);

  ydoc::Doc& doc() { return *doc_; }

 private:
  template <class F>
  Bytes edit(F&& f, std::string_view origin = "local-edit");
  Bytes take_collected();
  // Brings the kept paragraph texts up to date after a transaction, recomputing only the
  // paragraphs it touched; notes whether any text changed.
  void refresh(const ydoc::Transaction& tr);
  ydoc::Type* map_at(std::int64_t p);
  ydoc::Type* text_at(std::int64_t p);
  std::u16string fresh_id();
  std::shared_ptr<ydoc::Prelim> new_node(std::u16string id, std::u16string text);

  std::unique_ptr<ydoc::Doc> doc_;
  ydoc::Type* nodes_;
  ydoc::Type* tblops_;
  std::unique_ptr<ydoc::UndoManager> undo_;
  std::uint64_t counter_ = 0;
  std::vector<Bytes> collected_;
  bool collect_local_only_ = false;
  std::optional<std::vector<std::u16string>> texts_;
  bool texts_changed_ = false;
};

}  // namespace dadedi_zod::wasmdoc
