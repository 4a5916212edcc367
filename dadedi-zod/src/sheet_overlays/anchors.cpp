// Where a sheet's parts are in the package, the small text scanners the overlay readers share,
// and the drawing anchors of a sheet as cell rectangles.
#include <algorithm>
#include <cstring>

#include "calc/calc_fns.hpp"
#include "docx/package.hpp"
#include "sheet_overlays/sheet_overlays.hpp"
#include "zaza/base/num.hpp"
#include "zaza/zip/zip.hpp"

namespace dadedi_zod::sheet_overlays {

namespace wb = zaza::workbook;

namespace {

// Anchors are clamped to the grid of the format: a marker or an absolute offset far beyond it
// (hostile or broken drawings) would otherwise stretch the used range to billions of cells.
constexpr std::uint32_t kLastCol = wb::kMaxCols - 1, kLastRow = wb::kMaxRows - 1;

// The result is a half-open cell rectangle: the from cell is inside, the to cell just outside. The
// start is clamped first, then the end is raised to at least start + 1, so an anchor whose markers
// coincide or run backwards still covers one cell: columns 5 to 5 become 5 to 6. As the start is
// at most kLastCol, capping the end at kLastCol + 1 cannot undo that minimum.
Anchor clamp_anchor(std::uint64_t c0, std::uint64_t r0, std::uint64_t c1, std::uint64_t r1) {
  const std::uint64_t fc = std::min<std::uint64_t>(c0, kLastCol), fr = std::min<std::uint64_t>(r0, kLastRow);
  const std::uint64_t tc = std::min<std::uint64_t>(std::max(c1, fc + 1), kLastCol + 1);
  const std::uint64_t tr = std::min<std::uint64_t>(std::max(r1, fr + 1), kLastRow + 1);
  return {static_cast<std::uint32_t>(fc), static_cast<std::uint32_t>(fr), static_cast<std::uint32_t>(tc),
          static_cast<std::uint32_t>(tr)};
}

// Built on attr_open, so a value without its closing quote is still tried as a number; a missing
// attribute and one that does not parse both give nothing.
std::optional<std::uint64_t> attr_u64(std::string_view text, std::string_view name) {
  auto v = attr_open(text, name);
  if (!v) return std::nullopt;
  return zaza::base::parse_u64(*v, true);
}

// The anchor texts of one kind, each up to just after its closing tag (or the end).
template <class F>
void each_anchor(std::string_view xml, std::string_view open, std::string_view close, F&& f) {
  std::size_t at = 0;
  while ((at = xml.find(open, at)) != npos) {
    // Without a closing tag the anchor takes the rest of the text, which also makes it the last
    // one found.
    std::size_t end = xml.find(close, at);
    end = end == npos ? xml.size() : end + close.size();
    f(xml.substr(at, end - at));
    // The search resumes behind the anchor just handed over, so the callback sees consecutive
    // slices that do not overlap. The slices are views into xml and live only as long as it does.
    at = std::max(end, at + 1);
  }
}

}  // namespace

// Works by search and replace on the last path segment and not by splitting the path once, so a
// folder with the same text as the file name is rewritten too. A path that ends in a slash, or an
// empty one, comes back unchanged.
std::string rels_of(std::string_view part) {
  const std::size_t slash = part.rfind('/');
  const std::string file(slash == npos ? part : part.substr(slash + 1));
  std::string out;
  // Every occurrence of the last segment is replaced, as the naming rule says.
  std::size_t from = 0;
  while (true) {
    const std::size_t at = part.find(file, from);
    // An empty needle is found at each position without moving on, so the test on file ends the
    // loop for a path without a last segment.
    if (at == npos || file.empty()) break;
    out += part.substr(from, at - from);
    out += "_rels/" + file + ".rels";
    from = at + file.size();
  }
  out += part.substr(std::min(from, part.size()));
  return out;
}

// Two lookups in a row: the workbook part gives the relationship id of the sheet by its position
// among the sheet tags, then the workbook's relationships give the target for that id. A break at
// either step, including an index past the last sheet, gives nothing.
std::optional<std::string> sheet_path_for_idx(Bytes package, std::uint64_t sheet) {
  auto wbx = docx::zip_entry(package, "xl/workbook.xml");
  if (!wbx) return std::nullopt;
  std::string_view x = *wbx;
  std::size_t at = 0, tag_start = 0, tag_end = 0;
  for (std::uint64_t i = 0; i <= sheet; ++i) {
    // The blank after the name keeps the enclosing sheets element from being counted as the first
    // sheet. With index 1 the loop runs twice and leaves tag_start and tag_end on the second
    // sheet's tag.
    tag_start = x.find("<sheet ", at);
    if (tag_start == npos) return std::nullopt;
    tag_end = x.find('>', tag_start);
    if (tag_end == npos) return std::nullopt;
    at = tag_end;
  }
  const std::string_view tag = x.substr(tag_start, tag_end - tag_start);
  const std::size_t rid = tag.find("r:id=\"");
  if (rid == npos) return std::nullopt;
  const std::size_t id_end = tag.find('"', rid + 6);
  if (id_end == npos) return std::nullopt;
  const std::string id(tag.substr(rid + 6, id_end - rid - 6));
  auto rels = docx::zip_entry(package, "xl/_rels/workbook.xml.rels");
  if (!rels) return std::nullopt;
  std::string_view r = *rels;
  // The closing quote belongs to the needle: without it rId1 would also hit rId10.
  const std::size_t hit = r.find("Id=\"" + id + "\"");
  if (hit == npos) return std::nullopt;
  // The tag is widened from the hit in both directions because Target may stand before or after
  // Id.
  const std::size_t lt = r.rfind('<', hit), gt = r.find('>', hit);
  if (lt == npos || gt == npos) return std::nullopt;
  const std::string_view rel = r.substr(lt, gt - lt);
  const std::size_t t = rel.find("Target=\"");
  if (t == npos) return std::nullopt;
  const std::size_t t_end = rel.find('"', t + 8);
  if (t_end == npos) return std::nullopt;
  std::string_view target = rel.substr(t + 8, t_end - t - 8);
  // A target with a leading slash counts from the package root, and the entry names used here
  // carry no leading slash. Others are relative to the folder of the workbook part, xl/.
  if (target.starts_with('/')) return std::string(target.substr(1));
  while (target.starts_with("./")) target.remove_prefix(2);
  return "xl/" + std::string(target);
}

// The needle is compared with the raw text of each tag, so one function serves lookups by type and
// by id; callers end the needle with the closing quote to match a whole value. The first matching
// tag that has a Target wins.
std::optional<std::string> rel_target(std::string_view rels, std::string_view needle) {
  std::size_t at = 0;
  while ((at = rels.find("<Relationship", at)) != npos) {
    const std::size_t gt = rels.find('>', at);
    // A tag that is never closed becomes an empty view, in which no non-empty needle is found.
    const std::string_view tag = gt == npos ? std::string_view() : rels.substr(at, gt - at);
    // Stepping past the start of the tag before the checks lets the continue branches below move
    // on and not find the same tag again.
    at += 1;
    if (tag.find(needle) == npos) continue;
    const std::size_t t = tag.find("Target=\"");
    if (t == npos) continue;
    const std::size_t q = tag.find('"', t + 8);
    if (q == npos) return std::nullopt;
    return std::string(tag.substr(t + 8, q - t - 8));
  }
  return std::nullopt;
}

// The base is a folder without its final slash, as folder_of in charts.cpp returns it, so the
// slash is put back before the target is resolved.
std::string resolve_rel(std::string_view base, std::string_view target) {
  return zaza::zip::resolve_target(std::string(base) + "/", target);
}

// The opening tag must stand bare, without attributes, and the number runs to the next '<',
// whatever tag that starts. Blanks around it are dropped; a value beyond 32 bits gives nothing and
// is not truncated.
std::optional<std::uint32_t> int_in(std::string_view text, std::string_view name) {
  const std::string open = "<" + std::string(name) + ">";
  const std::size_t at = text.find(open);
  if (at == npos) return std::nullopt;
  const std::size_t end = text.find('<', at + open.size());
  if (end == npos) return std::nullopt;
  auto v = zaza::base::parse_u64(calc::trim_ws(text.substr(at + open.size(), end - at - open.size())), true);
  if (!v || *v > UINT32_MAX) return std::nullopt;
  return static_cast<std::uint32_t>(*v);
}

// Column and row are searched only between the marker's own tags, so a from marker that lacks its
// row cannot borrow the one of the to marker. Both must be readable or there is no cell.
std::optional<std::pair<std::uint32_t, std::uint32_t>> marker_cell(std::string_view anchor, std::string_view name) {
  const std::string open = "<" + std::string(name) + ">", close = "</" + std::string(name) + ">";
  const std::size_t at = anchor.find(open);
  if (at == npos) return std::nullopt;
  const std::size_t end = anchor.find(close, at);
  if (end == npos) return std::nullopt;
  const std::string_view marker = anchor.substr(at + open.size(), end - at - open.size());
  auto col = int_in(marker, "xdr:col"), row = int_in(marker, "xdr:row");
  if (!col || !row) return std::nullopt;
  return std::pair{*col, *row};
}

// The search takes the first match in the whole of the text, so callers cut it down to one tag
// before asking; otherwise the attribute of a later element could answer.
std::optional<std::string> xml_attr(std::string_view text, std::string_view name) {
  const std::string needle = std::string(name) + "=\"";
  const std::size_t at = text.find(needle);
  if (at == npos) return std::nullopt;
  const std::size_t q = text.find('"', at + needle.size());
  if (q == npos) return std::nullopt;
  return std::string(text.substr(at + needle.size(), q - at - needle.size()));
}

std::optional<std::string> attr_open(std::string_view text, std::string_view name) {
  const std::string needle = std::string(name) + "=\"";
  const std::size_t at = text.find(needle);
  if (at == npos) return std::nullopt;
  std::string_view v = text.substr(at + needle.size());
  if (std::size_t q = v.find('"'); q != npos) v = v.substr(0, q);
  return std::string(v);
}

// The end is chosen per axis in this order: the to marker, the size of the anchor's ext element,
// the caller's default span. The to marker's cell serves as the exclusive end.
std::optional<Anchor> cell_anchor(std::string_view anchor, std::uint32_t span_cols, std::uint32_t span_rows) {
  auto from = marker_cell(anchor, "xdr:from");
  if (!from) return std::nullopt;
  auto to = marker_cell(anchor, "xdr:to");
  // A one-cell anchor gives its size in EMU (openpyxl's pictures and charts): the cell its far
  // corner falls in, against the default column and row, as a two-cell anchor's end marker says.
  std::uint64_t cols = span_cols, rows = span_rows;
  // The size counts only when there is no to marker. The prefix and the blank in the search text
  // keep it from matching ext elements of other namespaces, which may occur deeper in the anchor.
  if (const std::size_t ext = anchor.find("<xdr:ext "); !to && ext != npos) {
    const std::string_view e = anchor.substr(ext, anchor.find('>', ext) - ext);
    // Whole columns, rounded down: a cx of 5486400 gives 9, so a picture starting at column 2 ends
    // before column 11. A width under one column gives 0, which clamp_anchor raises to one cell. A
    // missing cx leaves the default columns while cy may still set the rows.
    if (auto cx = attr_u64(e, "cx")) cols = std::min<std::uint64_t>(*cx, 1ull << 50) / 609600;
    if (auto cy = attr_u64(e, "cy")) rows = std::min<std::uint64_t>(*cy, 1ull << 50) / 190500;
  }
  // The sum is made in 64 bits because a marker may hold any 32-bit number; near the top of that
  // range a 32-bit sum would wrap to a small column before the clamp sees it.
  const std::uint64_t tc = to ? to->first : static_cast<std::uint64_t>(from->first) + cols;
  const std::uint64_t tr = to ? to->second : static_cast<std::uint64_t>(from->second) + rows;
  return clamp_anchor(from->first, from->second, tc, tr);
}

// Splits at the last '!', so a quoted sheet name that contains one stays whole. 'Bob''s'!$A$1
// gives the name Bob's and the cells $A$1; the dollar signs are left for the caller to deal with.
std::pair<std::optional<std::string>, std::string> split_sheet_ref(std::string_view ref) {
  const std::size_t bang = ref.rfind('!');
  // No name at all is distinct from an empty name: the sparkline reader takes it to mean the sheet
  // it is reading.
  if (bang == npos) return {std::nullopt, std::string(ref)};
  std::string_view name = calc::trim_ws(ref.substr(0, bang));
  while (name.starts_with('\'')) name.remove_prefix(1);
  while (name.ends_with('\'')) name.remove_suffix(1);
  std::string out;
  for (std::size_t i = 0; i < name.size(); ++i) {
    out += name[i];
    // A quote inside a quoted name is written twice; the first is copied and the second skipped.
    if (name[i] == '\'' && i + 1 < name.size() && name[i + 1] == '\'') ++i;
  }
  return {out, std::string(ref.substr(bang + 1))};
}

// Finds the prefix bound to the namespace, then copies the text tag by tag and swaps the prefix in
// element names only. Attributes and the xmlns declaration itself stay as written. Without a
// declaration of the namespace the text comes back unchanged.
std::string with_prefix(std::string xml, std::string_view ns_uri, std::string_view want) {
  // The quotes around the address make it match as a whole value, so a longer address that merely
  // starts with it does not count.
  const std::size_t ns = xml.find(std::string("=\"") + std::string(ns_uri) + "\"");
  if (ns == npos) return xml;
  const std::size_t decl = xml.rfind("xmlns", ns);
  if (decl == npos) return xml;
  // A colon straight after xmlns means a named prefix, which runs up to the equals sign; otherwise
  // the namespace is the default one and the prefix is empty.
  const std::string prefix = ns > decl + 5 && xml[decl + 5] == ':' ? xml.substr(decl + 6, ns - decl - 6) : std::string();
  if (prefix == want) return xml;
  std::string out;
  out.reserve(xml.size() + xml.size() / 8);
  std::size_t at = 0;
  while (at < xml.size()) {
    const std::size_t lt = xml.find('<', at);
    if (lt == npos) break;
    std::size_t name = lt + 1;
    if (name < xml.size() && xml[name] == '/') ++name;
    // Copies everything up to and including the opening bracket, with its slash for a closing tag,
    // so that a prefix can be inserted exactly before the name.
    out.append(xml, at, name - at);
    at = name;
    // Processing instructions, comments and other declarations have no element name to rewrite;
    // their text goes out with the next copy.
    if (name >= xml.size() || xml[name] == '?' || xml[name] == '!') continue;
    std::size_t name_end = name;
    while (name_end < xml.size() && !std::strchr(" \t\r\n/>", xml[name_end])) ++name_end;
    const std::string_view element(xml.data() + name, name_end - name);
    const std::size_t colon = element.find(':');
    // With a default namespace only names without a prefix belong to it, so elements that carry
    // some other prefix are left alone.
    if (prefix.empty() && colon == npos) {
      out += want;
      out += ':';
    } else if (!prefix.empty() && colon != npos && element.substr(0, colon) == prefix) {
      out += want;
      // Copying resumes at the colon, which drops the old prefix and keeps the rest: for the old
      // prefix d, d:from becomes xdr:from.
      at = name + colon;
    }
  }
  // The text behind the last tag, or from the point where no further '<' was found.
  out.append(xml, at, npos);
  return out;
}

std::optional<std::string> drawing_part(Bytes package, std::string_view path) {
  auto xml = docx::zip_entry(package, path);
  if (!xml) return std::nullopt;
  return with_prefix(std::move(*xml), "http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing", "xdr");
}

std::optional<std::string> chart_part(Bytes package, std::string_view path) {
  auto xml = docx::zip_entry(package, path);
  if (!xml) return std::nullopt;
  return with_prefix(std::move(*xml), "http://schemas.openxmlformats.org/drawingml/2006/chart", "c");
}

std::optional<std::pair<std::string, std::string>> drawing_rel(Bytes package, std::uint64_t sheet) {
  auto path = sheet_path_for_idx(package, sheet);
  if (!path) return std::nullopt;
  auto rels = docx::zip_entry(package, rels_of(*path));
  if (!rels) return std::nullopt;
  // The path is part of the needle so that the type must end in exactly this word; relationships
  // of other kinds, such as comments or legacy drawings, are passed over.
  auto target = rel_target(*rels, "relationships/drawing\"");
  if (!target) return std::nullopt;
  return std::pair{std::move(*path), std::move(*target)};
}

std::vector<Anchor> drawings_for(Bytes package, std::uint64_t sheet) {
  std::vector<Anchor> out;
  auto rel = drawing_rel(package, sheet);
  if (!rel) return out;
  std::string_view t = rel->second;
  std::string dpath;
  if (t.starts_with('/')) {
    dpath = std::string(t.substr(1));
  } else {
    while (t.starts_with("../")) t.remove_prefix(3);
    dpath = "xl/" + std::string(t);
  }
  auto drawing = drawing_part(package, dpath);
  if (!drawing) return out;
  // The scans below work on views into the string that drawing owns, so it has to stay alive and
  // unchanged until they are done.
  const std::string_view d = *drawing;
  auto cell_anchors = [&](std::string_view open, std::string_view close) {
    each_anchor(d, open, close, [&](std::string_view a) {
      // Six columns by twelve rows stand in when an anchor has neither a to marker nor a size. An
      // anchor without a readable from marker is left out.
      if (auto an = cell_anchor(a, 6, 12)) out.push_back(*an);
    });
  };
  cell_anchors("<xdr:twoCellAnchor", "</xdr:twoCellAnchor>");
  cell_anchors("<xdr:oneCellAnchor", "</xdr:oneCellAnchor>");
  each_anchor(d, "<xdr:absoluteAnchor", "</xdr:absoluteAnchor>", [&](std::string_view a) {
    const std::size_t pos = a.find("<xdr:pos"), ext = a.find("<xdr:ext");
    if (pos == npos || ext == npos) return;
    // Cuts one element out of the anchor up to its self-closing end, so that x and y are read from
    // the position and cx and cy from the size, not from whatever follows.
    auto element = [&](std::size_t at) {
      const std::size_t end = a.find("/>", at);
      return a.substr(at, end == npos ? npos : end - at);
    };
    const std::string_view p = element(pos), e = element(ext);
    // Offsets from the sheet's corner turn into cells by whole division: an x of 1219200 gives
    // column 2. An offset that is missing or does not parse counts as 0.
    const std::uint64_t col = attr_u64(p, "x").value_or(0) / 609600, row = attr_u64(p, "y").value_or(0) / 190500;
    const auto cx = attr_u64(e, "cx"), cy = attr_u64(e, "cy");
    // A readable width covers at least one column; 6 columns and 10 rows are used only where the
    // attribute is missing or unreadable.
    const std::uint64_t w = cx ? std::max<std::uint64_t>(*cx / 609600, 1) : 6;
    const std::uint64_t h = cy ? std::max<std::uint64_t>(*cy / 190500, 1) : 10;
    // All four terms were divided beforehand, so the sums cannot wrap in 64 bits before the clamp.
    out.push_back(clamp_anchor(col, row, col + w, row + h));
  });
  return out;
}

}  // namespace dadedi_zod::sheet_overlays
