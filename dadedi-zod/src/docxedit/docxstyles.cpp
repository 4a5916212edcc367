// The element toolkit; see docxstyles.hpp. Every search stays inside the text: a '<' without a
// later '>' ends the listing, so malformed text gives a shorter list, never a read past the end.
#include "docxedit/docxstyles.hpp"

#include <algorithm>

namespace dadedi_zod::docxstyles {

// Edits XML fragments as plain text by way of one scan, children(), which lists the top-level
// elements with their offsets. The editing functions pick a child from that list by local name and
// then erase, insert or replace at its offsets. Those offsets are good only for the text that was
// scanned, so a function returns after its edit or lists the children again. The arrays give the
// schema order: a name's index is its rank, and set_child compares ranks to find the place for a
// new child.
const std::string_view STYLE_ORDER[22] = {
    "name", "aliases", "basedOn", "next", "link", "autoRedefine", "hidden", "uiPriority", "semiHidden",
    "unhideWhenUsed", "qFormat", "locked", "personal", "personalCompose", "personalReply", "rsid", "pPr",
    "rPr", "tblPr", "trPr", "tcPr", "tblStylePr"};
const std::string_view TBL_BORDERS_ORDER[6] = {"top", "left", "bottom", "right", "insideH", "insideV"};
const std::string_view TBL_PR_ORDER[18] = {
    "tblStyle", "tblpPr", "tblOverlap", "bidiVisual", "tblStyleRowBandSize", "tblStyleColBandSize",
    "tblW", "jc", "tblCellSpacing", "tblInd", "tblBorders", "shd", "tblLayout", "tblCellMar", "tblLook",
    "tblCaption", "tblDescription", "tblPrChange"};
// The index is the rank, so moving a name here moves where set_child puts that element: spacing at
// 21 goes ahead of ind at 22 and jc at 26. The array size is repeated in the header, and a new
// name changes both.
const std::string_view P_PR_ORDER[36] = {
    "pStyle", "keepNext", "keepLines", "pageBreakBefore", "framePr", "widowControl", "numPr",
    "suppressLineNumbers", "pBdr", "shd", "tabs", "suppressAutoHyphens", "kinsoku", "wordWrap",
    "overflowPunct", "topLinePunct", "autoSpaceDE", "autoSpaceDN", "bidi", "adjustRightInd", "snapToGrid",
    "spacing", "ind", "contextualSpacing", "mirrorIndents", "suppressOverlap", "jc", "textDirection",
    "textAlignment", "textboxTightWrap", "outlineLvl", "divId", "cnfStyle", "rPr", "sectPr", "pPrChange"};
const std::string_view R_PR_ORDER[39] = {
    "rStyle", "rFonts", "b", "bCs", "i", "iCs", "caps", "smallCaps", "strike", "dstrike", "outline",
    "shadow", "emboss", "imprint", "noProof", "snapToGrid", "vanish", "webHidden", "color", "spacing",
    "w", "kern", "position", "sz", "szCs", "highlight", "u", "effect", "bdr", "shd", "fitText",
    "vertAlign", "rtl", "cs", "em", "lang", "eastAsianLayout", "specVanish", "oMath"};
const std::string_view TC_PR_ORDER[13] = {"cnfStyle", "tcW", "gridSpan", "hMerge", "vMerge", "tcBorders", "shd",
                                          "noWrap", "tcMar", "textDirection", "tcFitText", "vAlign", "hideMark"};
const std::string_view TR_PR_ORDER[15] = {"cnfStyle", "divId", "gridBefore", "gridAfter", "wBefore",
                                          "wAfter", "cantSplit", "trHeight", "tblHeader", "tblCellSpacing",
                                          "jc", "hidden", "ins", "del", "trPrChange"};

namespace {

constexpr std::size_t npos = std::string_view::npos;

bool name_end(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '/' || c == '>'; }

std::string_view local_of(std::string_view qname) {
  const std::size_t colon = qname.rfind(':');
  return colon == npos ? qname : qname.substr(colon + 1);
}

// The end of the element whose start tag ends at `after` (just past its '>'), by counting start
// and end tags of the same qualified name; the fragment's end when the end tag never comes.
std::size_t element_end(std::string_view f, std::size_t after, std::string_view qname) {
  // The text "<w:p" also matches the start of "<w:pPr", so the character after each hit is checked
  // before it counts as the same element.
  const std::string open = "<" + std::string(qname);
  const std::string close = "</" + std::string(qname) + ">";
  std::size_t pos = after;
  std::size_t depth = 1;
  while (true) {
    const std::size_t c = f.find(close, pos);
    if (c == npos) return f.size();
    const std::size_t o = f.find(open, pos);
    if (o != npos && o < c) {
      const std::size_t next = o + open.size();
      const char ch = next < f.size() ? f[next] : '>';
      const std::size_t gt = f.find('>', o);
      if (gt == npos) return f.size();
      // A self-closing tag opens no level. In "<w:p><w:p/><w:p></w:p></w:p>" the depth goes 1, 1,
      // 2, 1, 0, and the last end tag closes the outer element.
      if ((ch == '>' || ch == '/' || ch == ' ') && !(gt > 0 && f[gt - 1] == '/')) ++depth;
      pos = gt + 1;
      continue;
    }
    pos = c + close.size();
    if (--depth == 0) return pos;
  }
}

std::size_t rank(Order order, std::string_view name) {
  auto it = std::find(order.begin(), order.end(), name);
  // An unlisted name gets order.size(), one past the last listed rank, which callers use to tell
  // the two apart.
  return static_cast<std::size_t>(it - order.begin());
}

}  // namespace

std::vector<Child> children(std::string_view f) {
  std::vector<Child> out;
  std::size_t pos = 0;
  while (true) {
    const std::size_t lt = f.find('<', pos);
    if (lt == npos) return out;
    if (lt + 1 < f.size() && (f[lt + 1] == '?' || f[lt + 1] == '/' || f[lt + 1] == '!')) {
      pos = lt + 1;
      continue;
    }
    std::size_t n = lt + 1;
    while (n < f.size() && !name_end(f[n])) ++n;
    const std::string_view qname = f.substr(lt + 1, n - lt - 1);
    const std::size_t gt = f.find('>', lt);
    if (gt == npos) return out;  // a start tag cut short ends the listing
    std::size_t end;
    if (gt > lt && f[gt - 1] == '/') end = gt + 1;
    else end = element_end(f, gt + 1, qname);
    out.push_back(Child{lt, end, std::string(local_of(qname))});
    // Going on from the element's end jumps over its content, which is how nested elements stay
    // out of the list.
    pos = std::max(end, lt + 1);
  }
}

std::string child_body(std::string_view f, std::string_view name) {
  for (const Child& c : children(f)) {
    if (c.name != name) continue;
    const std::string_view el = f.substr(c.start, c.end - c.start);
    const std::size_t gt = el.find('>');
    // The "/>" must belong to the start tag itself. An unclosed "<w:a><w:b/>" also ends that way,
    // but its first '>' is at 4, well before the end, so its content is read as "<w:b/>".
    if (el.size() >= 2 && el.ends_with("/>") && (gt == npos || gt >= el.size() - 2)) return {};
    const std::size_t from = gt == npos ? el.size() : gt + 1;
    // The last end tag is the element's own, since those of nested elements come before it.
    std::size_t to = el.rfind("</");
    if (to == npos) to = el.size();
    if (to < from) to = from;
    return std::string(el.substr(from, to - from));
  }
  return {};
}

Split split_element(std::string_view el) {
  const std::size_t gt = el.find('>');
  const std::size_t n = gt == npos ? el.size() : gt + 1;
  if (n >= 2 && el.substr(n - 2, 2) == "/>") {
    // Only the name is carried over, up to a space or '/', so "<w:pBdr/>" becomes "<w:pBdr>" and
    // "</w:pBdr>" with room for content between them.
    std::size_t stop = 1;
    while (stop < el.size() && el[stop] != ' ' && el[stop] != '/') ++stop;
    const std::string name(el.substr(std::min<std::size_t>(1, el.size()), stop - std::min<std::size_t>(1, el.size())));
    return Split{"<" + name + ">", {}, "</" + name + ">"};
  }
  std::size_t e = el.rfind("</");
  if (e == npos) e = el.size();
  // Keeps the end from falling before the start tag's end. For an element that is not self-closing
  // the three pieces joined give back the input.
  if (e < n) e = n;
  return Split{std::string(el.substr(0, n)), std::string(el.substr(n, e - n)), std::string(el.substr(e))};
}

void set_child(std::string& container, std::string_view name, std::string_view xml, Order order) {
  for (const Child& c : children(container)) {
    if (c.name == name) {
      container.erase(c.start, c.end - c.start);
      break;
    }
  }
  if (xml.empty()) return;
  const std::size_t r = rank(order, name);
  const bool listed = r < order.size();
  // Listed afresh, because the erase above shifted the offsets.
  for (const Child& c : children(container)) {
    const std::size_t cr = rank(order, c.name);
    const bool c_listed = cr < order.size();
    // Adding spacing (21) to "<w:ind/><w:jc/>" stops at ind (22) and goes in front of it. A listed
    // name also goes before an unlisted child, while an unlisted name finds no stop and is
    // appended.
    if ((c_listed && cr > r) || (!c_listed && listed)) {
      container.insert(c.start, xml);
      return;
    }
  }
  container.append(xml);
}

void with_child(std::string& container, std::string_view name, Order order,
                const std::function<void(std::string&)>& edit) {
  // Points into the list below, so the list must stay alive and the container untouched until the
  // final erase or replace.
  const Child* found = nullptr;
  const std::vector<Child> list = children(container);
  for (const Child& c : list) {
    if (c.name == name) {
      found = &c;
      break;
    }
  }
  std::string content = found ? child_body(container, name) : std::string();
  const std::string before = content;
  edit(content);
  // Returning here keeps an unchanged element in its old form; a self-closing one would otherwise
  // be rewritten with an end tag.
  if (content == before) return;
  if (!found) {
    set_child(container, name, "<w:" + std::string(name) + ">" + content + "</w:" + std::string(name) + ">", order);
    return;
  }
  if (content.empty()) {
    // Emptied content takes the whole element away, its attributes included.
    container.erase(found->start, found->end - found->start);
    return;
  }
  const Split s = split_element(std::string_view(container).substr(found->start, found->end - found->start));
  container.replace(found->start, found->end - found->start, s.start + content + s.end);
}

void remove_child(std::string& container, std::string_view name) {
  for (const Child& c : children(container)) {
    if (c.name == name) {
      container.erase(c.start, c.end - c.start);
      // Leaves at once, as the remaining offsets no longer fit the shortened text.
      return;
    }
  }
}

void insert_before_any(std::string& container, std::initializer_list<std::string_view> names, std::string_view xml) {
  for (const Child& c : children(container)) {
    // The order of names does not matter: the earliest child in the container that matches one of
    // them decides the place.
    if (std::find(names.begin(), names.end(), c.name) != names.end()) {
      container.insert(c.start, xml);
      return;
    }
  }
  container.append(xml);
}

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  // An empty search text would match at the same place forever, so the loop is skipped and the
  // text comes back unchanged.
  while (!from.empty()) {
    const std::size_t at = text.find(from, pos);
    if (at == npos) break;
    out.append(text.substr(pos, at - pos));
    out.append(to);
    // The search goes on behind the match in the source text, so inserted text is not searched
    // again: "aaa" with "aa" replaced by "b" gives "ba".
    pos = at + from.size();
  }
  out.append(text.substr(pos));
  return out;
}

}  // namespace dadedi_zod::docxstyles
