// Paragraph and run construction: raw runs and direct paragraph properties as the body reader
// collects them become one block-model paragraph through the style cascades; finished blocks are
// filed into the open table cell or the output list.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "docx/numbering.hpp"
#include "docx/package.hpp"
#include "docx/styles.hpp"
#include "layout/model.hpp"
#include "zaza/xml/reader.hpp"
#include "zaza/base/hash.hpp"

namespace dadedi_zod::docx {

// One w:r as read, before any style.
struct RawRun {
  std::string text;
  std::optional<std::string> orig_family;
  std::optional<std::string> style_id;
  std::optional<std::string> highlight_name;
  std::optional<std::string> lang_attrs;
  std::optional<std::string> underline_style;
  std::optional<std::string> hyperlink_attrs;
  std::optional<std::string> math_xml;
  // The tracked insertion or deletion the run lies in, and the comment range it lies in.
  std::optional<DirectFmt::Revision> revision;
  std::optional<DirectFmt::Revision> insertion;  // under a deletion
  std::optional<std::int32_t> comment;
  std::vector<std::int32_t> more_comments;
  std::optional<float> size_px;
  std::optional<float> char_spacing_px;
  std::optional<float> position_px;
  std::optional<std::string_view> family;  // process-lifetime
  std::optional<Rgb> colour;
  std::optional<Rgb> highlight;
  std::optional<Rgb> shading;
  std::optional<Rgb> border_colour;
  bool math_continuation = false;
  // The w:r element this run was read from whole, as a byte span of the part, and a hash of the
  // text read from it (both 0 when the run is not a plain one).
  std::uint64_t src_start = 0, src_end = 0, src_hash = 0;
  std::optional<bool> bold, italic, caps, underline, strike, small_caps, double_strike;
  std::int8_t vert_align = 0;
  std::uint8_t effects_on = 0;
  std::uint8_t effects_off = 0;
};

// The hash a run keeps of the text read from its source element: never 0, which means no source.
inline std::uint64_t source_text_hash(std::string_view text) { return zaza::base::fnv1a64(text) | 1u; }

// Alignment value of DirectPara meaning "not given".
inline constexpr std::uint8_t kAlignNotGiven = 6;

// The w:pPr values of one paragraph; optional values are absent when not written.
struct DirectPara {
  std::optional<std::string> style_id;
  std::uint8_t align = kAlignNotGiven;
  std::optional<float> before_px, after_px;
  std::optional<float> line;
  std::optional<LineHeight> fixed_line;
  std::optional<float> left_px, right_px, first_line;
  bool numbered = false;         // own w:numPr
  bool zero_first_line = false;  // own w:numPr and no list label
  std::optional<Rgb> shading;
  Borders borders;
  std::vector<ParaImg> images;
  std::vector<TabStop> tabs;
  std::optional<bool> keep_next, keep_lines;
  bool distribute = false;
  std::optional<bool> contextual_spacing;
  std::optional<float> mark_size;
  std::optional<std::string> mark_font;
  bool widow_control = true;
  std::optional<bool> page_break_before;
  bool chars_indent = false;
  std::optional<NumRef> list_membership;
  std::uint64_t label_len = 0;
  std::vector<std::string> kept_markup;
};

// One open w:tbl of the body reader: the table being built and its open row and cell.
struct TableCtx {
  Table table;
  std::vector<Cell> open_row;
  std::optional<Cell> open_cell;
  std::optional<DocDefaults> style_defaults;  // replaces the document defaults inside the table
  std::optional<Borders> first_row_borders;   // the style's header-row cell borders
  bool look_first_row = false;                // w:tblLook asks for the header-row formatting
  float open_row_height = 0;
  bool open_row_cant_split = false;
  bool open_row_header = false;
  bool in_tbl_pr = false;
  bool grid_done = false;
};

// The package context of one part handed to the body reader. Numbering is shared and its
// counters advance, so the context holds it by pointer (one reader at a time).
struct PartCtx {
  const RelMap* rels = nullptr;
  ByteView package;
  Numbering* numbering = nullptr;
  bool in_header_footer = false;
  // The page the part is laid out on, for floating drawings placed from the page's margins or
  // aligned within them; without it their offsets count from the column and the paragraph.
  const PageGeom* page = nullptr;
};

// The model id of a file's comment w:id="0" (0 means "no comment" to the model); a save writes 0.
inline constexpr std::int32_t kCommentIdZero = 2147483647;
inline constexpr std::int32_t file_comment_id(std::int32_t model_id) { return model_id == kCommentIdZero ? 0 : model_id; }
// The model id of a comment's w:id text (0 becomes kCommentIdZero); nothing for an id that is
// not a number from 0 to 2147483646.
std::optional<std::int32_t> comment_model_id(std::string_view id);
// The model id of kept comment markup (a range start or end, or a reference), else nothing.
std::optional<std::int32_t> comment_markup_id(std::string_view markup);

Para build_para(std::vector<RawRun>&& runs, const Styles& styles, const DocDefaults& defaults, DirectPara&& direct);
// The same with the paragraph style already resolved: `props` is styles.resolve(direct.style_id,
// defaults), which a reader that needed it before building does not ask for twice.
Para build_para(std::vector<RawRun>&& runs, const Styles& styles, const ParaProps& props, const DocDefaults& defaults,
                DirectPara&& direct);
// One styled run per raw run, in order, through own → character style → paragraph properties.
std::vector<StyledRun> run_cascade(std::vector<RawRun>&& runs, const ParaProps& props, const Styles& styles);
// Files a block into the open cell of the innermost open table (dropped when that table has no
// open cell), or into `out` when no table is open.
void push_block(std::vector<TableCtx>& tables, std::vector<Block>& out, Block block);
// 1 for "Title", n (1..6) for "Heading n", followed through basedOn; 0 otherwise.
std::uint8_t heading_level(const std::optional<std::string>& style_id, const Styles& styles);
std::optional<Rgb> highlight_rgb(std::string_view name);
// The attributes of a w:lang element as ` name="value"` pairs, values escaped for attributes.
std::string lang_attrs_text(zaza::xml::Attrs attrs);

}  // namespace dadedi_zod::docx
