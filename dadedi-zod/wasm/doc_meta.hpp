// The render meta JSON of a laid-out document: page setup, default font, page sizes, the fonts of
// the runs, tables, lists, headings, picture texts, note references, the hit boxes of the pages that changed and
// the paragraph texts.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "docx/loader.hpp"
#include "layout/model.hpp"
#include "layout/same_blocks.hpp"

namespace zaza::wasm {

struct PageDim {
  std::uint32_t w = 0, h = 0;
  bool operator==(const PageDim&) const = default;
};

// The boxes of a changed page told against the page's boxes before: the reader keeps the first
// `head` and the last `tail` of the `was` boxes it has and puts the boxes sent between them.
struct BoxSplice {
  std::uint64_t page = 0, head = 0, tail = 0, was = 0;
};

// Boxes of a changed page that are boxes the reader has, moved: the boxes [from, from + count) of
// the page `src` before, each at page `page`, its y moved by `dy10` tenths (of the meta's
// one-decimal coordinates) and its paragraph number by `para`. After an Enter that moves the
// page breaks on for many pages, every box of such a page is one the reader has, a line lower.
struct BoxCopy {
  std::uint64_t page = 0, src = 0, from = 0, count = 0;
  std::int64_t dy10 = 0, para = 0;
};

// Pages from `from` on that are the pages of the layout before, moved: page k has the boxes of
// the page k - `page` before, their page numbers plus `page` and paragraph numbers plus `para`.
struct PageMove {
  std::uint64_t from = 0;
  std::int64_t page = 0, para = 0;
};

// The meta of a layout told against the one described before it: `was` is that layout's body
// (of the same loaded document), or `edit` tells how the body now stands to it; `base` is the id
// the reader knows it by; `splices` tell the boxes of the changed pages (at most one for each
// page in `changed`, in order; none: the page whole); `copies` tell the changed pages whose boxes
// are all boxes the reader has, moved (in page order; such a page has no splice and no boxes
// sent); `move`, when the pages after the change are those before moved (none of them is in
// `changed`).
struct MetaBase {
  const std::vector<dadedi_zod::Block>* was = nullptr;
  const dadedi_zod::BodyEdit* edit = nullptr;
  std::uint32_t base = 0;
  std::vector<BoxSplice> splices;
  std::vector<BoxCopy> copies;
  std::optional<PageMove> move;
};

// What the meta keeps of each top-level block from one meta to the next (paragraphs, tables, fonts
// in order of first use, list levels), so that a meta told against the last one walks only the
// blocks that changed instead of the whole body.
struct MetaSums {
  struct Block {
    std::uint64_t paras = 0, tables = 0;
    std::vector<std::uint32_t> fonts, levels;  // ids into the tables below
  };
  // Whether `blocks` are those of the body of the last meta written with these sums.
  bool valid = false;
  std::vector<Block> blocks;
  std::vector<std::string> fonts;
  std::map<std::string, std::uint32_t, std::less<>> font_ids;
  std::vector<std::pair<std::string, std::uint16_t>> levels;
  std::map<std::pair<std::string, std::uint16_t>, std::uint32_t> level_ids;
  // The fonts in order of first use and the list levels used, as the blocks above give them:
  // unchanged while the blocks an edit changes use the fonts and levels they used before.
  bool used_known = false;
  std::vector<std::uint32_t> used_fonts, used_levels;
  // The page sizes of the last meta and their "dims" text: a letter seldom changes them, and
  // there is one for every page.
  std::vector<PageDim> dims;
  std::string dims_json;
};

// Writes into `out` (replacing what it held, keeping its storage). `body` is the document's body as
// laid out (the ops replayed). `changed` lists the pages whose boxes `boxes` (one part after the
// other) covers when `full` is false; with `full` the boxes are those of every page.
// With `since`, the paragraph lists carry only the paragraphs of the top-level blocks that differ
// from `since->was`: "delta" gives the base id, "p" [first paragraph, paragraphs replaced, their
// count now] and "t" the same for tables; entries after them keep theirs, their paragraph and
// table numbers moved by the difference; "gcopy" [[page, src, from, count, dy10, para], ...] tells
// `since->copies`; "gmove" [from, pages, paragraphs] tells `since->move`.
// The other members are whole. With `sums` (kept by the
// caller for the body of the meta before), the blocks before and after the change are not walked.
void render_meta(std::string& out, const dadedi_zod::docx::LoadedDoc& doc, const std::vector<dadedi_zod::Block>& body,
                 const std::vector<PageDim>& dims, std::span<const std::span<const dadedi_zod::ClusterBox>> boxes,
                 bool full, const std::vector<std::uint64_t>& changed, const MetaBase* since = nullptr,
                 MetaSums* sums = nullptr);

}  // namespace zaza::wasm
