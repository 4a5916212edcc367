// Writing the model back to a package. Parts the model does not change are copied raw; an edited
// sheet keeps its XML outside <sheetData> (views, columns, conditional formats, drawings, tables,
// extensions), with row and column moves replayed on it, and gets new <sheetData>, <dimension>
// and <mergeCells>; the styles part gains the formats added; the calculation chain is dropped,
// since a stale one makes other spreadsheets repair the file.
#include <algorithm>
#include <cmath>
#include <map>

#include "write_util.hpp"
#include "zaza/base/num.hpp"
#include "zaza/workbook/workbook.hpp"
#include "zaza/zip/zip.hpp"

namespace zaza::workbook {

namespace {

constexpr std::string_view kMainNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr std::string_view kRelNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr std::string_view kSheetType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet";
constexpr std::string_view kStylesType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles";
constexpr std::string_view kSheetCt = "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml";
constexpr std::string_view kStylesCt = "application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml";

std::string text_of(const std::vector<std::uint8_t>& b) { return std::string(reinterpret_cast<const char*>(b.data()), b.size()); }

using wr::dir_of;
using wr::rels_path;

// Elements that the schema places after <mergeCells> in a worksheet.
constexpr std::string_view kAfterMerges[] = {
    "phoneticPr", "conditionalFormatting", "dataValidations", "hyperlinks", "printOptions", "pageMargins",
    "pageSetup", "headerFooter", "rowBreaks", "colBreaks", "customProperties", "cellWatches", "ignoredErrors",
    "smartTags", "drawing", "legacyDrawing", "legacyDrawingHF", "picture", "oleObjects", "controls",
    "webPublishItems", "tableParts", "extLst"};

// Removes every element NAME (whole) from the text.
std::string drop_elements(std::string text, std::string_view name) {
  for (;;) {
    std::size_t at = wr::find_tag(text, name);
    if (at == std::string::npos) return text;
    std::size_t end = wr::element_end(text, at, name);
    if (end == std::string::npos) return text;
    text.erase(at, end - at);
  }
}

void append_number(std::string& out, double x) {
  std::string s = base::fmt_shortest(x);
  out += s;
}

// Sets the count attribute of a container's start tag at `at`.
void set_count(std::string& text, std::size_t at, std::size_t count) {
  std::size_t gt = text.find('>', at);
  if (gt == std::string::npos) return;
  std::string tag = text.substr(at, gt + 1 - at);
  text.replace(at, tag.size(), wr::tag_set(tag, "count", std::to_string(count)));
}

// Appends elements to the container NAME (before its end tag, opening a self-closing one) and
// sets its count; when the container is missing it is created before `before` (or at the end of
// the root). False when nothing fits.
bool append_to(std::string& text, std::string_view name, const std::vector<std::string>& items, std::size_t total,
               std::string_view before) {
  if (items.empty()) return true;
  std::string joined;
  for (const std::string& x : items) joined += x;
  std::size_t at = wr::find_tag(text, name);
  if (at == std::string::npos) {
    std::size_t b = before.empty() ? std::string::npos : wr::find_tag(text, before);
    if (b == std::string::npos) b = text.rfind("</");
    if (b == std::string::npos) return false;
    text.insert(b, "<" + std::string(name) + " count=\"" + std::to_string(total) + "\">" + joined + "</" + std::string(name) + ">");
    return true;
  }
  std::size_t gt = text.find('>', at);
  if (gt == std::string::npos) return false;
  if (text[gt - 1] == '/') {
    text.replace(gt - 1, 2, ">" + joined + "</" + std::string(name) + ">");
  } else {
    std::size_t end = text.find("</" + std::string(name) + ">", gt);
    if (end == std::string::npos) return false;
    text.insert(end, joined);
  }
  set_count(text, at, total);
  return true;
}

// Where children go at the end of a root element; a self-closing root is opened first.
std::size_t end_of_root(std::string& text, std::string_view root) {
  std::size_t end = text.rfind("</" + std::string(root) + ">");
  if (end != std::string::npos) return end;
  std::size_t at = wr::find_tag(text, root);
  if (at == std::string::npos) return std::string::npos;
  std::size_t gt = text.find('>', at);
  if (gt == std::string::npos || text[gt - 1] != '/') return std::string::npos;
  text.replace(gt - 1, 2, "></" + std::string(root) + ">");
  return gt;
}

// A sheet the write adds: its part, relationship id and index among the sheets.
struct Added {
  std::string path, rid;
  std::size_t index;
};

// The workbook-level parts of one write as it changes them, and what it adds.
struct PackageEdit {
  std::string wb_dir, wb_rels, styles_path;
  // Some sheet is rewritten or added; formats were added; the package needs a styles part.
  bool any_sheet = false, new_styles = false, create_styles = false;
  // The calculation chain part, dropped (empty: none).
  std::string chain;
  std::optional<std::string> rels_text, ct_text, wb_text;
  std::vector<Added> added;
  std::uint32_t next_rid = 1, next_sheet_id = 1;
};

}  // namespace

struct Writer {
  const Workbook& wb;
  const zip::Archive& a;

