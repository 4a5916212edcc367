// The document session routes and the render sequence; see doc_session.hpp.
#include "httpd/doc_session.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "doc/doc.hpp"
#include "docx/body.hpp"
#include "docx/comments.hpp"
#include "docx/loader.hpp"
#include "docx/package.hpp"
#include "docx/part_text.hpp"
#include "httpd/heap_trim.hpp"
#include "edit/ops.hpp"
#include "edit/replay.hpp"
#include "edit/texts.hpp"
#include "layout/flow.hpp"
#include "layout/fonts.hpp"
#include "layout/glyphs.hpp"
#include "layout/limits.hpp"
#include "layout/page_keep.hpp"
#include "layout/boxed_pages.hpp"
#include "layout/para_memo.hpp"
#include "output/page_set.hpp"
#include "output/raster.hpp"
#include "vuzudizuv/docbin/read.hpp"
#include "zaza/base/env.hpp"
#include "zaza/base/json_str.hpp"
#include "zaza/cfb/cfb.hpp"
#include "zaza/base/trace.hpp"
#include "zaza/base/ascii.hpp"
#include "zaza/zip/zip.hpp"
#ifdef ZAZA_HAVE_SPELL
#include "spell/spell.hpp"
#endif
#ifdef ZAZA_HAVE_OFFCRYPTO
#include "offcrypto/offcrypto.hpp"
#endif

