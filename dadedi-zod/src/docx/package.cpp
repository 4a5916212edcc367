// Package helpers: part reads, package rebuilds, span scanners and small text helpers.
#include "docx/package.hpp"

#include <algorithm>

#include "zaza/base/utf8.hpp"
#include "zaza/base/ascii.hpp"
#include "zaza/zip/zip.hpp"
#include "zaza/xml/escape.hpp"

namespace dadedi_zod::docx {
namespace {

namespace xml = zaza::xml;
namespace utf8 = zaza::base::utf8;

// Leaves out the vertical tab (0x0B), which `is_unicode_space` accepts.
bool is_ascii_space(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

// The Unicode White_Space property.
bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Trims whole code points from both ends. A malformed sequence decodes to the replacement
// character and stops the trimming, so damaged bytes are kept, not dropped.
std::string_view trim_unicode(std::string_view s) {
  std::size_t b = 0;
  while (b < s.size()) {
    auto d = utf8::decode(s, b);
    if (d.cp == utf8::kReplacement || !is_unicode_space(d.cp)) break;
    b += d.len;
  }
  std::size_t e = s.size();
  while (e > b) {
    std::size_t p = utf8::prev_boundary(s, e - 1);
    auto d = utf8::decode(s, p);
    // The character found by stepping back must end exactly at `e`; otherwise stray bytes lie
    // between and nothing more may be cut off.
    if (d.cp == utf8::kReplacement || !is_unicode_space(d.cp) || p + d.len != e) break;
    e = p;
  }
  return s.substr(b, e - b);
}

bool is_media(std::string_view name) { return name.size() >= 11 && name.starts_with("word/media/"); }

}  // namespace

// Opens the archive anew on every call, so reading many parts repeats that work each time.
std::optional<Bytes> zip_entry_bytes(ByteView package, std::string_view name) {
  auto archive = zaza::zip::Archive::open(package);
  if (!archive) return std::nullopt;
  const zaza::zip::Entry* entry = archive->find(name);
  if (!entry) return std::nullopt;
  auto data = archive->read(*entry);
  if (!data) return std::nullopt;
  return std::move(data).value();
}

std::optional<std::string> zip_entry(ByteView package, std::string_view name) {
  auto bytes = zip_entry_bytes(package, name);
  if (!bytes) return std::nullopt;
  std::string text(bytes->begin(), bytes->end());
  // Text that is not UTF-8 gives the same empty result as a missing entry; a caller that must tell
  // them apart needs `zip_entry_bytes`.
  if (!utf8::valid(text)) return std::nullopt;
  return text;
}

Result<Bytes> replace_zip_parts(ByteView package, std::span<const std::pair<std::string, ByteView>> parts) {
  auto archive = zaza::zip::Archive::open(package);
  if (!archive) return archive.take_error();
  zaza::zip::Writer writer;
  for (const zaza::zip::Entry& entry : archive->entries()) {
    // Names are compared exactly, case included. A part whose name matches no entry is simply
    // added as a new one by the loop below.
    bool replaced = std::any_of(parts.begin(), parts.end(), [&](const auto& p) { return p.first == entry.name; });
    if (replaced) continue;
    if (auto st = writer.copy_raw(*archive, entry); !st) return st.take_error();
  }
  for (const auto& [name, bytes] : parts) {
    auto method = is_media(name) ? zaza::zip::Method::Stored : zaza::zip::Method::Deflated;
    if (auto st = writer.add(name, bytes, method, zaza::zip::DosTime{}); !st) return st.take_error();
  }
  return writer.finish();
}

Result<Bytes> replace_zip_entries(ByteView package, std::span<const std::pair<std::string, Bytes>> parts) {
  // Only views are collected, so the contents are not copied; they point into `parts`, which
  // outlives the call below.
  std::vector<std::pair<std::string, ByteView>> borrowed;
  borrowed.reserve(parts.size());
  for (const auto& [name, bytes] : parts) borrowed.emplace_back(name, ByteView(bytes));
  return replace_zip_parts(package, borrowed);
}

// Tracks one open paragraph at a time and records it at its end tag. A paragraph still open when
// reading stops gives no span.
std::vector<Span> scan_para_spans(std::string_view text) {
  std::vector<Span> out;
  auto reader = part_reader(text);
  std::uint32_t txbx_depth = 0;
  bool open = false, section = false, has_text = false, in_t = false;
  std::uint64_t start = 0;
  while (auto ev = reader.next()) {
    const bool is_start = ev->kind == xml::Kind::Start;
    const bool is_empty = ev->kind == xml::Kind::Empty;
    const bool is_end = ev->kind == xml::Kind::End;
    // Everything inside a text box is skipped, its paragraphs and its text alike, while the
    // paragraph around it stays open. The depth is counted because text boxes can nest.
    if (ev->name == "w:txbxContent") {
      if (is_start) ++txbx_depth;
      if (is_end && txbx_depth > 0) --txbx_depth;
      continue;
    }
    if (txbx_depth > 0) continue;
    if (ev->name == "w:p") {
      if (is_start && !open) {
        open = true;
        start = ev->span.begin;
        section = has_text = in_t = false;
      } else if (is_empty && !open) {
        out.push_back({ev->span.begin, ev->span.end});
      } else if (is_end && open) {
        // A paragraph that only carries section properties is left out: one with w:sectPr and no
        // text, or only spaces, gives no span, while the same paragraph with "x" in a w:t does.
        if (!section || has_text) out.push_back({start, ev->span.end});
        open = in_t = false;
      }
    } else if (ev->name == "w:sectPr" && (is_start || is_empty)) {
      if (open) section = true;
    } else if (ev->name == "w:t") {
      if (is_start && open) in_t = true;
      if (is_end) in_t = false;
    } else if (in_t && open) {
      // A reference or CDATA section inside w:t is visible text as much as plain text is.
      if (ev->kind == xml::Kind::Text || ev->kind == xml::Kind::CData) {
        // Only ASCII white space counts as blank, so a no-break space makes the paragraph visible.
        if (std::any_of(ev->text.begin(), ev->text.end(), [](char c) { return !is_ascii_space(c); })) has_text = true;
      } else if (ev->kind == xml::Kind::Ref) {
        has_text = true;
      }
    }
  }
  return out;
}

std::vector<TblXml> scan_table_spans(std::string_view text) {
  struct Open {
    // An index and not a pointer, because a nested table appends to `out` and may move its
    // elements.
    std::size_t index;
    std::optional<RowXml> row;
    bool in_cell = false;
    std::uint64_t cell_start = 0;
  };
  std::vector<TblXml> out;
  std::vector<Open> stack;
  std::uint32_t grid_change = 0;
  auto reader = part_reader(text);
  while (auto ev = reader.next()) {
    const bool is_start = ev->kind == xml::Kind::Start;
    const bool is_empty = ev->kind == xml::Kind::Empty;
    const bool is_end = ev->kind == xml::Kind::End;
    const std::string_view name = ev->name;
    if (name == "w:tbl" && is_start) {
      // The slot is taken at the start tag, which puts an outer table before its nested ones;
      // `end` stays 0 until the end tag is read.
      out.push_back(TblXml{{}, {}, ev->span.begin, 0});
      stack.push_back(Open{out.size() - 1, std::nullopt});
      continue;
    }
    if (name == "w:tblGridChange") {
      // The old grid recorded inside w:tblGridChange has w:gridCol elements too; counting them
      // would give the table too many columns.
      if (is_start) ++grid_change;
      if (is_end && grid_change > 0) --grid_change;
      continue;
    }
    if (stack.empty()) continue;
    // Rows and cells belong to the innermost open table. While a nested table is read, the outer
    // entry keeps its row and cell start, so the outer cell's span covers the nested table.
    Open& top = stack.back();
    if (name == "w:gridCol" && (is_start || is_empty) && grid_change == 0) {
      out[top.index].grid.push_back({ev->span.begin, ev->span.end});
    } else if (name == "w:tr" && is_start) {
      top.row = RowXml{{}, ev->span.begin, 0};
    } else if (name == "w:tc" && is_start) {
      top.in_cell = true;
      top.cell_start = ev->span.begin;
    } else if (name == "w:tc" && is_end) {
      if (top.row && top.in_cell) top.row->cells.push_back({top.cell_start, ev->span.end});
      top.in_cell = false;
    } else if (name == "w:tr" && is_end) {
      if (top.row) {
        top.row->end = ev->span.end;
        out[top.index].rows.push_back(std::move(*top.row));
        // Moving the row out leaves the optional engaged, so it is reset; otherwise a stray end
        // tag would record the row again.
        top.row.reset();
      }
    } else if (name == "w:tbl" && is_end) {
      out[top.index].end = ev->span.end;
      stack.pop_back();
    }
  }
  return out;
}

// A plain text search, not a parse: tag "<w:p" also finds "<w:pPr", so the caller must choose a
// pattern that is exact enough. With tag "<w:sz" and attr `w:val="`, the text `<w:sz w:val=" 24
// "/>` gives "24".
std::optional<std::string> attr_after(std::string_view text, std::string_view tag, std::string_view attr) {
  std::size_t at = text.find(tag);
  if (at == std::string_view::npos) return std::nullopt;
  std::size_t gt = text.find('>', at);
  if (gt == std::string_view::npos) return std::nullopt;
  std::string_view head = text.substr(at, gt - at);
  std::size_t a = head.find(attr);
  if (a == std::string_view::npos) return std::nullopt;
  // Taken from the whole text and not from `head`, so a value containing '>' is still read up to
  // its closing quote.
  std::string_view rest = text.substr(at + a + attr.size());
  std::size_t q = rest.find('"');
  std::size_t stop = q != std::string_view::npos ? q : rest.find('>');
  if (stop == std::string_view::npos) stop = rest.size();
  return std::string(trim_unicode(rest.substr(0, stop)));
}

std::string xml_escape(std::string_view text) { return zaza::xml::escaped(text, false); }

std::string xml_escape_attr(std::string_view text) { return zaza::xml::escaped(text, true); }

std::optional<Rgb> hex_rgb(std::string_view text) {
  if (text.size() != 6) return std::nullopt;
  // The sign counts towards the six characters, so "+12345" has five digits and is read as
  // 0x012345.
  std::string_view digits = text[0] == '+' ? text.substr(1) : text;
  if (digits.empty()) return std::nullopt;
  std::uint32_t v = 0;
  for (char c : digits) {
    const int d = zaza::base::hex_digit(c);
    if (d < 0) return std::nullopt;
    v = v << 4 | static_cast<std::uint32_t>(d);
  }
  // Each cast keeps the low eight bits: "FF8000" gives 255, 128, 0.
  return Rgb{static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
}

RelMap parse_rels_part(ByteView package, std::string_view part_name) {
  RelMap out;
  auto text = zip_entry(package, part_name);
  if (!text) return out;
  auto reader = part_reader(*text);
  // Two buffers, because both values are still in use when the map entry is written.
  std::string id_scratch, target_scratch;
  while (auto ev = reader.next()) {
    if ((ev->kind != xml::Kind::Start && ev->kind != xml::Kind::Empty) || ev->name != "Relationship") continue;
    auto id_attr = ev->attr("Id");
    auto target_attr = ev->attr("Target");
    if (!id_attr || !target_attr) continue;
    auto id = id_attr->value(id_scratch);
    auto target = target_attr->value(target_scratch);
    if (!id || !target) continue;
    std::string_view t = *target;
    // Makes targets relative to the word folder: "/word/media/image1.png" becomes
    // "media/image1.png". Other absolute targets keep their slash.
    if (t.starts_with("/word/")) t.remove_prefix(6);
    // When an Id occurs twice, the later relationship wins.
    out.insert_or_assign(std::string(*id), std::string(t));
  }
  return out;
}

}  // namespace dadedi_zod::docx