  std::optional<std::string> part(std::string_view name) const {
    auto b = a.read(name);
    if (!b) return std::nullopt;
    return text_of(*b);
  }

  std::string cell_xml(const Sheet& sh, const Cell& c) const {
    std::string out = "<c r=\"" + col_letters(c.col) + std::to_string(c.row) + "\"";
    if (c.style) out += " s=\"" + std::to_string(c.style) + "\"";
    auto f = sh.formula_of(c);
    const CellValue& v = c.value;
    std::string value;
    switch (v.kind) {
      case ValueKind::Empty: break;
      case ValueKind::Number:
        if (std::isfinite(v.number)) {
          append_number(value, v.number);
        } else {
          out += " t=\"e\"";
          value = "#NUM!";
        }
        break;
      case ValueKind::Bool:
        out += " t=\"b\"";
        value = v.number != 0 ? "1" : "0";
        break;
      case ValueKind::Error:
        out += " t=\"e\"";
        value = wb.plain(sh, v);
        break;
      case ValueKind::Text:
        if (v.shared && !f) {
          out += " t=\"s\"";
          value = std::to_string(v.str);
        } else if (f) {
          out += " t=\"str\"";
          value = wb.plain(sh, v);
        } else {
          out += " t=\"inlineStr\"";
        }
        break;
    }
    if (!f && v.kind == ValueKind::Empty) return out + "/>";
    out += ">";
    if (f) {
      if (auto arr = sh.array_formulas.find(c.formula); arr != sh.array_formulas.end()) {
        // Written back over the range it was read with (cut at the sheet's edge after a move).
        const std::uint32_t last_col = static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t(c.col) + arr->second.cols - 1, kMaxCols));
        const std::uint32_t last_row = static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t(c.row) + arr->second.rows - 1, kMaxRows));
        out += "<f t=\"array\" ref=\"" + col_letters(c.col) + std::to_string(c.row);
        if (last_col != c.col || last_row != c.row) out += ":" + col_letters(last_col) + std::to_string(last_row);
        out += "\">";
      } else {
        out += "<f>";
      }
      wr::append_escaped(out, *f);
      out += "</f>";
    }
    if (v.kind == ValueKind::Text && !f && !(v.shared)) {
      out += "<is><t xml:space=\"preserve\">";
      wr::append_escaped(out, wb.plain(sh, v));
      out += "</t></is>";
    } else if (v.kind != ValueKind::Empty) {
      out += "<v>";
      wr::append_escaped(out, value);
      out += "</v>";
    }
    out += "</c>";
    return out;
  }

  Result<std::string> sheet_xml(const Sheet& sh, std::string_view name, std::optional<std::string> source) const {
    std::string src = source ? std::move(*source) : std::string();
    std::size_t sd = src.empty() ? std::string::npos : wr::find_tag(src, "sheetData");
    // A part whose cells this writer cannot find (a prefixed namespace) is not rewritten from
    // scratch: what it holds besides the cells would be lost.
    if (source && sd == std::string::npos) return base::errf(base::ErrorKind::unsupported, "sheet {} is written in a form this program cannot rewrite", name);
    if (sd == std::string::npos) {
      src = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<worksheet xmlns=\"" + std::string(kMainNs) +
            "\" xmlns:r=\"" + std::string(kRelNs) +
            "\"><dimension ref=\"A1\"/><sheetViews><sheetView workbookViewId=\"0\"/></sheetViews>"
            "<sheetFormatPr defaultRowHeight=\"15\"/><sheetData/>"
            "<pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" header=\"0.3\" footer=\"0.3\"/></worksheet>";
      sd = wr::find_tag(src, "sheetData");
    }
    std::size_t sd_end = wr::element_end(src, sd, "sheetData");
    if (sd_end == std::string::npos) return base::err("sheet part without the end of its cells");
    std::string head = src.substr(0, sd), body = src.substr(sd, sd_end - sd), tail = src.substr(sd_end);

    // The original row records by row number, without r and spans, replayed through the moves.
    std::map<std::uint32_t, std::string> row_tags;
    {
      std::size_t from = 0;
      std::uint32_t next = 1;
      for (;;) {
        std::size_t at = wr::find_tag(body, "row", from);
        if (at == std::string::npos) break;
        std::size_t gt = body.find('>', at);
        if (gt == std::string::npos) break;
        std::string tag = body.substr(at, gt + 1 - at);
        std::uint32_t r = next;
        if (auto v = wr::tag_value(tag, "r")) {
          if (auto n = base::parse_u64(*v); n && *n >= 1 && *n <= kMaxRows) r = static_cast<std::uint32_t>(*n);
        }
        next = r + 1;
        tag = wr::tag_drop(wr::tag_drop(tag, "r"), "spans");
        std::string attrs = tag.substr(4);  // after "<row"
        while (!attrs.empty() && (attrs.back() == '>' || attrs.back() == '/')) attrs.pop_back();
        bool keep = true;
        for (const Sheet::Move& m : sh.moves) {
          if (!m.rows) continue;
          auto moved = wr::move_index(m, r);
          if (!moved) {
            keep = false;
            break;
          }
          r = *moved;
        }
        if (keep && attrs.find_first_not_of(" \t\r\n") != std::string::npos) row_tags[r] = attrs;
        from = gt + 1;
        if (row_tags.size() > 2'000'000) break;
      }
    }
    for (const Sheet::Move& m : sh.moves) {
      head = wr::move_part_xml(head, name, m);
      tail = wr::move_part_xml(tail, name, m);
    }
    // Column records whose columns were all removed leave an empty <cols>, which is invalid.
    if (std::size_t c = wr::find_tag(head, "cols"); c != std::string::npos) {
      std::size_t ce = wr::element_end(head, c, "cols");
      if (ce != std::string::npos && wr::find_tag(std::string_view(head).substr(c, ce - c), "col") == std::string::npos) {
        head.erase(c, ce - c);
      }
    }
    // <dimension>
    if (std::size_t d = wr::find_tag(head, "dimension"); d != std::string::npos) {
      std::size_t gt = head.find('>', d);
      if (gt != std::string::npos) {
        std::string ref = sh.cells.empty() ? std::string("A1")
                                           : "A1:" + col_letters(std::max(sh.max_col, 1u)) + std::to_string(std::max(sh.max_row, 1u));
        std::string tag = head.substr(d, gt + 1 - d);
        head.replace(d, tag.size(), wr::tag_set(tag, "ref", ref));
      }
    }
    // <sheetData>
    std::string data = "<sheetData>";
    {
      auto tag_it = row_tags.begin();
      std::size_t i = 0;
      auto open_row = [&](std::uint32_t r, const std::string* attrs, bool empty) {
        data += "<row r=\"" + std::to_string(r) + "\"";
        if (attrs) data += *attrs;
        data += empty ? "/>" : ">";
      };
      while (i < sh.cells.size() || tag_it != row_tags.end()) {
        const std::uint32_t cell_row = i < sh.cells.size() ? sh.cells[i].row : UINT32_MAX;
        if (tag_it != row_tags.end() && tag_it->first < cell_row) {
          open_row(tag_it->first, &tag_it->second, true);
          ++tag_it;
          continue;
        }
        const std::string* attrs = nullptr;
        if (tag_it != row_tags.end() && tag_it->first == cell_row) attrs = &tag_it->second, ++tag_it;
        open_row(cell_row, attrs, false);
        while (i < sh.cells.size() && sh.cells[i].row == cell_row) data += cell_xml(sh, sh.cells[i++]);
        data += "</row>";
      }
    }
    data += "</sheetData>";
    // <mergeCells> at its place in the schema's order.
    tail = drop_elements(std::move(tail), "mergeCells");
    if (!sh.merges.empty()) {
      std::string merges = "<mergeCells count=\"" + std::to_string(sh.merges.size()) + "\">";
      for (const std::string& m : sh.merges) merges += "<mergeCell ref=\"" + wr::escaped(m) + "\"/>";
      merges += "</mergeCells>";
      std::size_t at = tail.rfind("</");
      for (std::string_view el : kAfterMerges) at = std::min(at, wr::find_tag(tail, el));
      if (at == std::string::npos) return base::err("sheet part without its end");
      tail.insert(at, merges);
    }
    return head + data + tail;
  }

  std::string styles_xml(std::string text) const {
    const std::size_t n_num = [&] {
      std::size_t c = 0, from = 0;
      while ((from = wr::find_tag(text, "numFmt", from)) != std::string::npos) ++c, ++from;
      return c;
    }();
    std::vector<std::string> nums;
    for (const auto& [id, code] : wb.new_numfmts_) {
      nums.push_back("<numFmt numFmtId=\"" + std::to_string(id) + "\" formatCode=\"" + wr::escaped(code) + "\"/>");
    }
    append_to(text, "numFmts", nums, n_num + nums.size(), "fonts");
    append_to(text, "fonts", wb.new_fonts_, wb.fonts_.size(), "fills");
    append_to(text, "fills", wb.new_fills_, wb.fills_.size(), "borders");
    append_to(text, "borders", wb.new_borders_, wb.borders_.size(), "cellStyleXfs");
    append_to(text, "cellXfs", wb.new_xfs_, wb.xfs_.size(), "cellStyles");
    return text;
  }

  PackageEdit edit_of() const {
    PackageEdit p;
    p.any_sheet = wb.added_sheets_ > 0;
    for (std::size_t i = 0; i < wb.sheets_.size(); ++i) if (wb.sheets_[i] && wb.sheets_[i]->edited) p.any_sheet = true;
    p.new_styles = !wb.new_fonts_.empty() || !wb.new_fills_.empty() || !wb.new_borders_.empty() || !wb.new_xfs_.empty() || !wb.new_numfmts_.empty();
    p.create_styles = p.new_styles && (wb.styles_part_.empty() || !a.find(wb.styles_part_));
    p.wb_dir = dir_of(wb.wb_part_);
    p.wb_rels = rels_path(wb.wb_part_);
    p.styles_path = p.create_styles ? p.wb_dir + "styles.xml" : wb.styles_part_;
    return p;
  }

  // The calculation chain, found through the workbook's relationships, whose entry leaves them.
  static void drop_chain_rel(PackageEdit& p) {
    if (!p.any_sheet || !p.rels_text) return;
    std::string& rels = *p.rels_text;
    std::size_t at = rels.find("/calcChain\"");
    if (at == std::string::npos) return;
    std::size_t open = rels.rfind("<Relationship", at);
    std::size_t gt = rels.find('>', at);
    if (open == std::string::npos || gt == std::string::npos) return;
    std::string tag = rels.substr(open, gt + 1 - open);
    if (auto t = wr::tag_value(tag, "Target")) p.chain = t->starts_with('/') ? t->substr(1) : p.wb_dir + *t;
    rels.erase(open, gt + 1 - open);
  }

  // The workbook part, its relationships and the content types, with the chain's relationship
  // dropped and the first free relationship and sheet ids.
  Status read_parts(PackageEdit& p) const {
    p.rels_text = part(p.wb_rels);
    drop_chain_rel(p);
    p.ct_text = part("[Content_Types].xml");
    p.wb_text = part(wb.wb_part_);
    if (!p.wb_text) return base::err(base::ErrorKind::not_found, "no workbook part");
    if (wb.added_sheets_ > 0 || p.create_styles) {
      if (!p.rels_text) p.rels_text = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"></Relationships>";
      if (!p.ct_text) return base::err(base::ErrorKind::not_found, "no content types");
    }
    if (p.rels_text) while (p.rels_text->find("Id=\"rId" + std::to_string(p.next_rid) + "\"") != std::string::npos) ++p.next_rid;
    const std::string& wb_text = *p.wb_text;
    std::size_t from = 0;
    while ((from = wb_text.find("sheetId=\"", from)) != std::string::npos) {
      from += 9;
      std::size_t q = wb_text.find('"', from);
      if (auto n = base::parse_u64(wb_text.substr(from, q - from)); n && *n < UINT32_MAX) p.next_sheet_id = std::max<std::uint32_t>(p.next_sheet_id, static_cast<std::uint32_t>(*n) + 1);
    }
    return {};
  }

  // A relationship id the workbook's relationships do not use yet.
  static std::string take_rid(PackageEdit& p) {
    std::string rid = "rId" + std::to_string(p.next_rid++);
    while (p.rels_text->find("Id=\"" + rid + "\"") != std::string::npos) rid = "rId" + std::to_string(p.next_rid++);
    return rid;
  }

  // The relationship `rid` of the workbook to the part at `path`.
  static Status add_relationship(PackageEdit& p, const std::string& rid, std::string_view type, const std::string& path) {
    std::size_t end = end_of_root(*p.rels_text, "Relationships");
    if (end == std::string::npos) return base::err("bad workbook relationships");
    p.rels_text->insert(end, "<Relationship Id=\"" + rid + "\" Type=\"" + std::string(type) + "\" Target=\"" + path.substr(p.wb_dir.size()) + "\"/>");
    return {};
  }

  // The content type of the part at `path`.
  static Status add_content_type(PackageEdit& p, const std::string& path, std::string_view content_type) {
    std::size_t types_end = end_of_root(*p.ct_text, "Types");
    if (types_end == std::string::npos) return base::err("bad content types");
    p.ct_text->insert(types_end, "<Override PartName=\"/" + path + "\" ContentType=\"" + std::string(content_type) + "\"/>");
    return {};
  }

  // The first worksheets/sheetN.xml that neither the package nor an added sheet has.
  std::string free_sheet_path(const PackageEdit& p) const {
    for (std::uint32_t n = 1;; ++n) {
      std::string path = p.wb_dir + "worksheets/sheet" + std::to_string(n) + ".xml";
      bool taken = a.find(path) != nullptr;
      for (const Added& o : p.added) taken = taken || o.path == path;
      if (!taken) return path;
    }
  }

  // Each added sheet: a part, its relationship, its entry in <sheets> and its content type.
  Status add_sheets(PackageEdit& p) const {
    for (std::size_t k = 0; k < wb.added_sheets_; ++k) {
      Added ad;
      ad.index = wb.infos_.size() - wb.added_sheets_ + k;
      ad.path = free_sheet_path(p);
      ad.rid = take_rid(p);
      if (auto st = add_relationship(p, ad.rid, kSheetType, ad.path); !st) return st;
      std::size_t sheets_end = p.wb_text->find("</sheets>");
      if (sheets_end == std::string::npos) return base::err("workbook part without sheets");
      p.wb_text->insert(sheets_end, "<sheet xmlns:r=\"" + std::string(kRelNs) + "\" name=\"" + wr::escaped(wb.infos_[ad.index].name) +
                                        "\" sheetId=\"" + std::to_string(p.next_sheet_id++) + "\" r:id=\"" + ad.rid + "\"/>");
      if (auto st = add_content_type(p, ad.path, kSheetCt); !st) return st;
      p.added.push_back(std::move(ad));
    }
    return {};
  }

  // A styles part made for the formats added, where the package has none.
  static Status add_styles(PackageEdit& p) {
    if (!p.create_styles) return {};
    const std::string rid = take_rid(p);
    if (auto st = add_relationship(p, rid, kStylesType, p.styles_path); !st) return st;
    return add_content_type(p, p.styles_path, kStylesCt);
  }

  // The calculation chain's content type leaves with it.
  static void drop_chain_type(PackageEdit& p) {
    if (p.chain.empty() || !p.ct_text) return;
    std::string& ct = *p.ct_text;
    std::size_t at = ct.find("PartName=\"/" + p.chain + "\"");
    if (at == std::string::npos) return;
    std::size_t open = ct.rfind("<Override", at), gt = ct.find('>', at);
    if (open != std::string::npos && gt != std::string::npos) ct.erase(open, gt + 1 - open);
  }

  // The defined names' references as they stand after row and column moves.
  void write_moved_names(std::string& wb_text) const {
    std::string out;
    std::size_t from = 0, k = 0;
    for (;;) {
      std::size_t at = wr::find_tag(wb_text, "definedName", from);
      if (at == std::string::npos || k >= wb.names_.size()) break;
      std::size_t gt = wb_text.find('>', at);
      std::size_t end = wb_text.find("</definedName>", gt == std::string::npos ? at : gt);
      if (gt == std::string::npos || end == std::string::npos || wb_text[gt - 1] == '/') break;
      out.append(wb_text, from, gt + 1 - from);
      wr::append_escaped(out, wb.names_[k++].ref);
      from = end;
    }
    out.append(wb_text, from);
    wb_text = std::move(out);
  }

  // One entry of the package as written: rewritten, replaced by the edited text, or copied raw.
  Status write_entry(zip::Writer& out, const zip::Entry& e, const PackageEdit& p,
                     const std::map<std::string, std::size_t>& sheet_parts) const {
    const std::string& n = e.name;
    const zip::DosTime t{};
    const bool workbook_parts_changed = wb.added_sheets_ > 0 || p.create_styles || !p.chain.empty();
    if (auto it = sheet_parts.find(n); it != sheet_parts.end()) {
      auto xml = sheet_xml(*wb.sheets_[it->second], wb.infos_[it->second].name, part(n));
      if (!xml) return xml.take_error();
      return out.add(n, *xml, zip::Method::Deflated, t);
    }
    if (n == wb.wb_part_ && (wb.added_sheets_ > 0 || wb.names_moved_)) return out.add(n, *p.wb_text, zip::Method::Deflated, t);
    if (n == p.wb_rels && p.rels_text && workbook_parts_changed) return out.add(n, *p.rels_text, zip::Method::Deflated, t);
    if (n == "[Content_Types].xml" && p.ct_text && workbook_parts_changed) return out.add(n, *p.ct_text, zip::Method::Deflated, t);
    if (n == wb.styles_part_ && p.new_styles) {
      auto text = part(n);
      if (!text) return base::err("styles part unreadable");
      return out.add(n, styles_xml(std::move(*text)), zip::Method::Deflated, t);
    }
    return out.copy_raw(a, e);
  }

  // The parts the package did not have: the workbook's relationships, added sheets, styles.
  Status add_new_parts(zip::Writer& out, const PackageEdit& p) const {
    const zip::DosTime t{};
    if (!a.find(p.wb_rels) && p.rels_text && (wb.added_sheets_ > 0 || p.create_styles)) {
      if (auto st = out.add(p.wb_rels, *p.rels_text, zip::Method::Deflated, t); !st) return st;
    }
    for (const Added& ad : p.added) {
      auto xml = sheet_xml(*wb.sheets_[ad.index], wb.infos_[ad.index].name, std::nullopt);
      if (!xml) return xml.take_error();
      if (auto st = out.add(ad.path, *xml, zip::Method::Deflated, t); !st) return st;
    }
    if (p.create_styles) {
      std::string base = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<styleSheet xmlns=\"" + std::string(kMainNs) +
                         "\"><fonts count=\"0\"></fonts><fills count=\"0\"></fills><borders count=\"0\"></borders>"
                         "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>"
                         "<cellXfs count=\"0\"></cellXfs><cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles></styleSheet>";
      if (auto st = out.add(p.styles_path, styles_xml(std::move(base)), zip::Method::Deflated, t); !st) return st;
    }
    return {};
  }
};