namespace zaza_vezuzo::httpd {
namespace {

namespace dz = dadedi_zod;
namespace docx = dadedi_zod::docx;

constexpr std::string_view kOctets = "application/octet-stream";

constexpr std::string_view kNoteFormatted =
    "Định dạng .doc cũ (Word 97-2003) — đã chuyển đổi để xem kèm định dạng; bố cục có thể khác bản "
    "gốc đôi chút. Chỉ xem, không sửa.";
constexpr std::string_view kNoteTextOnly =
    "Định dạng .doc cũ (Word 97-2003) — chỉ hiển thị nội dung văn bản, chưa có định dạng gốc. "
    "Chỉ xem, không sửa.";

// The session description as a JSON reply (below).
Resp payload_resp(const AppState& s, std::string_view first = {}, std::string_view last = {});

// The document parts of a loaded document; they borrow its lists.
dz::DocParts parts_of(const docx::LoadedDoc& doc) { return docx::doc_parts(doc); }

// What one render sequence finds, before any of it is stored.
struct Rendered {
  docx::PackedGeom geom_boxes;
  std::vector<std::string> cur_text;
  dz::PageGeom geom;
  std::uint64_t page_count = 1;
  std::optional<Bytes> first_png;
  std::uint32_t cuts = 0;  // limits::Cut of the loading and the layout
  dz::limits::OmittedCounts omitted{};
  std::vector<AppState::DocFont> fonts;  // of the stored document's layout (no ops replayed)
  // The layout of the stored document, when no op was replayed: later pages are painted from it.
  std::shared_ptr<dz::PageSet> pages;
};

// Pages painted ahead of the one asked for, and the page images kept in page_png besides page 1
// (which shows the op list of the last render and is never let go).
constexpr std::uint64_t kPagesAhead = 8;
constexpr std::size_t kKeptPages = 16;

// A page larger than the session rasterises is refused before anything is laid out.
zaza::base::Status check_page_size(const dz::PageGeom& g) {
  if (g.page_w > dz::limits::kMaxPageSide || g.page_h > dz::limits::kMaxPageSide ||
      static_cast<std::uint64_t>(g.page_w) * g.page_h > dz::limits::kMaxPagePixels) {
    return zaza::base::errf(zaza::base::ErrorKind::limit, "page {}x{} px is too large to show", g.page_w, g.page_h);
  }
  return {};
}

// The font files among `keys` that are not the embedded faces, as glyph emission met them.
std::vector<AppState::DocFont> fonts_beyond_pack(const std::vector<std::uint64_t>& keys) {
  static const std::vector<std::uint64_t> embedded = [] {
    std::vector<std::uint64_t> out;
    for (const auto& f : dz::embedded_fonts()) out.push_back(dz::glyph_font_key(f.bytes, 0));
    return out;
  }();
  std::vector<AppState::DocFont> out;
  for (const dz::GlyphFont& g : dz::glyph_fonts()) {
    if (std::find(keys.begin(), keys.end(), g.key) == keys.end() ||
        std::find(embedded.begin(), embedded.end(), g.key) != embedded.end()) {
      continue;
    }
    // One file for the faces of a collection.
    if (std::any_of(out.begin(), out.end(), [&](const AppState::DocFont& f) { return f.bytes == g.bytes; })) continue;
    out.push_back({fmt::format("doc-{:016x}.ttf", g.key), g.bytes});
  }
  return out;
}

// The misspelt words of the paragraphs checked before, kept from edit to edit of a document.
struct SpellKept {
#ifdef ZAZA_HAVE_SPELL
  docx::SpellEdited edited;
#endif
};

// What a render gives besides its hit boxes and pages: page 1's image, the texts and misspelt
// words of the loaded (and edited) document, its page setup and page count, and what the loading
// and the layout left out. With `spell`, only paragraphs whose text is new are checked.
// With `texts_made`, r.cur_text holds the texts already.
void describe(Rendered& r, const docx::LoadedDoc& doc, std::uint32_t cuts, std::optional<Bytes> first_png, std::uint64_t pages,
              [[maybe_unused]] SpellKept* spell = nullptr, bool texts_made = false) {
  r.cuts = cuts;
  r.omitted = doc.omitted;
  r.first_png = std::move(first_png);
  if (!texts_made) r.cur_text = docx::para_texts(doc.body);
#ifdef ZAZA_HAVE_SPELL
  if (spell) {
    r.geom_boxes.finish(docx::spellcheck_edited(r.cur_text, spell->edited));
  } else {
    r.geom_boxes.finish(docx::spellcheck_texts(r.cur_text, nullptr));
  }
#else
  r.geom_boxes.finish({});
#endif
  r.geom = doc.geom;
  r.page_count = std::max<std::uint64_t>(pages, 1);
}

// The stored document (no ops replayed) laid out whole and kept for its page images; page 1's
// whole image is painted now unless `first_whole` is false (then when it is asked for).
zaza::base::Result<Rendered> render_loaded(docx::LoadedDoc& doc, bool first_whole = true) {
  if (auto st = check_page_size(doc.geom); !st) return st.take_error();
  // The layout records the caps it reaches (pages) beside those of the loading.
  dz::limits::ReadBudget budget;
  budget.cuts = doc.cuts;
  const dz::limits::BudgetScope scope(budget);
  // The boxes are packed as the pagination hands them over: a long document has millions.
  Rendered r;
  const dz::BoxSink pack = [&r](std::span<const dz::ClusterBox> boxes) { r.geom_boxes.add(boxes); };
  auto laid = dz::PageSet::lay_out(parts_of(doc), doc.geom, pack);
  if (!laid) return laid.take_error();
  std::optional<Bytes> first_png;
  if (first_whole) {
    auto png = (*laid)->take_png(0);
    if (!png) return png.take_error();
    first_png = std::move(*png);
  }
  describe(r, doc, budget.cuts, std::move(first_png), (*laid)->page_count());
  r.fonts = fonts_beyond_pack((*laid)->font_keys());
  r.pages = std::move(*laid);
  return r;
}

}  // namespace

// The hit boxes of the description as JSON, kept between edits in pieces of a few thousand boxes:
// a piece the edit did not reach is taken over as it stands, or with its page and paragraph
// numbers moved by what the edit added before it. Writing the JSON of millions of boxes afresh was
// most of an edit of a long document.
struct PieceText {
  std::string json;  // the boxes, joined by commas
  // Where each box starts in it: an edit that moves the piece rewrites the numbers there without
  // searching the text for them.
  std::vector<std::uint32_t> box_at;
};
struct GeomPiece {
  // Changed in place only by the edit after the one that made it, when nothing else holds it
  // (geom_pieces).
  std::shared_ptr<PieceText> text;
  std::size_t boxes = 0;
};
struct GeomJson {
  std::vector<GeomPiece> pieces;
};

// The description's "curText" without its brackets, each text followed by a comma, and where each
// text starts in it (and one more: its end). An edit writes again only the texts it changed: the
// JSON of every text, escaped a byte at a time, was a sixth of a letter's reply.
struct TextsJson {
  std::string json;
  std::vector<std::size_t> at;
};

// Where the boxes of an edit's layout came from: the first `prefix` are the previous layout's,
// the next `made` were laid out again, and the rest are the previous ones from `old_from` on,
// moved by `dpage` and `dpara`.
struct BoxOrigin {
  bool took_up = false;
  std::size_t prefix = 0, made = 0;
  struct Tail {
    std::size_t old_from = 0;
    std::int64_t dpage = 0, dpara = 0;
  };
  std::optional<Tail> tail;
};

// The layout of a render with ops, kept for the next one: pagination takes it up from the page
// the edit reaches and stops where the flow is back where it was, so an edit lays out a page or
// two of a long document. Only page 1 is drawn (the other pages show the stored document).
struct EditLayout {
  // The document it was made from, its body edited by the op text `ops`, and where its
  // pagination stood at each block. The next edit takes the body up rather than reading the
  // package and replaying the whole list again.
  // Holds the body and what is read beside it (body_of); the rest is the stored one's.
  docx::LoadedDoc doc;
  std::shared_ptr<const docx::LoadedDoc> base;  // the document as stored, no ops replayed
  // The body of an edit before, no longer read: a replay of the whole list copies the stored body
  // into its memory instead of allocating a body afresh and freeing the previous one.
  std::vector<dz::Block> spare;
  std::string ops;
  docx::ReplayKeep keep;
  std::uint64_t fonts_version = 0;  // the fonts the body was loaded with
  dz::PageTrail trail;
  // Page 1's drawing, whole (not compacted: the next layout may keep the start or end of it), its
  // size in pixels, and its image once "/page/1" asked for it (first_image). While the engine
  // worker draws the pages nothing asks, and painting and compressing the whole page at every
  // edit of page 1 held the letters typed meanwhile back.
  std::shared_ptr<const std::vector<dz::Fill>> first_page;
  std::uint32_t first_w = 1, first_h = 1;
  std::shared_ptr<const Bytes> first_png;
  // The session's version once it showed this layout; every render raises the version.
  std::uint64_t png_version = 0;
  // Its hit boxes, as the session's description holds them, where they came from, and their JSON.
  std::shared_ptr<const docx::PackedGeom> boxes;
  BoxOrigin origin;
  std::shared_ptr<GeomJson> json;
  // Paragraph layouts, kept from edit to edit of the document.
  std::shared_ptr<dz::ParaMemo> memo;
  std::shared_ptr<SpellKept> spell;
  // The description's "baseText": the texts as opened stay while the document is edited.
  std::shared_ptr<const std::string> base_json;
  // Its "curText", the texts of `doc`.
  std::shared_ptr<const TextsJson> texts;
  EditLayoutCount count;
};

// The kept JSON is about as large as the reply: past a few hundred pages it would double what a
// long document costs to hold, so such a description is written afresh for each reply, and the
// body of the edit before is let go rather than kept for the next replay.
constexpr std::size_t kKeptJsonBoxes = 1'000'000;

namespace {

// The stored document's body with what the layout and the description read beside it. No op
// changes the rest (numbering, headers and footers, the part's XML), which the layout takes from
// the stored document (edit_parts): copying and freeing them at every edit cost as much as the
// body. The body is copied into `into`'s memory, its blocks assigned over the old ones.
docx::LoadedDoc body_of(const docx::LoadedDoc& base, std::vector<dz::Block> into) {
  docx::LoadedDoc out;
  out.body = std::move(into);
  out.body = base.body;
  out.defaults = base.defaults;
  out.geom = base.geom;
  out.header_dist = base.header_dist;
  out.footer_dist = base.footer_dist;
  out.chars = base.chars;
  out.tables = base.tables;
  out.cuts = base.cuts;
  out.main_damaged = base.main_damaged;
  out.omitted = base.omitted;
  return out;
}

// The parts of an edit's layout: its body, the stored document's headers and footers.
dz::DocParts edit_parts(const docx::LoadedDoc& doc, const docx::LoadedDoc& base) {
  dz::DocParts parts = parts_of(base);
  parts.body = &doc.body;
  return parts;
}

// The JSON of `texts`, all of it.
std::shared_ptr<const TextsJson> texts_json_of(const std::vector<std::string>& texts) {
  auto out = std::make_shared<TextsJson>();
  std::size_t bytes = 0;
  for (const std::string& t : texts) bytes += t.size() + 3;
  out->json.reserve(bytes + bytes / 16);
  out->at.reserve(texts.size() + 1);
  for (const std::string& t : texts) {
    out->at.push_back(out->json.size());
    zaza::base::append_json_str(out->json, t);
    out->json += ',';
  }
  out->at.push_back(out->json.size());
  return out;
}

// The JSON of `texts` from `was`, the JSON of the texts before `change`: the changed ones written,
// the others copied. Nothing when `was` does not hold as many texts as the change says.
std::shared_ptr<const TextsJson> texts_json_spliced(const TextsJson& was, const std::vector<std::string>& texts,
                                                    const docx::TextsSplice& change) {
  const std::size_t was_end = change.first + change.was_count;
  if (was.at.empty() || was_end >= was.at.size() || change.first + change.now_count > texts.size() ||
      texts.size() + change.was_count != was.at.size() - 1 + change.now_count) {
    return nullptr;
  }
  auto out = std::make_shared<TextsJson>();
  const std::size_t from = was.at[was_end];
  std::size_t bytes = was.json.size() - (from - was.at[change.first]) + 64;
  for (std::size_t i = 0; i < change.now_count; ++i) bytes += texts[change.first + i].size() + 3;
  out->json.reserve(bytes);
  out->json.append(was.json, 0, was.at[change.first]);
  out->at.reserve(texts.size() + 1);
  out->at.assign(was.at.begin(), was.at.begin() + static_cast<std::ptrdiff_t>(change.first));
  for (std::size_t i = 0; i < change.now_count; ++i) {
    out->at.push_back(out->json.size());
    zaza::base::append_json_str(out->json, texts[change.first + i]);
    out->json += ',';
  }
  const std::size_t to = out->json.size();
  out->json.append(was.json, from);
  for (std::size_t i = was_end; i < was.at.size(); ++i) out->at.push_back(was.at[i] - from + to);
  return out;
}

// Lays the document out with the op text replayed, taking up `was` (the layout of the render
// with ops before, if any) where the edit leaves it as it was. The new layout goes to `out`.
// With `boxes_alone`, nothing but the session and `was` holds the previous hit boxes: the new ones
// are put together in their buffer. `texts_before` are the texts of `was`, the session's: an edit
// that takes `was` up moves those it leaves as they were out of them.
zaza::base::Result<Rendered> render_edit(EditLayout* was, bool boxes_alone, const Bytes& package,
                                         std::string_view ops_tsv, std::vector<std::string>& texts_before,
                                         std::shared_ptr<EditLayout>& out) {
  // ZAZA_WHOLE_LAYOUT lays every edit out from the first page and ZAZA_NO_PARA_MEMO shapes every
  // paragraph afresh: for measuring what the taking up saves, and for ruling it out.
  const bool whole = zaza::base::env_set("ZAZA_WHOLE_LAYOUT");
  auto next = std::make_shared<EditLayout>();
  next->fonts_version = dz::fonts_version();
  // The window sends the whole list after each pause: a letter changes an op inside it, an Enter
  // or a paste mostly adds ops at its end. The previous body takes the change (the previous
  // layout is left without it) and tells the pagination which blocks it touched.
  std::optional<dz::BodyEdit> edit;
  if (was && !whole && was->fonts_version == next->fonts_version) {
    dz::BodyEdit e;
    const bool extends = ops_tsv.starts_with(was->ops) && (was->ops.empty() || was->ops.back() == '\n');
    if (docx::reapply_ops_tsv(was->doc.body, was->keep, ops_tsv, e)) {
      edit.emplace(std::move(e));
    } else if (extends) {
      docx::apply_ops_tsv(was->doc.body, ops_tsv.substr(was->ops.size()), e);
      docx::keep_after_append(was->keep, ops_tsv.substr(was->ops.size()));
      edit.emplace(std::move(e));
    }
    if (edit) {
      next->doc = std::move(was->doc);
      next->keep = std::move(was->keep);
      next->spare = std::move(was->spare);
    }
  }
  if (edit) {
    next->base = was->base;
  } else {
    // A list that splits or joins elsewhere than the last one did (an Enter, a paste) is replayed
    // whole on the document as stored, read once per session.
    if (was && was->base && !whole && was->fonts_version == next->fonts_version) {
      next->base = was->base;
    } else {
      auto loaded = std::make_shared<docx::LoadedDoc>(docx::load_doc(view(package), docx::kModeBody));
      // Only the layout reads the kept document; its text is the package's.
      std::string().swap(loaded->doc_xml);
      next->base = std::move(loaded);
    }
    next->doc = body_of(*next->base, was ? std::move(was->spare) : std::vector<dz::Block>{});
    docx::apply_ops_tsv(next->doc.body, ops_tsv, next->keep);
  }
  next->ops = ops_tsv;
  docx::LoadedDoc& doc = next->doc;
  if (auto st = check_page_size(doc.geom); !st) return st.take_error();
  dz::limits::ReadBudget budget;
  budget.cuts = doc.cuts;
  const dz::limits::BudgetScope scope(budget);
  const dz::DocParts parts = edit_parts(doc, *next->base);
  next->memo = was ? was->memo : std::make_shared<dz::ParaMemo>();
  next->spell = was ? was->spell : std::make_shared<SpellKept>();
  if (was) next->trail = std::move(was->trail);
  docx::PackedGeom made;
  const dz::BoxSink pack = [&made](std::span<const dz::ClusterBox> boxes) { made.add(boxes); };
  dz::Splice splice;
  dz::Pages pages;
  const std::uint64_t shaped = next->memo->misses();
  {
    std::optional<dz::ParaMemoScope> remembered;
    if (!zaza::base::env_set("ZAZA_NO_PARA_MEMO")) remembered.emplace(*next->memo);
    static constexpr std::uint64_t kFirstPage[] = {0};
    const dz::KeepPagesScope first_only(kFirstPage);
    // The paragraphs placed again as they were take their boxes from the previous layout's.
    std::optional<docx::PackedGeom::Reader> old_reader;
    dz::OldBoxReader read_old;
    if (was && was->boxes) {
      old_reader.emplace(*was->boxes);
      read_old = [&old_reader](std::uint64_t from, std::uint64_t n, std::vector<dz::ClusterBox>& out) {
        return old_reader->read(static_cast<std::size_t>(from), static_cast<std::size_t>(n), out);
      };
    }
    const dz::OldBoxReader* old_boxes = read_old ? &read_old : nullptr;
    pages = edit ? dz::repaginate_boxed(parts, doc.geom, pack, *edit, next->trail, splice, old_boxes)
                 : dz::repaginate_boxed(parts, doc.geom, pack, was && !whole ? &was->doc.body : nullptr, next->trail,
                                        splice, old_boxes);
  }
  if (pages.empty()) pages.emplace_back();
  const bool took_up = was && splice.resumed;
  const std::uint64_t first = took_up ? splice.first : 0;
  const std::uint64_t page_count = std::max<std::uint64_t>(splice.pages, 1);
  // The previous body was compared with this one; its memory serves the next replay.
  if (was && !edit && was->boxes && was->boxes->box_count() <= kKeptJsonBoxes) next->spare = std::move(was->doc.body);

  Rendered r;
  // The boxes before the first block laid out again, those the pass made, and those after the
  // place where the flow met the previous layout, moved to their pages and paragraphs. Put
  // together last: in place, the previous boxes are no longer the session's.
  const auto put_boxes_together = [&] {
    if (!took_up) {
      r.geom_boxes = std::move(made);
      return;
    }
    next->origin = {true, std::min(splice.prefix_boxes, was->boxes->box_count()), made.box_count(), std::nullopt};
    std::optional<docx::PackedGeom::Tail> tail;
    if (const auto& j = splice.join) {
      const std::int64_t dpage = static_cast<std::int64_t>(j->page) - static_cast<std::int64_t>(j->old_page);
      next->origin.tail = BoxOrigin::Tail{j->old_boxes, dpage, j->para_shift};
      tail = docx::PackedGeom::Tail{j->old_boxes, dpage, j->para_shift};
    }
    if (boxes_alone) {
      // The buffer of a long document's boxes is tens of megabytes: taken afresh at every edit it
      // was faulted in page by page.
      r.geom_boxes = docx::PackedGeom::spliced(std::move(const_cast<docx::PackedGeom&>(*was->boxes)), splice.prefix_boxes,
                                               made, tail ? &*tail : nullptr);
      return;
    }
    // Room for all of it at once, and for the edits after it to grow in place.
    const std::size_t bytes = was->boxes->packed_bytes() + made.packed_bytes();
    r.geom_boxes = docx::PackedGeom::first_boxes(*was->boxes, splice.prefix_boxes, bytes + bytes / 64 + 64);
    r.geom_boxes.add_moved(made, 0, 0, 0);
    if (tail) r.geom_boxes.add_moved(*was->boxes, tail->first, tail->dpage, tail->dpara);
  };

  // Page 1: the previous one where the pass started after it, else put together as the boxes.
  if (took_up && first > 0) {
    next->first_page = was->first_page;
    next->first_w = was->first_w;
    next->first_h = was->first_h;
    next->first_png = was->first_png;
  } else {
    std::vector<dz::Fill> fills;
    if (took_up) {
      const std::vector<dz::Fill>& before = *was->first_page;
      fills.assign(before.begin(), before.begin() + static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(splice.prefix_fills, before.size())));
    }
    std::move(pages[0].begin(), pages[0].end(), std::back_inserter(fills));
    if (took_up && splice.join && splice.join->page == 0) {
      const std::vector<dz::Fill>& before = *was->first_page;
      fills.insert(fills.end(), before.begin() + static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(splice.join->old_fills, before.size())), before.end());
    }
    next->first_page = std::make_shared<const std::vector<dz::Fill>>(std::move(fills));
    next->first_w = std::max<std::uint32_t>(doc.geom.page_w, 1);
    next->first_h = std::max<std::uint32_t>(doc.geom.page_h, 1);
  }
  next->count = {took_up, first,
                 took_up && splice.join ? splice.join->page + 1 - first : page_count - first,
                 next->memo->misses() - shaped};

