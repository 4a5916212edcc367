// Picture media operations; see docxmedia.hpp. A picture is decoded once and processed in place:
// the blur keeps one row of column sums, the pencil one luminance per pixel, the background
// removal one mark per pixel and a stack of pending pixels.
#include "docxedit/docxmedia.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <limits>
#include <tuple>
#include <vector>

#include <fmt/format.h>

#include "docx/wml_names.hpp"
#include "docxedit/insertions.hpp"
#include "docxedit/partedit.hpp"
#include "docxedit/edit_request.hpp"
#include "edit/notes_save.hpp"
#include "zaza/base/num.hpp"
#include "zaza/raster/image.hpp"
#include "zaza/zip/zip.hpp"

namespace dadedi_zod::docxmedia {
namespace {

namespace raster = zaza::raster;
using raster::Image;
using edit_request::Need;

// Turns a JSON request into a changed copy of a docx package in which one picture of a paragraph
// shows new image data. The request is read first, then the picture is located through its blip
// and relationship, then the new bytes are produced, and only after that are the XML parts edited.
// The located record carries the document and relationship texts, with byte offsets into the
// document, from the search to the edit, so the document must stay untouched in between. Pixel
// operations work in place on a decoded RGBA raster, which is then encoded as PNG or JPEG.
constexpr std::size_t npos = std::string_view::npos;
constexpr std::uint64_t kEmuPerInch = 914400;
// Displayed size assumed when the drawing gives no readable extent: 2 by 1.5 inches. It matters to
// "compress", which derives its target pixel size from the displayed size.
constexpr std::uint64_t kDefaultCx = 1828800, kDefaultCy = 1371600;
constexpr int kJpegQuality = 85;
constexpr std::uint32_t kFirstMediaRel = 2000;
// Squared colour distance below which a pixel counts as background.
constexpr std::uint32_t kBackgroundDistance = 2305;

// An absent attribute and an unparsable one both come out as nothing, so the caller needs a single
// test.
std::optional<std::uint64_t> udec(std::optional<std::string_view> v) {
  return v ? zaza::base::parse_u64(*v) : std::nullopt;
}

// The extensions passed in come from sniff or from the literals in produce, so the final return
// stands for "bmp", the one name left.
std::string_view content_type(std::string_view ext) {
  if (ext == "jpeg") return "image/jpeg";
  if (ext == "png") return "image/png";
  if (ext == "gif") return "image/gif";
  return "image/bmp";
}

// The media part a relationship target names: leading "/word/" and then "./" dropped, "word/"
// put in front.
std::string media_part(std::string_view target) {
  while (target.starts_with("/word/")) target.remove_prefix(6);
  while (target.starts_with("./")) target.remove_prefix(2);
  // For example, "/word/media/a.png", "./media/a.png" and "media/a.png" all give
  // "word/media/a.png", the form used to look up the zip entry.
  return "word/" + std::string(target);
}

// The picture to change: where its blip start tag is, the relationship, the displayed size.
struct Located {
  // Owned copies of the two parts. media_op_docx edits them in place and writes them back.
  std::string doc, rels;
  // Byte offsets into doc, not into the paragraph. They hold only while doc is unchanged, so the
  // blip has to be rewritten before anything else is inserted into doc.
  std::size_t blip = 0, blip_end = 0;  // the start tag, '>' excluded
  std::string rid, media;
  std::uint64_t cx = kDefaultCx, cy = kDefaultCy;
};

// Follows the chain from paragraph to blip, from blip to relationship id, and from that id to the
// media part. Each missing link ends the search with its own error, so a returned record has its
// texts, offsets, rid and media name all filled in.
Result<Located> locate(ByteView package, const MediaSpec& s) {
  Located l;
  auto doc = docx::zip_entry(package, "word/document.xml");
  if (!doc) return zaza::base::err("no document.xml");
  l.doc = std::move(*doc);
  const std::vector<docx::Span> paras = docx::scan_para_spans(l.doc);
  if (s.para >= paras.size()) return zaza::base::err("paragraph index out of range");
  const std::string_view p = std::string_view(l.doc).substr(paras[s.para].start, paras[s.para].end - paras[s.para].start);
  // The trailing space keeps "<a:blipFill" from matching.
  std::size_t at = p.find("<a:blip ");
  // Steps forward s.k times and stops early when the blips run out. With k = 2 it makes two
  // further searches and so lands on the third blip.
  for (std::uint64_t k = 0; k < s.k && at != npos; ++k) at = p.find("<a:blip ", at + 1);
  if (at == npos) return zaza::base::err("picture not found in the paragraph");
  const std::size_t gt = p.find('>', at);
  if (gt == npos) return zaza::base::err("bad blip");
  // The positions found in the paragraph view are shifted by the paragraph's start to become
  // document offsets.
  l.blip = paras[s.para].start + at;
  l.blip_end = paras[s.para].start + gt;
  const std::string_view tag = p.substr(at, gt - at);
  // A picture that is only linked carries no r:embed, so there are no stored bytes to work on.
  const auto rid = docx::attr_in_tag(tag, 0, "r:embed");
  if (!rid) return zaza::base::err("linked picture (no embedded media)");
  l.rid = std::string(*rid);
  // The extent stands ahead of the graphic inside a drawing, so the nearest one before the blip is
  // taken. Both sides must parse, otherwise the default pair stays, and a real width is never
  // mixed with a default height.
  if (const std::size_t ext = p.substr(0, at).rfind("<wp:extent"); ext != npos) {
    const auto cx = udec(docx::attr_in_tag(p, ext, "cx")), cy = udec(docx::attr_in_tag(p, ext, "cy"));
    if (cx && cy) l.cx = *cx, l.cy = *cy;
  }
  auto rels = docx::zip_entry(package, "word/_rels/document.xml.rels");
  if (!rels) return zaza::base::err("no document relationships");
  l.rels = std::move(*rels);
  // The closing quote is part of the search text, so "rId1" does not match "rId10".
  const std::size_t id = l.rels.find("Id=\"" + l.rid + "\"");
  if (id == npos) return zaza::base::err("picture relationship missing");
  // Goes back to the start of the element, because Target may be written before or after Id.
  const std::size_t lt = l.rels.rfind('<', id);
  if (lt == npos) return zaza::base::err("picture relationship missing");
  const auto target = docx::attr_in_tag(l.rels, lt, "Target");
  if (!target) return zaza::base::err("picture target missing");
  l.media = media_part(*target);
  return l;
}

// Integer means over the window of radius r around each pixel, clipped to the picture, channel
// by channel: column sums slide down the rows, and a row sum slides across them.
void box_mean(Image& img, std::uint32_t r) {
  const std::uint32_t w = img.width, h = img.height;
  // Results overwrite img.rgba while rows above the current one must still be subtracted with
  // their old values, hence the copy.
  const std::vector<std::uint8_t> src = img.rgba;
  auto at = [&](std::uint32_t x, std::uint32_t y) { return (static_cast<std::size_t>(y) * w + x) * 4; };
  std::vector<std::uint32_t> col(static_cast<std::size_t>(w) * 4, 0);
  // Rows [top, bottom) are in the column sums.
  std::uint32_t top = 0, bottom = 0;
  for (std::uint32_t y = 0; y < h; ++y) {
    // The window is half open and cut at the edges. With r = 2 and h = 100, row 0 covers rows 0 to
    // 2, row 50 covers 48 to 52, and row 99 covers 97 to 99.
    const std::uint32_t want_top = y > r ? y - r : 0, want_bottom = std::min(h, y + r + 1);
    // Both bounds only move forward, so a row is added once and subtracted at most once, and the
    // cost does not grow with the radius. A row is subtracted only after it was added, which keeps
    // the unsigned sums from wrapping.
    for (; bottom < want_bottom; ++bottom) {
      for (std::uint32_t x = 0; x < w; ++x) {
        for (int c = 0; c < 4; ++c) col[x * 4 + c] += src[at(x, bottom) + c];
      }
    }
    for (; top < want_top; ++top) {
      for (std::uint32_t x = 0; x < w; ++x) {
        for (int c = 0; c < 4; ++c) col[x * 4 + c] -= src[at(x, top) + c];
      }
    }
    const std::uint32_t rows = bottom - top;
    std::array<std::uint32_t, 4> sum{};
    std::uint32_t left = 0, right = 0;
    for (std::uint32_t x = 0; x < w; ++x) {
      const std::uint32_t want_left = x > r ? x - r : 0, want_right = std::min(w, x + r + 1);
      // The same sliding scheme across the columns, now adding and dropping whole column sums.
      for (; right < want_right; ++right) {
        for (int c = 0; c < 4; ++c) sum[c] += col[right * 4 + c];
      }
      for (; left < want_left; ++left) {
        for (int c = 0; c < 4; ++c) sum[c] -= col[left * 4 + c];
      }
      // The window contains the pixel itself, so n is at least 1. At a corner with r = 2 it is 3 *
      // 3 = 9 instead of the inner 25, so the edges do not darken. With the largest radius
      // artistic passes, 24, a sum reaches at most 255 * 49 * 49 = 612255, well inside 32 bits.
      const std::uint32_t n = rows * (right - left);
      for (int c = 0; c < 4; ++c) img.rgba[at(x, y) + c] = static_cast<std::uint8_t>(sum[c] / n);
    }
  }
}

// Draws edges dark on white: luminance first, then a Sobel gradient per pixel, inverted. Alpha is
// left as it was. The picture must not be empty, because the clamping below needs at least one
// column and one row; artistic checks this.
void pencil(Image& img) {
  const std::uint32_t w = img.width, h = img.height;
  std::vector<std::int32_t> lum(static_cast<std::size_t>(w) * h);
  for (std::size_t i = 0; i < lum.size(); ++i) {
    const std::uint8_t* px = &img.rgba[i * 4];
    // The weights add up to 1000, so white stays exactly 255 and the result needs no clamping.
    lum[i] = (299 * px[0] + 587 * px[1] + 114 * px[2]) / 1000;
  }
  // Coordinates outside the picture read the nearest border pixel, so the frame of the picture
  // does not show up as an edge.
  auto l = [&](std::int64_t x, std::int64_t y) {
    x = std::clamp<std::int64_t>(x, 0, w - 1);
    y = std::clamp<std::int64_t>(y, 0, h - 1);
    return lum[static_cast<std::size_t>(y) * w + static_cast<std::size_t>(x)];
  };
  for (std::int64_t y = 0; y < h; ++y) {
    for (std::int64_t x = 0; x < w; ++x) {
      const std::int32_t gx = (l(x + 1, y - 1) + 2 * l(x + 1, y) + l(x + 1, y + 1)) - (l(x - 1, y - 1) + 2 * l(x - 1, y) + l(x - 1, y + 1));
      const std::int32_t gy = (l(x - 1, y + 1) + 2 * l(x, y + 1) + l(x + 1, y + 1)) - (l(x - 1, y - 1) + 2 * l(x, y - 1) + l(x + 1, y - 1));
      // A flat area gives 0 and thus white. A vertical step of 10 gives gx = 40 and gy = 0, so g =
      // 20 and the pixel becomes 235. A step from 0 to 255 gives g = 510, which is cut to black.
      const std::int32_t g = (std::abs(gx) + std::abs(gy)) / 2;
      const std::uint8_t v = g >= 255 ? 0 : static_cast<std::uint8_t>(255 - g);
      std::uint8_t* px = &img.rgba[(static_cast<std::size_t>(y) * w + static_cast<std::size_t>(x)) * 4];
      // Overwriting the pixel is harmless to its neighbours, since the gradients read lum and not
      // the picture.
      px[0] = px[1] = px[2] = v;
    }
  }
}

// Replaces each square cell with its mean colour and alpha. The cell side must be above zero or
// the loops would not advance; artistic passes 6 to 72.
void mosaic(Image& img, std::uint32_t cell) {
  const std::uint32_t w = img.width, h = img.height;
  for (std::uint32_t y0 = 0; y0 < h; y0 += cell) {
    for (std::uint32_t x0 = 0; x0 < w; x0 += cell) {
      // Cells at the right and bottom edges may be smaller. The divisor below counts their real
      // pixels, so their mean is not pulled towards zero.
      const std::uint32_t y1 = std::min(h, y0 + cell), x1 = std::min(w, x0 + cell);
      std::array<std::uint64_t, 4> sum{};
      for (std::uint32_t y = y0; y < y1; ++y) {
        for (std::uint32_t x = x0; x < x1; ++x) {
          for (int c = 0; c < 4; ++c) sum[c] += img.rgba[(static_cast<std::size_t>(y) * w + x) * 4 + c];
        }
      }
      const std::uint64_t n = static_cast<std::uint64_t>(y1 - y0) * (x1 - x0);
      for (std::uint32_t y = y0; y < y1; ++y) {
        for (std::uint32_t x = x0; x < x1; ++x) {
          for (int c = 0; c < 4; ++c) img.rgba[(static_cast<std::size_t>(y) * w + x) * 4 + c] = static_cast<std::uint8_t>(sum[c] / n);
        }
      }
    }
  }
}

// The new picture of an operation: its bytes and extension; nothing when compressing would not
// make the picture smaller.
struct Produced {
  Bytes bytes;
  // Refers to a string literal, here or in sniff, so it stays valid after the producing function
  // returns.
  std::string_view ext;
};
// Has three outcomes: an error, a new picture, or an empty optional when compression gains
// nothing, in which case the caller returns the package unchanged.
Result<std::optional<Produced>> produce(ByteView package, const Located& l, const MediaSpec& s,
                                        std::optional<std::span<const std::uint8_t>> picture) {
  // The supplied bytes are stored as they are, without decoding. Their first bytes choose the
  // extension, so no file name is involved.
  if (s.op == "change") {
    if (!picture) return zaza::base::err("no picture data");
    const auto kind = sniff(*picture);
    if (!kind) return zaza::base::err("unsupported picture format (PNG, JPEG, GIF or BMP)");
    return std::optional(Produced{Bytes(picture->begin(), picture->end()), kind->first});
  }
  static constexpr std::string_view kOps[] = {"compress", "removebg", "blur", "pencil", "mosaic"};
  // Unknown names must be refused here, because artistic ignores a name it does not know and the
  // picture would merely be encoded again.
  if (std::find(std::begin(kOps), std::end(kOps), s.op) == std::end(kOps)) return zaza::base::err("unknown picture op " + s.op);
  const auto stored = docx::zip_entry_bytes(package, l.media);
  if (!stored) return zaza::base::err("picture media missing");
  const auto kind = sniff(*stored);
  if (!kind) return zaza::base::err("this picture's format can't be edited (EMF/WMF/TIFF)");
  auto image = raster::decode(*stored, kind->second);
  if (!image) return image.take_error();
  // A JPEG source stays JPEG after compress and the artistic effects; PNG, GIF and BMP sources
  // come out as PNG.
  const bool jpeg = kind->second == raster::Format::Jpeg;

  if (s.op == "compress") {
    // 0 selects 150; other values are forced into 72 to 330.
    const std::uint64_t ppi = s.ppi == 0 ? 150 : zaza::base::clamp_lo_hi<std::uint32_t>(s.ppi, 72, 330);
    // Whole inches and the remainder are converted separately so that a huge extent cannot
    // overflow the product. For 1371600 EMU at 150 ppi: 1 * 150 + 457200 * 150 / 914400 = 225
    // pixels. The lower bound of 1 covers a zero extent.
    const std::uint64_t tw = std::max<std::uint64_t>(l.cx / kEmuPerInch * ppi + l.cx % kEmuPerInch * ppi / kEmuPerInch, 1);
    const std::uint64_t th = std::max<std::uint64_t>(l.cy / kEmuPerInch * ppi + l.cy % kEmuPerInch * ppi / kEmuPerInch, 1);
    // Shrinks only when both sides exceed the target, so neither side is ever enlarged. Otherwise
    // the pixels stay and only the encoding can save space.
    if (image->width > tw && image->height > th) {
      auto smaller = raster::resize(*image, static_cast<std::uint32_t>(tw), static_cast<std::uint32_t>(th));
      if (!smaller) return smaller.take_error();
      image = std::move(smaller);
    }
    auto bytes = encode(*image, jpeg);
    if (!bytes) return bytes.take_error();
    // A result of equal size is dropped too, as it would cost quality or a new part for no gain.
    if (bytes->size() >= stored->size()) return std::optional<Produced>();
    return std::optional(Produced{std::move(*bytes), jpeg ? "jpeg" : "png"});
  }
  if (s.op == "removebg") {
    remove_background(*image);
  } else {
    artistic(*image, s.op);
  }
  // JPEG has no alpha channel, so a removed background has to be stored as PNG.
  const bool as_jpeg = jpeg && s.op != "removebg";
  auto bytes = encode(*image, as_jpeg);
  if (!bytes) return bytes.take_error();
  return std::optional(Produced{std::move(*bytes), as_jpeg ? "jpeg" : "png"});
}

}  // namespace

// Missing or bad members get placeholder values while reading. The single error check before the
// return keeps such a half-filled spec from reaching the caller.
Result<MediaSpec> MediaSpec::read(const nlohmann::json& value) {
  edit_request::Record r(value, "struct MediaSpec", {"para", "k", "op", "ppi"});
  MediaSpec s;
  s.para = r.uint("para", Need::required, std::numeric_limits<std::uint64_t>::max()).value_or(0);
  s.k = r.uint("k", Need::defaulted, std::numeric_limits<std::uint64_t>::max()).value_or(0);
  s.op = r.text("op", Need::required).value_or("");
  s.ppi = static_cast<std::uint32_t>(r.uint("ppi", Need::defaulted, std::numeric_limits<std::uint32_t>::max()).value_or(0));
  if (r.error()) return *r.error();
  return s;
}

// Each length test comes before the bytes it guards, so short or empty input gives nothing. Only
// the signature is examined; whether the rest can be decoded is left to the decoder.
std::optional<std::pair<std::string_view, raster::Format>> sniff(std::span<const std::uint8_t> b) {
  if (b.size() >= 4 && b[0] == 0x89 && b[1] == 'P' && b[2] == 'N' && b[3] == 'G') return std::pair{"png", raster::Format::Png};
  if (b.size() >= 3 && b[0] == 'G' && b[1] == 'I' && b[2] == 'F') return std::pair{"gif", raster::Format::Gif};
  if (b.size() >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) return std::pair{"jpeg", raster::Format::Jpeg};
  if (b.size() >= 2 && b[0] == 'B' && b[1] == 'M') return std::pair{"bmp", raster::Format::Bmp};
  return std::nullopt;
}

Result<Bytes> encode(const Image& image, bool jpeg) {
  if (!jpeg) return raster::encode_png(image.rgba, image.width, image.height, raster::Alpha::Straight);
  return raster::encode_jpeg(raster::drop_alpha(image.rgba), image.width, image.height, kJpegQuality);
}

// Finds the dominant border colour, then clears alpha by a flood fill that starts at the border.
// Areas of the same colour enclosed by other colours therefore stay opaque.
void remove_background(Image& img) {
  const std::uint32_t w = img.width, h = img.height;
  // With a side of 2 or less there are only border pixels, so the picture is left alone.
  if (w <= 2 || h <= 2) return;
  auto px = [&](std::uint32_t x, std::uint32_t y) { return &img.rgba[(static_cast<std::size_t>(y) * w + x) * 4]; };
  struct Bucket {
    std::uint64_t count = 0, r = 0, g = 0, b = 0;
  };
  // One bucket for each colour reduced to 5 bits per channel, 32768 in all, so that slight noise
  // in a background still falls together.
  std::vector<Bucket> buckets(1u << 15);
  auto count = [&](std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* p = px(x, y);
    // Colour (200, 100, 50) reduces to 25, 12 and 6, which gives bucket 25 * 1024 + 12 * 32 + 6 =
    // 25990.
    Bucket& k = buckets[(p[0] >> 3) << 10 | (p[1] >> 3) << 5 | (p[2] >> 3)];
    // The full channel values are summed so that the background colour is the mean of the real
    // pixels, not the coarse bucket colour.
    ++k.count, k.r += p[0], k.g += p[1], k.b += p[2];
  };
  // The two passes overlap at the corners, so corner pixels count twice.
  for (std::uint32_t x = 0; x < w; ++x) count(x, 0), count(x, h - 1);
  for (std::uint32_t y = 0; y < h; ++y) count(0, y), count(w - 1, y);
  const Bucket* best = &buckets[0];
  for (const Bucket& k : buckets) {
    // Equal counts are decided by the channel sums, which makes the choice repeatable. The border
    // has pixels, so the winner's count is above zero and the divisions below are defined.
    if (std::tie(k.count, k.r, k.g, k.b) > std::tie(best->count, best->r, best->g, best->b)) best = &k;
  }
  const std::int32_t br = static_cast<std::int32_t>(best->r / best->count), bg = static_cast<std::int32_t>(best->g / best->count),
                     bb = static_cast<std::int32_t>(best->b / best->count);
  auto matches = [&](const std::uint8_t* p) {
    const std::int32_t dr = p[0] - br, dg = p[1] - bg, db = p[2] - bb;
    // A difference of 48 in one channel still matches (2304), while 49 does not (2401). Fully
    // transparent pixels never match, so the fill stops at them.
    return p[3] != 0 && static_cast<std::uint32_t>(dr * dr + dg * dg + db * db) < kBackgroundDistance;
  };
  std::vector<std::uint8_t> visited(static_cast<std::size_t>(w) * h, 0);
  std::vector<std::uint32_t> stack;
  auto visit = [&](std::uint32_t x, std::uint32_t y) {
    const std::size_t i = static_cast<std::size_t>(y) * w + x;
    if (visited[i]) return;
    // Marked when pushed, not when popped, so a pixel enters the stack at most once and the loop
    // ends.
    visited[i] = 1;
    stack.push_back(static_cast<std::uint32_t>(i));
  };
  auto seed = [&](std::uint32_t x, std::uint32_t y) {
    if (matches(px(x, y))) visit(x, y);
  };
  for (std::uint32_t x = 0; x < w; ++x) seed(x, 0), seed(x, h - 1);
  for (std::uint32_t y = 0; y < h; ++y) seed(0, y), seed(w - 1, y);
  // An explicit stack takes the place of recursion, whose depth could reach the number of pixels.
  while (!stack.empty()) {
    const std::uint32_t i = stack.back();
    stack.pop_back();
    const std::uint32_t x = i % w, y = i / w;
    std::uint8_t* p = px(x, y);
    // Neighbours are pushed without a colour test, so the test happens here; a pixel that fails it
    // stops the fill in its direction.
    if (!matches(p)) continue;
    // Only alpha is cleared and the colour bytes remain. Spreading to four neighbours keeps the
    // fill from slipping diagonally through a thin outline.
    p[3] = 0;
    if (x > 0) visit(x - 1, y);
    if (x + 1 < w) visit(x + 1, y);
    if (y > 0) visit(x, y - 1);
    if (y + 1 < h) visit(x, y + 1);
  }
}

void artistic(Image& img, std::string_view name) {
  if (img.width == 0 || img.height == 0) return;
  // The strength follows the longer side, so an effect looks alike on small and large pictures.
  // For 1200 by 800 the radius is 10 and the mosaic cell 30; very small pictures still get 2.
  const std::uint32_t r = zaza::base::clamp_lo_hi<std::uint32_t>(std::max(img.width, img.height) / 120, 2, 24);
  if (name == "blur") {
    // Two box passes weight near pixels more than far ones, which looks smoother than one flat
    // average.
    box_mean(img, r);
    box_mean(img, r);
  } else if (name == "pencil") {
    pencil(img);
  } else if (name == "mosaic") {
    mosaic(img, 3 * r);
  }
}

Result<Bytes> media_op_docx(ByteView package, std::string_view spec_text, std::optional<std::span<const std::uint8_t>> picture) {
  auto value = edit_request::parse(spec_text);
  if (!value) return zaza::base::err("bad picture spec: " + value.error());
  auto spec = MediaSpec::read(*value);
  if (!spec) return zaza::base::err("bad picture spec: " + spec.error());
  auto located = locate(package, *spec);
  if (!located) return located.take_error();
  Located& l = *located;
  auto produced = produce(package, l, *spec, picture);
  if (!produced) return produced.take_error();
  // Compression gained nothing, so the caller gets a plain copy of its package.
  if (!*produced) return Bytes(package.begin(), package.end());
  const Produced& out = **produced;

  auto archive = zaza::zip::Archive::open(package);
  if (!archive) return archive.take_error();
  // Takes the first free number, so no existing media part is overwritten. The old part and its
  // relationship stay in place, since other pictures may use them.
  std::uint64_t n = 1;
  while (archive->find(fmt::format("word/media/zaza_img{}.{}", n, out.ext))) ++n;
  const std::string media = fmt::format("word/media/zaza_img{}.{}", n, out.ext);
  // The number is picked from the relationships as they were read, before the new one is inserted,
  // and the blip below must use the same number.
  const std::uint32_t m = docx::free_rel_number(l.rels, kFirstMediaRel);
  const std::size_t close = l.rels.find("</Relationships>");
  if (close == npos) return zaza::base::err("bad rels");
  l.rels.insert(close, fmt::format("<Relationship Id=\"rId{}\" Type=\"{}\" Target=\"media/zaza_img{}.{}\"/>", m, docx::wml::kRelImage, n,
                                   out.ext));
  // Only the blip's own r:embed changes.
  const std::string old_attr = "r:embed=\"" + l.rid + "\"";
  const std::size_t embed = std::string_view(l.doc).substr(l.blip, l.blip_end - l.blip).find(old_attr);
  l.doc.replace(l.blip + embed, old_attr.size(), fmt::format("r:embed=\"rId{}\"", m));

  auto types = docx::zip_entry(package, "[Content_Types].xml");
  if (!types) return zaza::base::err("no [Content_Types].xml");
  bool types_changed = false;
  // A part's content type is looked up by its extension, so a format new to the package needs a
  // Default entry. When one exists, the types part is not written again.
  if (!docx::has_default_for(*types, out.ext)) {
    // Before the first Default; a package without one gets it at the end, or the new part would
    // have no content type.
    std::size_t at = types->find("<Default ");
    if (at == npos) at = types->rfind("</Types>");
    if (at == npos) return zaza::base::err("bad [Content_Types].xml");
    types->insert(at, fmt::format("<Default Extension=\"{}\" ContentType=\"{}\"/>", out.ext, content_type(out.ext)));
    types_changed = true;
  }
  auto view = [](const std::string& s) { return ByteView(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()); };
  // The entries are views into l, out and types. They are built after the last edit, because
  // changing one of those strings could move its bytes, and the owners must outlive the call
  // below.
  std::vector<std::pair<std::string, ByteView>> parts{
      {"word/document.xml", view(l.doc)}, {"word/_rels/document.xml.rels", view(l.rels)}, {media, ByteView(out.bytes)}};
  if (types_changed) parts.emplace_back("[Content_Types].xml", view(*types));
  return docx::replace_zip_parts(package, parts);
}

}  // namespace dadedi_zod::docxmedia
