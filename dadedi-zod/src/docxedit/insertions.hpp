// Insertions into the body of a DOCX package, addressed by paragraph index (the paragraph spans
// of word/document.xml): an empty table after a paragraph, a picture at the end of a paragraph
// (inline, or anchored at a position), and the last picture of a paragraph made the poster of an
// online video.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "docx/package.hpp"

namespace dadedi_zod::docx {

// What a new table is held to.
inline constexpr std::uint32_t kMaxInsertRows = 100;
inline constexpr std::uint32_t kMaxInsertCols = 26;

// A rows × cols grid table (held to 1..kMaxInsertRows and 1..kMaxInsertCols) right after
// paragraph `para`.
Result<Bytes> insert_table_docx(ByteView package, std::uint64_t para, std::uint32_t rows, std::uint32_t cols);

// True when only white space stands between `at` and the end of a table cell: a table put there
// needs a paragraph after it, since a cell must end with one (or the file is refused as damaged).
bool ends_cell_at(std::string_view doc, std::size_t at);

// True when the content types name a default for the extension (compared without regard to case,
// as packages compare extensions).
bool has_default_for(std::string_view types, std::string_view ext);

// A picture position: pixels at 96 per inch from the page's left edge and below the top of the
// paragraph.
struct PicPos {
  std::uint32_t x = 0;
  std::int32_t y = 0;
};
// The picture (sized in pixels at 96 per inch, 0 counting as 1) added as a run at the end of
// paragraph `para`, stored as word/media/image{k}.{ext}.
Result<Bytes> insert_image_docx_at(ByteView package, std::uint64_t para, std::uint32_t w_px, std::uint32_t h_px,
                                   std::span<const std::uint8_t> picture, std::string_view ext, std::string_view alt,
                                   std::optional<PicPos> pos);

// The last picture of paragraph `para` made to carry the video address (http or https) and an
// embedded player of the given size.
Result<Bytes> make_video_docx(ByteView package, std::uint64_t para, std::string_view url, std::uint32_t w_px, std::uint32_t h_px);

}  // namespace dadedi_zod::docx