  put_boxes_together();
  // The texts the edit did not reach are those before; nothing fails past this point, so they
  // may leave the session's.
  std::optional<docx::TextsSplice> texts_change;
  if (edit && was->texts && was->texts->at.size() == texts_before.size() + 1) {
    texts_change = docx::para_texts_edited(texts_before, *edit, doc.body, r.cur_text);
  }
  // Page 1's image is the caller's (kept from the edit before) or made when asked for.
  describe(r, doc, budget.cuts, std::nullopt, page_count, next->spell.get(), texts_change.has_value());
  if (texts_change) next->texts = texts_json_spliced(*was->texts, r.cur_text, *texts_change);
  if (!next->texts) next->texts = texts_json_of(r.cur_text);
  out = std::move(next);
  return r;
}

// Lets go of the stored document's layout; pages being painted ahead for it are dropped.
void drop_pages(AppState& s) {
  if (s.doc_pages) s.doc_pages->cancel();
  s.doc_pages.reset();
  s.page_lru.clear();
}

// With `ahead` false, no page is painted ahead of being asked for.
void store(AppState& s, Rendered r, bool ahead = true) {
  // Not a const object: the next edit may put its boxes together in this one's buffer.
  s.geom = std::make_shared<docx::PackedGeom>(std::move(r.geom_boxes));
  s.cur_text = std::move(r.cur_text);
  s.page_geom = r.geom;
  s.page_count = r.page_count;
  s.page_png.assign(r.page_count, std::nullopt);
  s.page_lru.clear();
  if (r.first_png) s.page_png[0] = std::move(*r.first_png);
  s.load_notice = dz::limits::notice_text(r.cuts);
  s.left_out_notice = dz::limits::omitted_text(r.omitted);
  ++s.version;
  // A render with ops leaves the stored document, and so its layout, as they were.
  if (r.pages) {
    s.doc_fonts = std::move(r.fonts);
    drop_pages(s);
    s.doc_pages = std::move(r.pages);
    // The next pages are painted while the description is written. Not sooner: the painters'
    // canvases would come on top of the loaded document and the geometry being packed, the
    // highest point of a long document's opening.
    if (ahead) s.doc_pages->paint_ahead(1, 1 + kPagesAhead);
  }
}

// Whether the main document's part of the body shows anything (the notes follow it).
bool has_body_content(const std::vector<dz::Block>& body) {
  const auto notes = std::find_if(body.begin(), body.end(), [](const dz::Block& b) {
    const dz::Para* p = b.get<dz::Para>();
    return p && p->in_notes;
  });
  return dz::blocks_have_ink(std::span<const dz::Block>(body.begin(), notes));
}