Result<std::vector<std::uint8_t>> Workbook::write() const {
  auto a = zip::Archive::open(std::span<const std::uint8_t>(bytes_->data(), bytes_->size()));
  if (!a) return base::with_context("not a package: ", a.take_error());
  Writer w{*this, *a};
  PackageEdit p = w.edit_of();
  if (auto st = w.read_parts(p); !st) return st.take_error();
  if (auto st = w.add_sheets(p); !st) return st.take_error();
  if (auto st = Writer::add_styles(p); !st) return st.take_error();
  Writer::drop_chain_type(p);
  if (names_moved_) w.write_moved_names(*p.wb_text);

  // Which loaded sheets are rewritten, by part path.
  std::map<std::string, std::size_t> sheet_parts;
  for (std::size_t i = 0; i + added_sheets_ < infos_.size(); ++i) {
    if (sheets_[i] && sheets_[i]->edited && !infos_[i].part.empty()) sheet_parts[infos_[i].part] = i;
  }
  zip::Writer out;
  for (const zip::Entry& e : a->entries()) {
    if (!p.chain.empty() && e.name == p.chain) continue;
    if (auto st = w.write_entry(out, e, p, sheet_parts); !st) return st.take_error();
  }
  if (auto st = w.add_new_parts(out, p); !st) return st.take_error();
  return out.finish();
}

}  // namespace zaza::workbook
