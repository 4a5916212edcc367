/*
 * Looks for structural faults in a written package and returns them as readable lines, where an
 * empty list means that none were found. The archive is unpacked once into a map from part name to
 * text, and separate passes then check the XML, the content types, the relationships, and the ids
 * of notes and comments. Every pass adds to the same list and goes on after a fault, so one call
 * reports them together; only an unreadable archive ends it early. Tags are read with regular
 * expressions, which expect attribute values in double quotes.
 */
#include "util.hpp"

#include <regex>
#include <set>

#include "zaza/base/ascii.hpp"

namespace docx_test {

namespace {

// Gives at most one value per tag, in text order and with XML escapes left as they are. The word
// boundary after the element name keeps "w:footnote" from matching "w:footnoteReference", and [^>]
// keeps the match inside one tag.
std::vector<std::string> attr_values(const std::string& text, const std::string& element, const std::string& attr) {
  std::vector<std::string> out;
  const std::regex re("<" + element + "\\b[^>]*?\\b" + attr + "=\"([^\"]*)\"");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it)
    out.push_back((*it)[1]);
  return out;
}

std::string folder_of(const std::string& rels_name) {
  // "word/_rels/document.xml.rels" -> "word/"; "_rels/.rels" -> ""
  const auto pos = rels_name.find("_rels/");
  // A name without "_rels/" comes back whole, because substr then gets npos as its length.
  return rels_name.substr(0, pos);
}

}  // namespace

std::vector<std::string> package_problems(const Pkg& package) {
  std::vector<std::string> out;
  const auto all = parts(package);
  if (all.empty()) return {"not an archive"};
  for (const auto& [name, text] : all)
    if (name.ends_with(".xml") || name.ends_with(".rels"))
      if (auto e = wellformed(text); !e.empty()) out.push_back(name + ": " + e);
  // Content types: every part has a default by extension or an override.
  const std::string& ct = all.count("[Content_Types].xml") ? all.at("[Content_Types].xml") : std::string();
  // Without a content types part, ct is empty, both sets stay empty, and each part is reported
  // below.
  std::set<std::string> overrides, defaults;
  for (auto& v : attr_values(ct, "Override", "PartName")) overrides.insert(v);
  // Extensions match without regard to ASCII case.
  for (auto& v : attr_values(ct, "Default", "Extension")) defaults.insert(zaza::base::ascii_lower(v));
  for (const auto& [name, text] : all) {
    if (name == "[Content_Types].xml") continue;
    const auto dot = name.rfind('.');
    // Override names start with a slash and archive names do not, hence the one added here and the
    // one cut off below. The test for a missing dot must come first, because npos + 1 wraps to 0
    // and would take the whole name as the extension.
    if (!overrides.count("/" + name) && (dot == std::string::npos || !defaults.count(zaza::base::ascii_lower(name.substr(dot + 1)))))
      out.push_back(name + ": no content type");
  }
  for (const auto& o : overrides)
    if (!all.count(o.substr(1))) out.push_back(o + ": override of a missing part");
  // Relationships: unique ids, internal targets present.
  for (const auto& [name, text] : all) {
    if (!name.ends_with(".rels")) continue;
    // A new set for each .rels part: ids have to be unique only within one, so rId1 may occur in
    // several.
    std::set<std::string> ids;
    for (auto& id : attr_values(text, "Relationship", "Id"))
      if (!ids.insert(id).second) out.push_back(name + ": repeated id " + id);
    const std::regex rel("<Relationship ([^>]*)/>");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), rel); it != std::sregex_iterator(); ++it) {
      const std::string a = (*it)[1];
      // An external target is an address outside the package, so no part can be expected for it.
      if (a.find("TargetMode=\"External\"") != std::string::npos) continue;
      std::smatch m;
      if (!std::regex_search(a, m, std::regex("Target=\"([^\"]*)\""))) continue;
      // Targets are relative to the folder of the part that owns the relationships:
      // "footnotes.xml" in "word/_rels/document.xml.rels" has to be found as "word/footnotes.xml".
      const std::string target = zaza::zip::resolve_target(folder_of(name), m[1].str());
      if (!all.count(target)) out.push_back(name + ": missing target " + target);
    }
  }
  // Note and comment references point at notes and comments that exist.
  const auto find = [&](const char* n) { return all.count(n) ? all.at(n) : std::string(); };
  // Headers, footers and notes are joined with the main document, so a reference is checked
  // wherever it stands.
  std::string stories;
  for (const auto& [name, text] : all)
    if (name.starts_with("word/") && name.ends_with(".xml")) stories += text;
  const struct {
    const char* ref;
    const char* part;
    const char* el;
  } kinds[] = {{"w:footnoteReference", "word/footnotes.xml", "w:footnote"},
               {"w:endnoteReference", "word/endnotes.xml", "w:endnote"},
               {"w:commentReference", "word/comments.xml", "w:comment"}};
  for (const auto& k : kinds) {
    // If the part is missing its text is empty, so each reference to it is reported. Only this
    // direction is checked: a note that nothing refers to is no problem here.
    const auto held = attr_values(find(k.part), k.el, "w:id");
    const std::set<std::string> have(held.begin(), held.end());
    for (auto& id : attr_values(stories, k.ref, "w:id"))
      if (!have.count(id)) out.push_back(std::string(k.ref) + " " + id + " has no " + k.el);
  }
  return out;
}

}  // namespace docx_test