// A main document part that could not be read at all (over the size cap, in no encoding we read,
// or damaged before its first paragraph) would show as an empty page: the file is refused
// instead.
std::optional<Resp> refuse_unreadable(const docx::LoadedDoc& doc) {
  if (doc.main_damaged && !has_body_content(doc.body)) {
    return error_json(status_for(zaza::base::ErrorKind::malformed),
                      "không mở được tài liệu: phần nội dung chính bị hỏng (XML sai cấu trúc) ngay từ đầu, không "
                      "đọc được đoạn văn nào");
  }
  if (!doc.doc_xml.empty() || (doc.cuts & (dz::limits::kCutPartSize | dz::limits::kCutUnreadable)) == 0) {
    return std::nullopt;
  }
  if ((doc.cuts & dz::limits::kCutPartSize) != 0) {
    return error_json(status_for(zaza::base::ErrorKind::limit), "không mở được tài liệu: phần nội dung chính lớn quá " +
                                                                   std::to_string(dz::limits::kMaxPartBytes >> 20) + " MB");
  }
  return error_json(status_for(zaza::base::ErrorKind::malformed),
                    "không mở được tài liệu: phần nội dung chính bị hỏng hoặc không đọc được (mã hoá ký tự không hợp lệ)");
}

// A document that cannot be shown: the engine's reason stays in the message, its kind gives the
// status.
template <class T>
Resp render_refused(const zaza::base::Result<T>& failed) {
  return error_json(status_for(failed.error_kind()), "không hiển thị được tài liệu (" + failed.error() + ")");
}

void append_texts(std::string& out, const std::vector<std::string>& texts) {
  out += '[';
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i) out += ',';
    zaza::base::append_json_str(out, texts[i]);
  }
  out += ']';
}

// Looked up in the directory only: the part itself may be large, or not inflate at all.
bool has_part(const Bytes& bytes, std::string_view part) {
  auto archive = zaza::zip::Archive::open(view(bytes));
  return archive && archive->find(part) != nullptr;
}

// The kind a package's parts show, if any.
std::optional<std::string> kind_from_parts(const Bytes& bytes) {
  if (has_part(bytes, "word/document.xml")) return "docx";
  if (has_part(bytes, "xl/workbook.xml")) return "xlsx";
  if (has_part(bytes, "ppt/presentation.xml")) return "pptx";
  return std::nullopt;
}

// The compound-file signature: how a password-protected package arrives.
bool is_cfb(const Bytes& bytes) { return zaza::cfb::has_signature(bytes); }

// A compound file holding a Word 97-2003 document.
bool is_word_binary(const Bytes& bytes) {
  if (!is_cfb(bytes)) return false;
  auto file = zaza::cfb::File::open(view(bytes));
  return file && file->find("WordDocument") != nullptr;
}

// A protected upload that no password opens: an encryption we do not handle (415) or a damaged
// container (422). Nothing for a file that a password may open. Asked before the password too,
// so the user is never asked for one in a loop.
std::optional<Resp> protected_refusal(const Bytes& bytes, const std::string* password, std::optional<Bytes>& plain) {
#ifdef ZAZA_HAVE_OFFCRYPTO
  namespace oc = dadedi_zod::offcrypto;
  oc::Failure why = oc::Failure::Damaged;
  std::string detail;
  if (!password) {
    auto st = oc::check_openable(bytes, &why);
    if (st) return std::nullopt;
    detail = st.error();
  } else {
    auto r = oc::decrypt(bytes, *password, &why);
    if (r) {
      plain = std::move(*r);
      return std::nullopt;
    }
    if (why == oc::Failure::WrongPassword) return Resp::json(200, R"({"needPassword":true,"wrong":true})");
    detail = r.error();
  }
  if (why == oc::Failure::Unsupported) {
    return error_json(415, "tệp được bảo vệ bằng kiểu mã hoá chưa được hỗ trợ (not supported): " + detail);
  }
  return error_json(422, "không mở được tệp được bảo vệ: tệp bị hỏng hoặc không phải tài liệu có mật khẩu (" +
                             detail + ")");
#else
  (void)bytes;
  (void)password;
  (void)plain;
  return error_json(415, "bản dựng này không mở được tệp được bảo vệ bằng mật khẩu (not supported)");
#endif
}

// The sentence that tells the user what a formatted .doc conversion left out; empty for nothing.
std::string left_out_note(const dadedi_zod::doc::LeftOut& left_out) {
  std::string parts;
  auto add = [&parts](std::uint64_t n, std::string_view what) {
    if (n == 0) return;
    if (!parts.empty()) parts += ", ";
    parts += std::to_string(n) + " " + std::string(what);
  };
  add(left_out.pictures, "hình ảnh");
  add(left_out.text_boxes, "khung văn bản");
  add(left_out.comments, "nhận xét");
  return parts.empty() ? std::string() : " Chưa hiển thị được: " + parts + ".";
}

// The notice of a legacy document that the reader's caps cut short; empty when none was reached.
std::string legacy_cut_notice(std::uint32_t cut) {
  namespace db = vuzudizuv_docbin;
  namespace caps = vuzudizuv_docbin::caps;
  using dz::limits::grouped;
  if (cut == 0) return {};
  std::vector<std::string> why;
  if (cut & db::kCutReread) why.push_back("bảng vị trí chữ của tệp đọc lại cùng một đoạn dữ liệu, nhiều chữ hơn tệp thực có (tệp hỏng)");
  if (cut & db::kCutChars) why.push_back("tài liệu có hơn " + grouped(caps::kMaxChars) + " ký tự");
  if (cut & db::kCutParagraphs) why.push_back("tài liệu có hơn " + grouped(caps::kMaxParagraphs) + " đoạn văn");
  if (cut & db::kCutCells) why.push_back("tài liệu có hơn " + grouped(caps::kMaxCells) + " ô bảng");
  if (cut & db::kCutRows) why.push_back("tài liệu có hơn " + grouped(caps::kMaxRows) + " hàng bảng");
  std::string out = "Tài liệu .doc chỉ được hiển thị một phần: ";
  for (std::size_t i = 0; i < why.size(); ++i) {
    if (i) out += "; ";
    out += why[i];
  }
  return out + ". Phần sau đó không được hiển thị; tệp .doc gốc vẫn giữ nguyên.";
}

// A legacy Word document, shown read-only as the DOCX it converts to.
Resp open_doc(Session& session, std::string name, Bytes bytes) {
  namespace doc = dadedi_zod::doc;
  // Its text is encrypted: without a password it would read as gibberish.
  if (doc::is_encrypted_doc(view(bytes))) {
    return error_json(415, "tệp .doc cũ (Word 97-2003) này được bảo vệ bằng mật khẩu: chưa mở được tệp .doc có mật "
                           "khẩu (not supported)");
  }
  auto converted = doc::doc_to_docx_converted(view(bytes));
  if (!converted) return error_json(415, "không đọc được nội dung tệp .doc cũ (Word 97-2003)");
  return install_docx_session(session, std::move(name), "doc", std::move(converted->docx), std::move(bytes),
                              converted->formatted ? PayloadForm::LegacyFormatted : PayloadForm::LegacyTextOnly,
                              left_out_note(converted->left_out), legacy_cut_notice(converted->left_out.cut));
}

