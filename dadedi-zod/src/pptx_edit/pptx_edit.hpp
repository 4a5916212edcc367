// The presentation editor: shape, text, table, picture and slide edits made by splicing slide
// XML as text and rebuilding the package, every untouched entry copied raw. Every edit takes the
// package bytes and gives new package bytes or a short error text; the bytes passed in are never
// changed. Slides are addressed by their position in the slide list (from 1), shapes by their
// position among the slide part's text shapes (from 0, pptx::text_shape_spans).
//
// Error kinds: a slide or shape that the request addresses but the package does not have is
// `not_found`; a request value the edit refuses (a colour, a picture extension) is `unsupported`;
// a package that lacks what the edit needs is `malformed`.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pptx/scan.hpp"
#include "zaza/base/result.hpp"
#include "zaza/zip/zip.hpp"

namespace dadedi_zod::pptx_edit {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;
using zaza::base::Result;

// ---- package rewrite and slide XML helpers ----------------------------------------------------

// The package with part `name` dropped wherever it stood and `content` appended as the last entry
// (deflated, 1980-01-01 00:00:00); every other entry copied raw in its order.
Result<Bytes> repack_one(ByteView package, std::string_view name, std::string_view content);
// The Target of the relationship with this Id in relationships text, as written.
std::optional<std::string> rel_target(std::string_view rels, std::string_view id);
// The part path of slide `n` (from 1) of the slide list of ppt/presentation.xml.
Result<std::string> slide_part(const zaza::zip::Archive& pkg, std::uint64_t n);
// Span of the n-th text shape (from 0) of slide XML; none past the end.
std::optional<pptx::ByteRange> nth_text_sp(std::string_view xml, std::uint64_t n);
// One more than the largest numeric value of any attribute whose name ends in "id" (at least 2);
// none when that would pass 2^32 − 1.
std::optional<std::uint32_t> next_shape_id(std::string_view xml);
// The XML with the content of every <a:t> element removed; runs and everything else stay.
std::string clear_all_text(std::string_view xml);

// ---- shape edits ------------------------------------------------------------------------------

// The whole text into the shape's first a:t; its other a:t elements emptied.
Result<Bytes> set_shape_text_in_pptx(ByteView package, std::uint64_t slide, std::uint64_t shape,
                                     std::string_view text);
// One run property ("bold:1", "italic:0", "underline:1", "color:#RRGGBB") on every a:rPr of the shape.
Result<Bytes> set_shape_fmt_in_pptx(ByteView package, std::uint64_t slide, std::uint64_t shape,
                                    std::string_view prop);
// Position and size in pixels at 96 per inch (9525 EMU each); rotation and flips stay.
Result<Bytes> set_shape_xfrm_in_pptx(ByteView package, std::uint64_t slide, std::uint64_t shape, std::int64_t x,
                                     std::int64_t y, std::int64_t w, std::int64_t h);
Result<Bytes> delete_shape_in_pptx(ByteView package, std::uint64_t slide, std::uint64_t shape);

// ---- insertions -------------------------------------------------------------------------------

Result<Bytes> insert_textbox_in_pptx(ByteView package, std::uint64_t slide);
// Rows limited to 1..30, columns to 1..20.
Result<Bytes> insert_table_in_pptx(ByteView package, std::uint64_t slide, std::uint64_t rows, std::uint64_t cols);
// The image stored as it comes under ppt/media, with its relationship and content type.
Result<Bytes> insert_picture_in_pptx(ByteView package, std::uint64_t slide, std::uint32_t width_px,
                                     std::uint32_t height_px, ByteView image, std::string_view ext);

// ---- slide operations -------------------------------------------------------------------------

// "new" (after slide i, a copy of it with its text removed; with i = 0 in a deck without slides,
// an empty slide on its first layout), "dup" (after slide i, a copy), "del" (slide i and the parts
// only it used), "move" (slide i to position j).
Result<Bytes> slide_op(ByteView package, std::string_view op, std::uint64_t i, std::uint64_t j);

}  // namespace dadedi_zod::pptx_edit
