// Helpers of the document-level package editors; see partedit.hpp.
#include "docxedit/partedit.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include <fmt/format.h>

#include "docx/wml_names.hpp"
#include "docxedit/docxstyles.hpp"
#include "zaza/base/num.hpp"
#include "zaza/base/utf8.hpp"
#include "zaza/zip/zip.hpp"

namespace dadedi_zod::docx {

// The list ends with sectPrChange so that a new w:titlePg lands before the tracked earlier state
// even when no other successor exists. Without that name insertion_point would fall back to the
// first section end tag, which is the one inside the tracked change.
const std::string_view kTitlePgSuccessors[6] = {"textDirection", "bidi", "rtlGutter", "docGrid", "printerSettings", "sectPrChange"};

// set_settings_child hands this order on when it places a child, so a name's position matters. The
// length is also fixed in the header's declaration, so both change together.
const std::string_view kSettingsOrder[48] = {
    "writeProtection", "view", "zoom", "removePersonalInformation", "removeDateAndTime", "doNotDisplayPageBoundaries",
    "displayBackgroundShape", "printPostScriptOverText", "printFractionalCharacterWidth", "printFormsData",
    "embedTrueTypeFonts", "embedSystemFonts", "saveSubsetFonts", "saveFormsData", "mirrorMargins",
    "alignBordersAndEdges", "bordersDoNotSurroundHeader", "bordersDoNotSurroundFooter", "gutterAtTop",
    "hideSpellingErrors", "hideGrammaticalErrors", "activeWritingStyle", "proofState", "formsDesign",
    "attachedTemplate", "linkStyles", "stylePaneFormatFilter", "stylePaneSortMethod", "documentType", "mailMerge",
    "revisionView", "trackRevisions", "doNotTrackMoves", "doNotTrackFormatting", "documentProtection",
    "autoFormatOverride", "styleLockTheme", "styleLockQFSet", "defaultTabStop", "autoHyphenation",
    "consecutiveHyphenLimit", "hyphenationZone", "doNotHyphenateCaps", "showEnvelope", "summaryLength",
    "clickAndTypeStyle", "defaultTableStyle", "evenAndOddHeaders"};

namespace {

// The characters that may follow a tag name. Testing for them keeps a search for w:sectPr from
// stopping at w:sectPrChange.
bool name_end(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '/' || c == '>'; }

// The match is exact and case-sensitive, so "0", "false" and also "True" count as off.
bool is_on(std::string_view v) { return v == "1" || v == "true" || v == "on"; }

}  // namespace

// The archive is opened here only to tell an unreadable package, which returns the reader's own
// error, from an absent part, which returns `missing`. zip_entry then reads from the package bytes
// again.
Result<std::string> read_part(ByteView package, std::string_view name, std::string_view missing) {
  auto archive = zaza::zip::Archive::open(package);
  if (!archive) return archive.take_error();
  auto text = zip_entry(package, name);
  if (!text) return zaza::base::err(std::string(missing));
  return std::move(*text);
}

// The list holds byte views into the strings of `parts` rather than copies, so those strings must
// stay alive and unchanged until the package has been written.
Result<Bytes> replace_text_parts(ByteView package, const TextParts& parts) {
  std::vector<std::pair<std::string, ByteView>> list;
  for (const auto& [name, text] : parts) {
    list.emplace_back(name, ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  }
  return replace_zip_parts(package, list);
}

Result<Bytes> write_parts(const PartEdits& parts) { return replace_text_parts(parts.package(), parts.changed()); }

bool xml_text_ok(std::string_view text) {
  // Validity is checked for the whole text first, so the loop decodes only well-formed sequences
  // and can step by each one's length.
  if (!zaza::base::utf8::valid(text)) return false;
  for (std::size_t i = 0; i < text.size();) {
    const auto d = zaza::base::utf8::decode(text, i);
    i += d.len;
    if (d.cp < 0x20 && d.cp != '\t' && d.cp != '\n' && d.cp != '\r') return false;
    if (d.cp == 0xFFFE || d.cp == 0xFFFF) return false;
  }
  return true;
}

std::size_t find_start_tag(std::string_view text, std::string_view qname, std::size_t from) {
  const std::string open = "<" + std::string(qname);
  for (std::size_t at = text.find(open, from); at != npos; at = text.find(open, at + 1)) {
    const std::size_t after = at + open.size();
    // For w:p, a hit on w:pPr is passed over because 'P' does not end a name, and the search
    // resumes one character later. A name that stops at the very end of the text is accepted.
    if (after >= text.size() || name_end(text[after])) return at;
  }
  return npos;
}

// `start` must be at the element's '<'. The scan jumps from tag to tag and keeps a depth: an outer
// start, a nested start, then two end tags gives 1, 2, 1, 0, and the result is the position after
// the last of them.
std::size_t element_end(std::string_view text, std::size_t start, std::string_view qname) {
  const std::size_t gt = text.find('>', start);
  if (gt == npos) return text.size();
  if (text[gt - 1] == '/') return gt + 1;
  const std::string close = "</" + std::string(qname) + ">";
  std::size_t depth = 1;
  std::size_t pos = gt + 1;
  while (true) {
    const std::size_t c = text.find(close, pos);
    if (c == npos) return text.size();
    const std::size_t o = find_start_tag(text, qname, pos);
    // A nested start tag before the next end tag is handled first, otherwise that end tag would be
    // taken for the outer element's. A self-closing one has no end tag of its own, so it leaves
    // the depth alone.
    if (o != npos && o < c) {
      const std::size_t ogt = text.find('>', o);
      if (ogt == npos) return text.size();
      if (text[ogt - 1] != '/') ++depth;
      pos = ogt + 1;
      continue;
    }
    pos = c + close.size();
    if (--depth == 0) return pos;
  }
}

// Candidates are tried from the end of the body backwards, and the first that is a real w:sectPr
// outside every tracked change is returned. All positions are offsets into `doc`, so callers can
// cut and replace with them directly.
std::optional<BodySection> body_section(std::string_view doc) {
  std::size_t body_end = doc.rfind("</w:body>");
  if (body_end == npos) body_end = doc.size();
  const std::string_view head = doc.substr(0, body_end);
  // The earlier states of tracked section changes hold a w:sectPr of their own. Their starts and
  // ends are listed once, so that a text of many candidates is still read in one pass.
  std::vector<std::size_t> opens, closes;
  for (std::size_t at = find_start_tag(head, "w:sectPrChange"); at != npos; at = find_start_tag(head, "w:sectPrChange", at + 1)) opens.push_back(at);
  if (!opens.empty()) {
    for (std::size_t at = head.find("</w:sectPrChange>"); at != npos; at = head.find("</w:sectPrChange>", at + 1)) closes.push_back(at);
  }
  // Finds the nearest change that opens before `at`, then the first change end after that opening.
  // With an opening at 100 and an end at 180, a candidate at 120 is inside and one at 200 is not.
  // A change that never ends covers everything after it. Both lists are in ascending order, which
  // the binary searches need.
  auto in_change = [&](std::size_t at) {
    auto o = std::lower_bound(opens.begin(), opens.end(), at);
    if (o == opens.begin()) return false;
    const std::size_t open = *(o - 1);
    auto c = std::upper_bound(closes.begin(), closes.end(), open);
    return c == closes.end() || *c > at;
  };
  std::size_t limit = body_end;
  while (limit > 0) {
    const std::size_t at = head.substr(0, limit).rfind("<w:sectPr");
    if (at == npos) return std::nullopt;
    // A rejected candidate becomes the new limit, so the next search sees only text before it and
    // the loop must come to an end.
    limit = at;
    // 9 is the length of "<w:sectPr", so `after` is the character that tells the element from a
    // longer name.
    const std::size_t after = at + 9;
    if (after < doc.size() && !name_end(doc[after])) continue;  // w:sectPrChange
    if (in_change(at)) continue;
    const std::size_t gt = doc.find('>', at);
    if (gt == npos || gt >= body_end) return std::nullopt;
    BodySection s;
    s.start = at;
    s.self_closing = doc[gt - 1] == '/';
    // element_end gives the text's end for an element that never closes. Capping at body_end keeps
    // the range from swallowing the body's end tag, which a caller replacing the section would
    // then lose.
    s.end = std::min(s.self_closing ? gt + 1 : element_end(doc, at, "w:sectPr"), body_end);
    return s;
  }
  return std::nullopt;
}

// Lookups and removals compare against this bound, so that they neither read nor alter the copy of
// the properties kept in the tracked change.
std::size_t own_end(std::string_view sect) {
  const std::size_t at = find_start_tag(sect, "w:sectPrChange");
  return at == npos ? sect.size() : at;
}

std::size_t insertion_point(std::string_view sect, std::span<const std::string_view> successors) {
  std::size_t best = npos;
  for (std::string_view name : successors) {
    const std::size_t at = find_start_tag(sect, "w:" + std::string(name));
    // npos is the largest value of its type, so a name that is not found can never win. The result
    // is the smallest position, whatever the order of the names in `successors`.
    if (at < best) best = at;
  }
  if (best != npos) return best;
  const std::size_t close = sect.find("</w:sectPr>");
  return close == npos ? sect.size() : close;
}

void insert_before_successors(std::string& sect, std::span<const std::string_view> successors, std::string_view xml) {
  sect.insert(insertion_point(sect, successors), xml);
}

bool remove_element(std::string& sect, std::string_view qname) {
  const std::size_t at = find_start_tag(sect, qname);
  // When the element occurs only in the tracked earlier state, nothing is removed and the recorded
  // history stays as it was.
  if (at == npos || at >= own_end(sect)) return false;
  const std::size_t gt = sect.find('>', at);
  if (gt == npos) return false;
  std::size_t end = gt + 1;
  // The first end tag after the start tag closes the range; unlike in element_end, nested elements
  // of the same name are not counted. If there is no end tag, only the start tag goes.
  if (sect[gt - 1] != '/') {
    const std::string close = "</" + std::string(qname) + ">";
    if (const std::size_t c = sect.find(close, gt); c != npos) end = c + close.size();
  }
  sect.erase(at, end - at);
  return true;
}

// Matches only the form name="value", with double quotes and no space around '='. The result is a
// view into `text` and ends with it or with its next change; entities in the value are left
// undecoded.
std::optional<std::string_view> attr_in_tag(std::string_view text, std::size_t tag, std::string_view attr) {
  const std::size_t gt = text.find('>', tag);
  const std::string_view head = text.substr(tag, gt == npos ? npos : gt - tag);
  const std::string pattern = std::string(attr) + "=\"";
  for (std::size_t a = head.find(pattern); a != npos; a = head.find(pattern, a + 1)) {
    // White space must stand before the name, so that a search for Id does not match the tail of a
    // longer name such as r:Id.
    if (a == 0 || (head[a - 1] != ' ' && head[a - 1] != '\t' && head[a - 1] != '\r' && head[a - 1] != '\n')) continue;
    const std::size_t from = a + pattern.size();
    const std::size_t q = head.find('"', from);
    if (q == npos) return std::nullopt;
    return head.substr(from, q - from);
  }
  return std::nullopt;
}

std::optional<std::int64_t> read_attr_num(std::string_view sect, std::string_view qname, std::string_view attr) {
  const std::size_t at = find_start_tag(sect, qname);
  if (at == npos || at >= own_end(sect)) return std::nullopt;
  const auto text = attr_in_tag(sect, at, attr);
  if (!text) return std::nullopt;
  // Read as a floating-point number so that fractions are accepted: "12240.7" gives 12240 and
  // "-3.9" gives -3. Values that are not finite are refused, since they have no integer form.
  const auto v = zaza::base::parse_f64(*text);
  if (!v || !std::isfinite(*v)) return std::nullopt;
  return zaza::base::to_int_sat<std::int64_t>(std::trunc(*v));
}

void set_title_page(std::string& sect) {
  if (const std::size_t at = find_start_tag(sect, "w:titlePg"); at != npos && at < own_end(sect)) {
    const auto val = attr_in_tag(sect, at, "w:val");
    // A w:titlePg without w:val counts as on, so it is left as it is.
    if (!val || is_on(*val)) return;
    // An element that switches the first page off would win over one added beside it.
    remove_element(sect, "w:titlePg");
  }
  insert_before_successors(sect, kTitlePgSuccessors, "<w:titlePg/>");
}

// Works in two ways: without a settings part it builds one and registers it in the content types
// and the document's relationships; with one it changes only the text between the root's tags.
Result<Bytes> set_settings_child(ByteView package, std::string_view name, std::string_view xml) {
  auto archive = zaza::zip::Archive::open(package);
  if (!archive) return archive.take_error();
  PartEdits parts(package);
  auto settings = parts.get("word/settings.xml");
  if (!settings) {
    // There is nothing to remove from a part that does not exist, so the package is returned as a
    // byte-for-byte copy.
    if (xml.empty()) return Bytes(package.begin(), package.end());
    std::string fresh = fmt::format("{}<w:settings xmlns:w=\"{}\">{}</w:settings>", wml::kXmlDecl, wml::kNsMain, xml);
    auto ct = parts.get("[Content_Types].xml");
    if (!ct) return zaza::base::err("no [Content_Types].xml");
    // An entry that already names the part is kept, as a second override for the same part would
    // make the content types invalid. The relationship is guarded in the same way below.
    if (ct->find("/word/settings.xml") == npos) {
      const std::size_t at = ct->rfind("</Types>");
      if (at == npos) return zaza::base::err("bad [Content_Types].xml");
      ct->insert(at, fmt::format("<Override PartName=\"/word/settings.xml\" ContentType=\"{}\"/>", wml::kCtSettings));
    }
    std::string rels = document_rels(parts);
    if (rels.find("relationships/settings\"") == npos) {
      const std::size_t at = rels.rfind("</Relationships>");
      if (at == npos) return zaza::base::err("bad rels");
      // Counts up to the first unused id: with rIdS1 and rIdS2 taken, the new relationship becomes
      // rIdS3. Ids must be unique within the part.
      std::uint32_t n = 1;
      while (rels.find(fmt::format("Id=\"rIdS{}\"", n)) != npos) ++n;
      rels.insert(at, fmt::format("<Relationship Id=\"rIdS{}\" Type=\"{}\" Target=\"settings.xml\"/>", n, wml::kRelSettings));
    }
    // The three parts are stored only after every check has passed, so an error return never
    // leaves a half-registered settings part.
    parts.put("word/settings.xml", std::move(fresh));
    parts.put("[Content_Types].xml", std::move(*ct));
    parts.put("word/_rels/document.xml.rels", std::move(rels));
    return write_parts(parts);
  }
  const std::size_t root = find_start_tag(*settings, "w:settings");
  const std::size_t gt = root == npos ? npos : settings->find('>', root);
  const std::size_t close = settings->rfind("</w:settings>");
  // A self-closing root has no end tag and is refused here too, because there would be no range of
  // children to edit.
  if (gt == npos || close == npos || close <= gt) return zaza::base::err("bad settings.xml");
  std::string children = settings->substr(gt + 1, close - gt - 1);
  docxstyles::set_child(children, name, xml, kSettingsOrder);
  // The text up to the root's '>' and from its end tag on is kept verbatim, so the root's
  // namespace declarations survive.
  parts.put("word/settings.xml", settings->substr(0, gt + 1) + children + settings->substr(close));
  return write_parts(parts);
}

// Applies the same tests as set_settings_child does to an existing part, so a caller can learn
// beforehand whether that edit would be refused.
bool settings_root_ok(std::string_view settings) {
  const std::size_t root = find_start_tag(settings, "w:settings");
  const std::size_t gt = root == npos ? npos : settings.find('>', root);
  const std::size_t close = settings.rfind("</w:settings>");
  return gt != npos && close != npos && close > gt;
}

std::optional<RelInfo> find_rel(std::string_view rels, std::string_view id) {
  // The root element Relationships is not matched, because the 's' does not end the name.
  for (std::size_t at = find_start_tag(rels, "Relationship"); at != npos; at = find_start_tag(rels, "Relationship", at + 1)) {
    const auto rid = attr_in_tag(rels, at, "Id");
    if (!rid || *rid != id) continue;
    const auto target = attr_in_tag(rels, at, "Target");
    // The first relationship with the id decides: without a Target the search ends with nothing,
    // while a missing Type only becomes an empty string.
    if (!target) return std::nullopt;
    const auto type = attr_in_tag(rels, at, "Type");
    return RelInfo{std::string(*target), std::string(type.value_or(""))};
  }
  return std::nullopt;
}

// "/word/header1.xml", "word/header1.xml" and "header1.xml" all give "word/header1.xml". Parent
// steps are not resolved: "../a.xml" becomes "word/../a.xml", which story_part_name_ok refuses.
std::string word_part_name(std::string_view target) {
  while (target.starts_with('/')) target.remove_prefix(1);
  if (target.starts_with("word/")) target.remove_prefix(5);
  return "word/" + std::string(target);
}

// The tests are on the plain text of the name and are case-sensitive, so the name should be in the
// form word_part_name returns.
bool story_part_name_ok(std::string_view name) {
  return name.starts_with("word/") && name.ends_with(".xml") && name != "word/document.xml" && !name.starts_with("word/_rels/") &&
         name.find("..") == npos && name.find('\\') == npos;
}

}  // namespace dadedi_zod::docx