Resp open_upload(const Request& req, Session& session, const OtherSessions& other) {
  auto form = multipart_form(req.content_type, req.body);
  if (!form) return error_json(400, "no file");
  std::optional<std::string> password;
  if (auto it = form->fields.find("password"); it != form->fields.end() && !it->second.empty()) {
    password = it->second;
  }
  const std::string& file_name = form->file_name;
  const std::size_t dot = file_name.rfind('.');
  const std::string ext = zaza::base::ascii_lower(dot == std::string::npos ? file_name : file_name.substr(dot + 1));
  Bytes bytes = std::move(form->file);

  std::string kind;
  const bool by_name = ext == "docx" || ext == "xlsx" || ext == "pptx" || ext == "doc" ||
                       ext == "ppt" || ext == "xls";
  if (by_name) {
    kind = ext;
  } else if (auto k = kind_from_parts(bytes)) {
    kind = *k;
  } else if (is_word_binary(bytes)) {
    kind = "doc";
  } else if (is_cfb(bytes)) {
    kind = "docx";  // a protected package says what it is only once decrypted
  } else {
    // A PDF, a picture or random bytes would otherwise open as an empty document.
    return error_json(415, "không mở được loại tệp này: chỉ mở được tệp .docx, .xlsx, .pptx, .doc và .ppt");
  }
  std::string name = file_name.empty() ? "document." + kind : file_name;
  // A package whose directory cannot be read, or that names one entry twice, is damaged.
  if (zaza::zip::looks_like_zip(view(bytes)) && !is_cfb(bytes)) {
    if (auto why = docx::package_damage(view(bytes))) {
      return error_json(422, "tệp bị hỏng, không mở được (" + *why + ")");
    }
  }

  if ((kind == "docx" || kind == "xlsx" || kind == "pptx") && is_cfb(bytes)) {
    std::optional<Bytes> plain;
    if (auto refused = protected_refusal(bytes, password ? &*password : nullptr, plain)) return std::move(*refused);
    if (!password) {
      std::string body = "{\"needPassword\":true,\"name\":";
      zaza::base::append_json_str(body, name);
      body += '}';
      return Resp::json(200, body);
    }
    bytes = std::move(*plain);
    if (auto k = kind_from_parts(bytes)) kind = *k;
  }

  if (kind == "ppt") return other.ppt_render ? other.ppt_render(session, name, std::move(bytes)) : Resp::text(404, "not found");
  if (kind == "xls") {
    return Resp::json(415, R"({"error":"zaza Vezuzo chưa mở được .xls (định dạng cũ) — sẽ hỗ trợ sớm","comingSoon":true})");
  }
  if (kind == "xlsx") return other.xlsx_render ? other.xlsx_render(session, name, std::move(bytes)) : Resp::text(404, "not found");
  if (kind == "pptx") return other.pptx_render ? other.pptx_render(session, name, std::move(bytes)) : Resp::text(404, "not found");
  if (kind == "doc") return open_doc(session, std::move(name), std::move(bytes));
  // A file called .docx that holds no Word document would otherwise open as an empty page.
  if (!has_part(bytes, "word/document.xml")) {
    return error_json(422, "không đọc được tệp: không phải tài liệu Word (.docx) hợp lệ");
  }
  return install_docx_session(session, std::move(name), "docx", std::move(bytes), std::nullopt, PayloadForm::Plain,
                              {}, {}, req.ahead_scale);
}

Resp edit(const Request& req, Session& session) {
  const JsonArgs args = JsonArgs::from(req);
  const nlohmann::json* ops = args.member("ops");
  if (!ops || !ops->is_array()) return error_json(400, "no ops");
  if (ops->size() > dz::limits::kMaxOps) {
    return error_json(413, "danh sách thao tác quá dài (hơn " + std::to_string(dz::limits::kMaxOps) + " thao tác)");
  }
  // nlohmann keeps object members sorted by key, which is the order the compact text needs.
  std::string compact = ops->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  const std::string tsv = ops_json_to_tsv(*ops);

  auto s = session.lock();
  if (s->kind != "docx" || s->doc_bytes.empty()) return error_json(409, "no docx loaded");
  if (compact == s->ops_json) return payload_resp(*s);
  if (auto st = docx_render_sequence(*s, tsv); !st) return render_refused(st);
  s->ops_json = std::move(compact);
  s->replay_match = true;
  return payload_resp(*s);
}

// "/page/" + [+]digits + any number of ".png".
std::optional<std::uint64_t> page_number(std::string_view path) {
  std::string_view rest = path.substr(std::string_view("/page/").size());
  while (rest.ends_with(".png")) rest.remove_suffix(4);
  auto n = docx::parse_udec(rest);
  if (!n || *n == 0) return std::nullopt;
  return n;
}

Resp page(const Request& req, Session& session) {
  auto n = page_number(req.path);
  if (!n) return Resp::text(404, "no such page");
  auto s = session.lock();
  // A view showing the page smaller asks for its width ("w"), and gets it when the stored
  // layout draws the page; else the whole page.
  if (auto w = qnum(req.query, "w"); w && *w > 0) {
    if (auto small = render_page_at(*s, *n - 1, static_cast<std::uint64_t>(*w))) return Resp(200, "image/png", std::move(*small));
  }
  auto png = render_page(*s, *n - 1);
  if (!png) return Resp::text(404, "no such page");
  return Resp(200, "image/png", std::move(*png));
}

}  // namespace

namespace {

// The members of the description after its hit boxes, in parts: texts of the reply's own and the
// texts' JSON the session keeps, sent as they are held rather than copied into one more text (at
// 74 pages the texts were half a megabyte to copy into fresh memory at every reply).
class TailParts {
 public:
  void add(std::string text) {
    auto own = std::make_shared<const std::string>(std::move(text));
    const std::string_view view(*own);
    parts_.push_back({std::move(own), view});
  }
  void add_kept(std::shared_ptr<const void> owner, std::string_view text) { parts_.push_back({std::move(owner), text}); }
  // The part after the last one given, or nothing past the end.
  std::optional<std::string_view> next() {
    if (next_ == parts_.size()) return std::nullopt;
    return parts_[next_++].text;
  }
  std::size_t size() const {
    std::size_t n = 0;
    for (const Part& p : parts_) n += p.text.size();
    return n;
  }

 private:
  struct Part {
    std::shared_ptr<const void> owner;
    std::string_view text;
  };
  std::vector<Part> parts_;
  std::size_t next_ = 0;
};

// The session description around its hit boxes: `head` runs from the first member to "geom": and
// `tail` from the member after the boxes to the last one, without the braces. The boxes of a long
// document are hundreds of megabytes, so they are copied once, into the reply, not into a text
// first.
void payload_parts(const AppState& s, std::string& head, TailParts& tail, std::string_view last) {
  head = "\"format\":";
  zaza::base::append_json_str(head, s.kind);
  head += ",\"name\":";
  zaza::base::append_json_str(head, s.name);
  head += ",\"viewOnly\":";
  // A document shown in part must not be saved over the whole of it.
  head += s.kind == "doc" || !s.load_notice.empty() ? "true" : "false";
  head += ",\"tool\":\"docx (dadedi-zod, native)\",\"pageCount\":";
  head += std::to_string(s.page_count);
  head += ",\"dims\":[";
  if (s.page_geom) {
    const std::string dim = "{\"w\":" + std::to_string(s.page_geom->page_w) +
                            ",\"h\":" + std::to_string(s.page_geom->page_h) + "}";
    head.reserve(head.size() + (dim.size() + 1) * s.page_count + 64);
    for (std::uint64_t i = 0; i < s.page_count; ++i) {
      if (i) head += ',';
      head += dim;
    }
  }
  head += "],\"v\":";
  head += std::to_string(s.version);
  head += ",\"geom\":";

  const EditLayout* e = s.edit_layout.get();
  std::string part = ",\"baseText\":";
  if (e && e->base_json) {
    tail.add(std::move(part));
    tail.add_kept(e->base_json, *e->base_json);
    part.clear();
  } else {
    append_texts(part, s.base_text);
  }
  part += ",\"curText\":";
  if (e && e->texts && e->boxes == s.geom && e->texts->at.size() == s.cur_text.size() + 1) {
    // Each text is followed by a comma there.
    part += '[';
    tail.add(std::move(part));
    const std::string& json = e->texts->json;
    tail.add_kept(e->texts, std::string_view(json).substr(0, json.empty() ? 0 : json.size() - 1));
    part = "]";
  } else {
    append_texts(part, s.cur_text);
  }
  if (!s.base_review.empty()) {
    part += ",\"baseMarks\":";
    part += s.base_review;
  }
  part += ",\"ops\":";
  part += s.ops_json.empty() ? "[]" : s.ops_json;
  part += ",\"replayMatch\":";
  part += s.replay_match ? "true" : "false";
  if (!s.load_notice.empty() || !s.left_out_notice.empty()) {
    part += ",\"loadNotice\":";
    const char* gap = !s.load_notice.empty() && !s.left_out_notice.empty() ? " " : "";
    zaza::base::append_json_str(part, s.load_notice + gap + s.left_out_notice);
  }
  part += last;
  part += '}';
  tail.add(std::move(part));
}

// The members a legacy file's description adds at its end; `left_out` follows the note.
std::string legacy_members(bool formatted, std::string_view left_out = {}) {
  std::string out = ",\"legacyView\":true,\"legacyFormatted\":";
  out += formatted ? "true" : "false";
  out += ",\"legacyNote\":";
  std::string note(formatted ? kNoteFormatted : kNoteTextOnly);
  note += left_out;
  zaza::base::append_json_str(out, note);
  return out;
}

// The hit boxes and the members after them, written as the reply is read; it holds the boxes, so
// a render after it does not change what it writes.
class DescriptionRest final : public BodyRest {
 public:
  DescriptionRest(std::shared_ptr<const docx::PackedGeom> geom, TailParts end)
      : geom_(std::move(geom)), parts_(*geom_), end_(std::move(end)), end_size_(end_.size()) {}

  bool next(Bytes& out) override {
    // Written into the reply's bytes, not into a text first.
    if (parts_.next(out)) return true;
    const auto part = end_.next();
    if (!part) return false;
    // As bytes: an insert from char iterators copies them one at a time.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(part->data());
    out.insert(out.end(), bytes, bytes + part->size());
    return true;
  }
  std::optional<std::span<const std::uint8_t>> next_span(Bytes& scratch) override {
    scratch.clear();
    if (parts_.next(scratch)) return std::span<const std::uint8_t>(scratch);
    const auto part = end_.next();
    if (!part) return std::nullopt;
    return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(part->data()), part->size());
  }
  std::size_t size_hint() const override { return geom_->json_bytes_estimate() + end_size_; }

 private:
  std::shared_ptr<const docx::PackedGeom> geom_;
  docx::PackedGeom::JsonParts parts_;
  TailParts end_;
  std::size_t end_size_ = 0;
};

// The same from the kept JSON pieces of the boxes: copied into the reply as they stand, or handed
// to a writer that sends them on without a copy.
class PiecesRest final : public BodyRest {
 public:
  PiecesRest(std::shared_ptr<const GeomJson> json, std::shared_ptr<const docx::PackedGeom> geom, TailParts end)
      : json_(std::move(json)), geom_(std::move(geom)), end_(std::move(end)), end_size_(end_.size()) {}

  bool next(Bytes& out) override {
    const auto part = next_text();
    if (!part) return false;
    out.insert(out.end(), part->begin(), part->end());
    return true;
  }
  std::optional<std::span<const std::uint8_t>> next_span(Bytes&) override {
    const auto part = next_text();
    if (!part) return std::nullopt;
    return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(part->data()), part->size());
  }
  std::size_t size_hint() const override { return geom_->json_bytes_estimate() + end_size_; }

 private:
  // The opening, then each piece with the comma before it, then the typos and the members after
  // the boxes.
  std::optional<std::string_view> next_text() {
    if (!started_) {
      started_ = true;
      return "{\"boxes\":[";
    }
    if (comma_) {
      comma_ = false;
      return json_->pieces[piece_++].text->json;
    }
    while (piece_ < json_->pieces.size()) {
      if (json_->pieces[piece_].boxes == 0) {
        ++piece_;
        continue;
      }
      if (any_) {
        comma_ = true;
        return ",";
      }
      any_ = true;
      return json_->pieces[piece_++].text->json;
    }
    if (!typos_sent_) {
      typos_sent_ = true;
      tail_ = "],\"typos\":[";
      geom_->append_typos_json(tail_);
      tail_ += "]}";
      return tail_;
    }
    return end_.next();
  }

  std::shared_ptr<const GeomJson> json_;
  std::shared_ptr<const docx::PackedGeom> geom_;
  TailParts end_;
  std::size_t end_size_ = 0;
  std::string tail_;
  std::size_t piece_ = 0;
  bool started_ = false, any_ = false, comma_ = false, typos_sent_ = false;
};

// The session description as a JSON reply, `first` members before and `last` members after its
// own. The hit boxes and what follows them come as the body's rest: a long document's are
// hundreds of megabytes, never held whole when the reply is sent as it is read.
Resp payload_resp(const AppState& s, std::string_view first, std::string_view last) {
  std::string head;
  TailParts tail;
  payload_parts(s, head, tail, last);
  Bytes body;
  auto put = [&body](std::string_view part) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(part.data());
    body.insert(body.end(), bytes, bytes + part.size());
  };
  body.reserve(first.size() + head.size() + 1 + (s.geom ? 0 : 2 + tail.size()));
  body.push_back('{');
  put(first);
  put(head);
  Resp r(200, kJsonType, {});
  if (s.geom) {
    if (s.edit_layout && s.edit_layout->json && s.edit_layout->boxes == s.geom) {
      r.rest = std::make_shared<PiecesRest>(s.edit_layout->json, s.geom, std::move(tail));
    } else {
      r.rest = std::make_shared<DescriptionRest>(s.geom, std::move(tail));
    }
  } else {
    put("[]");
    while (const auto part = tail.next()) put(*part);
  }
  r.body = std::move(body);
  return r;
}

}  // namespace

std::string session_payload(const AppState& s) {
  Resp r = payload_resp(s);
  r.complete();
  return std::string(r.body_text());
}

std::string legacy_payload(const AppState& s, bool formatted) {
  Resp r = payload_resp(s, {}, legacy_members(formatted));
  r.complete();
  return std::string(r.body_text());
}

std::string ok_payload(const AppState& s) {
  Resp r = payload_resp(s, "\"ok\":true,");
  r.complete();
  return std::string(r.body_text());
}

namespace {

// The review marks of a loaded document, or the empty text when it has none.
std::string base_review_of(const docx::LoadedDoc& doc, const Bytes& package) {
  std::string json = docx::review_marks_json(doc.body, docx::read_comments(view(package)));
  return json == "{\"marks\":[],\"comments\":{}}" ? std::string() : json;
}

}  // namespace

namespace {

// Every box's JSON starts with {"pg":N,"p":M; a box's text is a JSON string, in which a quote is
// escaped, so that start is found only at boxes.
constexpr std::string_view kBoxPage = "{\"pg\":";
constexpr std::string_view kBoxPara = ",\"p\":";

// The decimal number at `at` in `json`; `at` goes past it.
std::uint64_t number_at(std::string_view json, std::size_t& at) {
  std::uint64_t v = 0;
  while (at < json.size() && json[at] >= '0' && json[at] <= '9') v = v * 10 + static_cast<std::uint64_t>(json[at++] - '0');
  return v;
}

// The JSON of boxes with each page number moved by `dpage` and each paragraph number by `dpara`.
std::string moved_json(std::string_view json, std::int64_t dpage, std::int64_t dpara) {
  std::string out;
  out.reserve(json.size() + json.size() / 16 + 64);
  std::size_t from = 0;
  for (std::size_t at = json.find(kBoxPage); at != std::string_view::npos; at = json.find(kBoxPage, from)) {
    std::size_t end = at + kBoxPage.size();
    const std::uint64_t page = number_at(json, end);
    if (json.substr(end, kBoxPara.size()) != kBoxPara) break;  // not a box this wrote
    end += kBoxPara.size();
    const std::uint64_t para = number_at(json, end);
    out.append(json.data() + from, at + kBoxPage.size() - from);
    char digits[24];
    out.append(digits, std::to_chars(digits, digits + sizeof digits, page + static_cast<std::uint64_t>(dpage)).ptr);
    out += kBoxPara;
    out.append(digits, std::to_chars(digits, digits + sizeof digits, para + static_cast<std::uint64_t>(dpara)).ptr);
    from = end;
  }
  out.append(json.data() + from, json.size() - from);
  return out;
}

// Where each box of `json` starts.
std::vector<std::uint32_t> box_starts(std::string_view json) {
  std::vector<std::uint32_t> out;
  for (std::size_t at = json.find(kBoxPage); at != std::string_view::npos; at = json.find(kBoxPage, at + 1)) {
    out.push_back(static_cast<std::uint32_t>(at));
  }
  return out;
}

// The same in place: the moved numbers mostly have as many digits as they had, and the boxes of a
// line share their start, which is copied from the box before. Where a number takes another
// count of digits, the rest is written afresh.
void move_boxes(PieceText& piece, std::int64_t dpage, std::int64_t dpara) {
  std::string& json = piece.json;
  const std::string_view all(json);
  char was[64], now[64];  // the box before's start, as it stood and as moved
  std::size_t size = 0;
  for (const std::uint32_t at : piece.box_at) {
    // The start of the box before, the same numbers (no digit follows): moved as that one was.
    if (size != 0 && std::memcmp(was, json.data() + at, size) == 0 && !std::isdigit(static_cast<unsigned char>(all[at + size]))) {
      std::memcpy(json.data() + at, now, size);
      continue;
    }
    std::size_t end = at + kBoxPage.size();
    const std::size_t page_at = end;
    const std::uint64_t page = number_at(all, end);
    const std::size_t page_end = end;
    if (all.substr(end, kBoxPara.size()) != kBoxPara) return;  // not a box this wrote
    end += kBoxPara.size();
    const std::size_t para_at = end;
    const std::uint64_t para = number_at(all, end);
    const std::size_t n = end - at;
    char page_text[24], para_text[24];
    const char* page_stop = std::to_chars(page_text, page_text + sizeof page_text, page + static_cast<std::uint64_t>(dpage)).ptr;
    const char* para_stop = std::to_chars(para_text, para_text + sizeof para_text, para + static_cast<std::uint64_t>(dpara)).ptr;
    if (static_cast<std::size_t>(page_stop - page_text) != page_end - page_at ||
        static_cast<std::size_t>(para_stop - para_text) != end - para_at || n > sizeof was) {
      json = json.substr(0, at) + moved_json(all.substr(at), dpage, dpara);
      piece.box_at = box_starts(json);
      return;
    }
    size = n;
    std::memcpy(was, json.data() + at, n);
    std::memcpy(json.data() + page_at, page_text, page_end - page_at);
    std::memcpy(json.data() + para_at, para_text, end - para_at);
    std::memcpy(now, json.data() + at, n);
  }
}

// The JSON pieces of `geom`: those of `was` (the previous layout's) for the boxes the edit took
// over whole, moved where the edit moved them, the others written afresh.
std::shared_ptr<GeomJson> geom_pieces(const docx::PackedGeom& geom, GeomJson* was, bool was_alone,
                                      const BoxOrigin& origin, std::uint64_t& kept) {
  // About 90 KB of JSON: below the size the C library maps afresh from the system (and faults in
  // page by page) rather than taking from the heap's free memory, which an edit mostly has from
  // the pieces the edit before let go.
  constexpr std::size_t kPieceBoxes = 1024;
  auto out = std::make_shared<GeomJson>();
  std::size_t at = 0;
  // Bytes of JSON a box takes, as the previous pieces have it: a piece is written into room for
  // about its size rather than into a buffer and copied (the copies were a twentieth of an Enter).
  std::size_t json_bytes = 0, json_boxes = 0;
  if (was) {
    for (const GeomPiece& p : was->pieces) {
      json_bytes += p.text->json.size();
      json_boxes += p.boxes;
    }
  }
  const std::size_t per_box = json_boxes > 0 ? json_bytes / json_boxes + 1 : 100;
  const auto write_to = [&](std::size_t end) {
    if (at >= end) return;
    // One reading of the boxes finds where each piece starts.
    for (const docx::PackedGeom::Place& from : geom.places(at, end, kPieceBoxes)) {
      const std::size_t n = std::min(kPieceBoxes, end - from.box);
      auto text = std::make_shared<PieceText>();
      text->box_at.reserve(n);
      text->json.reserve(n * per_box + n * per_box / 8 + 256);
      geom.append_boxes_json(text->json, from, from.box + n, &text->box_at);
      // Kept at about its size: the pieces are as large as the reply.
      if (text->json.capacity() - text->json.size() > text->json.size() / 4) text->json.shrink_to_fit();
      out->pieces.push_back({std::move(text), n});
    }
    at = end;
  };
  if (was && origin.took_up) {
    std::size_t old_at = 0;
    std::size_t k = 0;
    for (; k < was->pieces.size() && old_at + was->pieces[k].boxes <= origin.prefix; ++k) {
      out->pieces.push_back(was->pieces[k]);
      old_at += was->pieces[k].boxes;
      kept += was->pieces[k].boxes;
    }
    at = old_at;
    if (const auto& t = origin.tail) {
      // The first previous piece that starts within the boxes taken over, and where it lands.
      for (; k < was->pieces.size() && old_at < t->old_from; ++k) old_at += was->pieces[k].boxes;
      const std::size_t lands = old_at - t->old_from + origin.prefix + origin.made;
      write_to(lands);
      for (; k < was->pieces.size(); ++k) {
        // Moved once here rather than in every reply until the next edit that reaches them: in
        // place when only the previous layout holds the piece (it is let go after this edit),
        // else in a copy. The copy is this layout's alone: a reply still sending the previous
        // layout reads its pieces from another thread, so they are neither replaced nor changed.
        GeomPiece p = was->pieces[k];
        if (t->dpage != 0 || t->dpara != 0) {
          if (!was_alone || p.text.use_count() > 2) p.text = std::make_shared<PieceText>(*p.text);
          move_boxes(*p.text, t->dpage, t->dpara);
        }
        out->pieces.push_back(std::move(p));
        at += was->pieces[k].boxes;
        kept += was->pieces[k].boxes;
      }
    }
  }
  write_to(geom.box_count());
  // Pieces that do not add up to the boxes (never expected) are not used.
  if (at != geom.box_count()) return nullptr;
  return out;
}

}  // namespace

zaza::base::Status docx_render_sequence(AppState& s, std::string_view ops_tsv) {
  // An edit frees about what the next one takes again; given back each time, it cost more in page
  // faults than the edit's layout. A whole layout gives back all it freed.
  const TrimOnExit trim(ops_tsv.empty() ? 0 : kTrimFreeBytes);
  if (ops_tsv.empty()) {
    docx::LoadedDoc doc = docx::load_doc(view(s.doc_bytes), docx::kModeBody);
    // Without ops the document is the base the editor's model is seeded from.
    s.base_review = base_review_of(doc, s.doc_bytes);
    auto r = render_loaded(doc);
    if (!r) return r.take_error();
    // Let go before the pages are painted ahead (store).
    doc = {};
    store(s, std::move(*r));
    s.edit_layout.reset();
    return {};
  }
  std::shared_ptr<EditLayout> next;
  // The session and the layout before hold the boxes; a reply still being sent would too.
  const bool boxes_alone = s.edit_layout && s.geom && s.edit_layout->boxes == s.geom && s.geom.use_count() == 2;
  auto r = render_edit(s.edit_layout.get(), boxes_alone, s.doc_bytes, ops_tsv, s.cur_text, next);
  if (!r) {
    // The session still shows the layout before, whose page 1 may not be painted yet: paint it
    // while its drawing is here, or "/page/1" would fall back to the stored document's.
    if (s.edit_layout && s.edit_layout->png_version == s.version && !s.page_png.empty() && !s.page_png[0]) {
      (void)render_page(s, 0);
    }
    // The layout before may have given its body to the failed one.
    s.edit_layout.reset();
    return r.take_error();
  }
  if (next->first_png) {
    // The image of page 1 shown now is taken over rather than copied again (megabytes) when it is
    // the one the layout kept: known when no render came between, else compared.
    const bool shown = s.edit_layout && s.edit_layout->png_version == s.version && s.edit_layout->first_png == next->first_png;
    if (!s.page_png.empty() && s.page_png[0] && (shown || *s.page_png[0] == *next->first_png)) {
      r->first_png = std::move(s.page_png[0]);
    } else {
      r->first_png = *next->first_png;
    }
  }
  store(s, std::move(*r));
  next->png_version = s.version;
  if (s.edit_layout && s.edit_layout->base_json) {
    next->base_json = s.edit_layout->base_json;
  } else {
    std::string json;
    append_texts(json, s.base_text);
    next->base_json = std::make_shared<const std::string>(std::move(json));
  }
  next->boxes = s.geom;
  if (s.geom->box_count() <= kKeptJsonBoxes) {
    // The previous pieces may be changed only while no reply being sent holds them (replies are
    // made under the session's lock, so none can take them meanwhile).
    GeomJson* was = s.edit_layout ? s.edit_layout->json.get() : nullptr;
    next->json = geom_pieces(*s.geom, was, was && s.edit_layout->json.use_count() == 1, next->origin,
                             next->count.json_kept);
  }
  if (!next->json) next->count.json_kept = 0;
  s.edit_layout = std::move(next);
  return {};
}

std::optional<EditLayoutCount> last_edit_count(const AppState& s) {
  if (!s.edit_layout) return std::nullopt;
  return s.edit_layout->count;
}

std::optional<Bytes> render_page(AppState& s, std::uint64_t index) {
  // The page images of a legacy presentation are its slides, served by "/pptx-page".
  if (s.kind == "ppt") return std::nullopt;
  if (s.kind != "docx" && s.kind != "doc") {
    clear_document_view(s);
    return std::nullopt;
  }
  if (!s.page_geom || index >= s.page_count) return std::nullopt;
  auto serve = [&s](std::uint64_t k) {
    std::erase(s.page_lru, k);
    if (k != 0) s.page_lru.push_back(k);
    return *s.page_png[k];
  };
  if (index < s.page_png.size() && s.page_png[index]) return serve(index);
  // Page 1 of the edit the session shows, painted the first time it is asked for.
  if (index == 0 && !s.page_png.empty() && s.edit_layout && s.edit_layout->png_version == s.version &&
      s.edit_layout->first_page) {
    EditLayout& e = *s.edit_layout;
    if (!e.first_png) {
      auto png = dz::rasterize_png(*e.first_page, e.first_w, e.first_h);
      if (!png) return std::nullopt;
      e.first_png = std::make_shared<const Bytes>(std::move(*png));
    }
    s.page_png[0] = *e.first_png;
    return serve(0);
  }
  // Pages past the first show the document as stored: no ops are replayed here. It is laid out
  // once (again only when fonts were added since) and every page is painted from that layout.
  if (!s.doc_pages || !s.doc_pages->current()) {
    const TrimOnExit trim;
    drop_pages(s);
    docx::LoadedDoc doc = docx::load_doc(view(s.doc_bytes), docx::kModeBody);
    auto laid = dz::PageSet::lay_out(parts_of(doc), *s.page_geom, nullptr);
    if (!laid) return std::nullopt;
    s.doc_pages = std::move(*laid);
  }
  auto png = s.doc_pages->take_png(index);
  if (!png) return std::nullopt;
  s.doc_pages->paint_ahead(index + 1, index + 1 + kPagesAhead);
  if (s.page_png.size() < s.page_count) s.page_png.resize(s.page_count);
  // Only the pages served last keep their images; page 1 stays.
  std::erase(s.page_lru, index);
  while (s.page_lru.size() >= kKeptPages) {
    if (s.page_lru.front() < s.page_png.size()) s.page_png[s.page_lru.front()].reset();
    s.page_lru.erase(s.page_lru.begin());
  }
  s.page_png[index] = std::move(*png);
  return serve(index);
}

std::optional<Bytes> render_page_at(AppState& s, std::uint64_t index, std::uint64_t width) {
  if (s.kind != "docx" || !s.page_geom || index >= s.page_count || width == 0 || width >= s.page_geom->page_w) {
    return std::nullopt;
  }
  // Page 1 of a render with ops is the edited one, which the stored layout does not show.
  if (index == 0 && !(s.ops_json.empty() || s.ops_json == "[]")) return std::nullopt;
  if (!s.doc_pages || !s.doc_pages->current() || index >= s.doc_pages->page_count()) return std::nullopt;
  if (index == 0 && s.first_sized) {
    AppState::SizedPage kept = std::move(*s.first_sized);
    s.first_sized.reset();
    if (kept.width == width && kept.version == s.version && kept.pages == s.doc_pages.get()) return std::move(kept.png);
  }
  auto png = s.doc_pages->paint_scaled(index, static_cast<std::uint32_t>(width));
  if (!png) return std::nullopt;
  return std::move(png->png);
}

std::string ops_json_to_tsv(const nlohmann::json& ops) { return docx::ops_json_to_tsv(ops); }

void clear_document_view(AppState& s) {
  drop_pages(s);
  s.edit_layout.reset();
  s.page_png.clear();
  s.page_geom.reset();
  s.page_count = 0;
  s.source_bytes.reset();
}

namespace {

// Page 1 at the width of its canvas in a view of `scale` device pixels per CSS pixel at 100 %
// (96 CSS pixels to the inch, as the page sizes its canvases), kept for the view's first ask.
void paint_first_sized(AppState& s, std::uint32_t scale) {
  if (!s.page_geom) return;
  const auto width = static_cast<std::uint64_t>(std::lround(s.page_geom->page_w / (300.0 / 96.0) * scale));
  if (auto png = render_page_at(s, 0, width)) {
    s.first_sized = AppState::SizedPage{width, s.version, s.doc_pages.get(), std::move(*png)};
  }
}

}  // namespace

Resp install_docx_session(Session& session, std::string name, std::string kind, Bytes package,
                          std::optional<Bytes> source_bytes, PayloadForm form, std::string left_out,
                          std::string cut_notice, std::uint32_t ahead_scale) {
  // Loading and laying out need nothing of the session, so they happen before the lock; the
  // session changes only once the document has rendered.
  const TrimOnExit trim;
  docx::LoadedDoc doc = docx::load_doc(view(package), docx::kModeBody);
  if (auto refused = refuse_unreadable(doc)) return std::move(*refused);
  std::vector<std::string> base = docx::para_texts(doc.body);
  std::string review = base_review_of(doc, package);
  auto r = render_loaded(doc, ahead_scale == 0);
  if (!r) return render_refused(r);
  // Let go before the pages are painted ahead (store).
  doc = {};

  auto s = session.lock();
  s->name = std::move(name);
  s->kind = std::move(kind);
  s->doc_bytes = std::move(package);
  s->source_bytes = std::move(source_bytes);
  s->base_text = std::move(base);
  s->base_review = std::move(review);
  s->ops_json = "[]";
  s->replay_match = true;
  s->xlsx.reset();
  s->pptx.reset();
  s->edit_layout.reset();
  store(*s, std::move(*r), ahead_scale == 0);
  if (ahead_scale != 0) paint_first_sized(*s, ahead_scale);
  // A legacy document is never rendered again (it cannot be edited), so its notice stays.
  if (!cut_notice.empty()) s->load_notice = s->load_notice.empty() ? std::move(cut_notice) : cut_notice + " " + s->load_notice;
  switch (form) {
    case PayloadForm::LegacyFormatted: return payload_resp(*s, {}, legacy_members(true, left_out));
    case PayloadForm::LegacyTextOnly: return payload_resp(*s, {}, legacy_members(false));
    case PayloadForm::Plain: break;
  }
  return payload_resp(*s);
}

Resp replace_docx_document(AppState& s, Bytes package) {
  // Rendered into a copy first, so a package that cannot be shown leaves the session as it was.
  AppState next;
  next.doc_bytes = std::move(package);
  next.version = s.version;
  if (auto st = docx_render_sequence(next, {}); !st) return render_refused(st);
  s.doc_bytes = std::move(next.doc_bytes);
  s.ops_json = "[]";
  s.replay_match = true;
  s.geom = std::move(next.geom);
  s.cur_text = std::move(next.cur_text);
  s.page_geom = next.page_geom;
  s.page_count = next.page_count;
  s.page_png = std::move(next.page_png);
  drop_pages(s);
  s.doc_pages = std::move(next.doc_pages);
  s.doc_fonts = std::move(next.doc_fonts);
  s.edit_layout.reset();
  s.load_notice = std::move(next.load_notice);
  s.left_out_notice = std::move(next.left_out_notice);
  s.version = next.version;
  s.base_text = s.cur_text;
  s.base_review = std::move(next.base_review);
  // Its callers add to the description.
  Resp r = payload_resp(s, "\"ok\":true,");
  r.complete();
  return r;
}

void install_doc_routes(Router& router, OtherSessions other) {
  auto must = [&](std::string_view method, std::string_view path, Handler h) {
    // Every path below is in the table; a miss is a fault of this file, worth a loud trace.
    if (auto st = router.set(method, path, std::move(h)); !st) zaza::base::trace_line(st.error());
  };
  must("POST", "/render", [other](const Request& req, Session& session) { return open_upload(req, session, other); });
  must("POST", "/edit", edit);
  must("GET", "/page/", page);
  must("GET", "/state", [other](const Request&, Session& session) {
    auto s = session.lock();
    if (s->xlsx && other.xlsx_state) return other.xlsx_state(*s);
    if ((s->pptx || s->kind == "ppt") && other.pptx_state) return other.pptx_state(*s);
    return payload_resp(*s);
  });
  must("GET", "/doc-bytes", [](const Request&, Session& session) {
    auto s = session.lock();
    if (s->doc_bytes.empty()) return Resp::text(404, "no document");
    return Resp(200, kOctets, s->doc_bytes);
  });
  must("GET", "/download", [other](const Request&, Session& session) {
    auto s = session.lock();
    if (s->xlsx && other.xlsx_download) {
      if (auto b = other.xlsx_download(*s)) return Resp(200, kOctets, std::move(*b));
      // The file as opened would lack the edits: no bytes rather than those.
      return error_json(500, "không ghi được bảng tính với các thay đổi");
    }
    if (s->pptx && other.pptx_download) {
      if (auto b = other.pptx_download(*s)) return Resp(200, kOctets, std::move(*b));
    }
    if (s->source_bytes) return Resp(200, kOctets, *s->source_bytes);
    if (!s->doc_bytes.empty()) return Resp(200, kOctets, s->doc_bytes);
    return Resp::text(404, "no document");
  });
}

}  // namespace zaza_vezuzo::httpd
