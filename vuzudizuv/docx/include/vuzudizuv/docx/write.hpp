// Writes a Word document model as a WordprocessingML package. The writer never fails on content:
// what it cannot carry over it leaves out; only a failure of the archive writer is returned.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vuzudizuv/doc/model.hpp"
#include "vuzudizuv/doc/text.hpp"
#include "vuzudizuv/docx/package_frame.hpp"
#include "vuzudizuv/docx/xml.hpp"

namespace vuzudizuv_docx::write {

using vuzudizuv_doc::Document;

std::string_view main_content_type(Flavor f);
std::string_view flavor_name(Flavor f);

// The whole package, or DocxError::Archive.
DocxResult<std::vector<std::uint8_t>> write_as(const Document& doc, Flavor flavor);
DocxResult<std::vector<std::uint8_t>> write(const Document& doc);

// ---- The state of one write --------------------------------------------------------------------

struct TocField {
  std::string instr;
  bool lock = false;
  vuzudizuv_doc::CharProps props;
};

// ---- Embedded parts ------------------------------------------------------------------------------

// The carried parts a document declares ("P" and "R" lines of its manifest).
struct EmbeddedPart {
  std::string content_type;
  std::vector<vuzudizuv_doc::Rel> rels;
};

struct EmbeddedManifest {
  std::map<std::string, EmbeddedPart> parts;

  static EmbeddedManifest parse(std::span<const std::uint8_t> bytes);
};

// A carried part copied into the package under its new name.
struct CopiedPart {
  std::string name;
  std::string bytes;
  std::string content_type;
  PartRels rels;
};

// The carried parts of one package write: their fresh names, the copies made, and the budgets
// that bound them.
class EmbedWriter {
 public:
  static constexpr std::uint64_t kCopyBudget = 256ull << 20;
  static constexpr std::uint64_t kMarkupBudget = 128ull << 20;

  explicit EmbedWriter(const Document& doc);

  std::vector<CopiedPart> copied;
  std::set<std::string> taken;  // ASCII-lowercased
  std::map<std::string, std::uint32_t> counters;
  std::map<std::string, std::string> names;  // carried name -> copied name
  EmbeddedManifest manifest;
  std::uint64_t copy_budget = kCopyBudget;
  std::uint64_t markup_budget = kMarkupBudget;

  void reserve_media(const std::map<std::string, std::string, std::less<>>& media);
  static bool reserved(std::string_view lower);
  // A part name not used in the package yet, as close to the wanted one as it can be; nothing when
  // the numbering runs out.
  std::optional<std::string> alloc(std::string_view wanted);
  bool available(std::string_view name) const;
  std::uint64_t tree_cost(const std::vector<std::string>& roots) const;
  std::optional<std::string> copy_tree(const std::string& root, std::map<std::string, std::string>& map,
                                       std::vector<std::size_t>& positions);

 private:
  const std::map<std::string, vuzudizuv_doc::Bytes, std::less<>>& raw_parts_;
};

namespace package {
// The target that leads from one part to another ("charts/chart1.xml", "../embeddings/a.xlsx").
std::string relative(std::string_view from, std::string_view to);
}  // namespace package

// The size an embedded object is written at: width and height in points, and the float of a
// picture (frames pass none).
struct ObjectSize {
  float width = 0;
  float height = 0;
  const vuzudizuv_doc::Float* float_ = nullptr;
};

// Id rewriting and sizes inside embedded markup.
std::vector<std::string> rel_attr_values(const xml::El& el);
void set_rel_ids(xml::El& el, const std::map<std::string, std::string>& ids);
std::string patch_rel_ids(std::string_view bytes, const std::map<std::string, std::string>& ids);
void set_size_attrs(xml::El& el, float width, float height);
std::string vml_style_with(std::string_view style, const vuzudizuv_doc::Float& f, float width, float height);
std::string pt(float x);

struct HdrFtrPart {
  std::string file;
  std::uint32_t part = 0;
  bool footer = false;
};

class Writer {
 public:
  explicit Writer(const Document& doc);

  const Document& doc;
  std::vector<std::uint32_t> footnote_refs;
  std::vector<std::uint32_t> endnote_refs;
  vuzudizuv_doc::BoxBudget boxes;
  std::vector<HdrFtrPart> hdr_ftr_parts;
  std::optional<TocField> toc_field;
  std::uint8_t note_story = 2;  // 1 footnote, 0 endnote, 2 neither
  std::uint32_t note_id = 0;
  std::map<std::string, std::uint32_t, std::less<>> bookmarks;
  std::unordered_map<const vuzudizuv_doc::Paragraph*, std::string> para_ids;
  std::map<std::string, std::string, std::less<>> media;  // media key -> file name
  std::optional<std::string> own_mark;
  std::set<std::string> used_media;
  std::uint32_t equation_counter = 0;
  std::uint32_t revision_id = 0;
  std::uint32_t drawing_id = 0;
  std::uint32_t relative_height = 251658240;
  bool toc_capture = false;
  bool toc_begin_here = false;
  bool toc_end_here = false;
  EmbedWriter embed;

  std::string bookmark_id(std::string_view name);

  // Stories.
  void blocks(xml::W& w, const vuzudizuv_doc::Blocks& list, PartRels& rels, bool body, std::size_t depth);
  void para(xml::W& w, const vuzudizuv_doc::Paragraph& p, PartRels& rels, bool body, std::size_t depth);
  void para_inner(xml::W& w, const vuzudizuv_doc::Paragraph& p, PartRels& rels, bool body, std::size_t depth,
                  bool drop_cap);
  void table(xml::W& w, const vuzudizuv_doc::Table& t, PartRels& rels, std::size_t depth);
  void object(xml::W& w, const vuzudizuv_doc::InlineObject& obj, const vuzudizuv_doc::CharProps& props, PartRels& rels,
              std::size_t depth);

  // Runs, revisions and fields.
  void rpr(xml::W& w, const vuzudizuv_doc::CharProps& p);
  void rpr_change(xml::W& w, const vuzudizuv_doc::PropChange<vuzudizuv_doc::CharProps>& change);
  void field_start(xml::W& w, std::string_view instr, bool lock, const vuzudizuv_doc::CharProps& p);
  // Takes the next revision id: (id, author, date).
  std::tuple<std::string, std::string, std::string> rev_attrs(std::uint32_t revision);
  xml::AttrList change_attrs(std::uint32_t revision);
  void rev_open(xml::W& w, const vuzudizuv_doc::CharProps& p);
  void rev_close(xml::W& w, const vuzudizuv_doc::CharProps& p);
  // Whether a revision index asks for an insertion or deletion wrapper (kind 2 does not).
  bool wraps(std::uint32_t revision) const;

  // Sections.
  void sectpr(xml::W& w, const vuzudizuv_doc::SectionProps& s, PartRels& rels);

  // Drawings: the anchor up to wp:docPr (the caller closes wp:inline or wp:anchor), a picture's
  // pic:pic and a shape's wps:wsp; pic and wsp write nothing for another kind of object.
  void drawing_open(xml::W& w, const vuzudizuv_doc::Float& f, std::string_view id, std::string_view name,
                    std::string_view descr, float width, float height);
  void pic(xml::W& w, const vuzudizuv_doc::InlineObject& obj, std::string_view file, PartRels& rels, float x, float y);
  void wsp(xml::W& w, const vuzudizuv_doc::InlineObject& obj, std::optional<std::string_view> id, PartRels& rels,
           std::size_t depth, float x, float y);

  // The markup of an embedded object with its parts copied into the package and its relationship
  // ids and sizes rewritten; nothing when it cannot be carried over (the reason is logged).
  std::optional<std::string> embedded_xml(const vuzudizuv_doc::EmbeddedBundle& bundle, PartRels& rels,
                                          const ObjectSize& size);
  void resize_object(xml::El& el, const vuzudizuv_doc::Float& f, std::size_t depth, float width, float height);

 private:
  void drawing_run(xml::W& w, const vuzudizuv_doc::InlineObject& obj, const vuzudizuv_doc::CharProps& props, PartRels& rels,
                   std::size_t depth);
};

// ---- Media ------------------------------------------------------------------------------------

// The extension the bytes of a picture call for ("png", "jpeg", ... or "bin").
std::string_view sniff_extension(std::span<const std::uint8_t> bytes);
// A unique file name under word/media/ for every media key of the document (keys in order).
std::map<std::string, std::string, std::less<>> media_file_names(const Document& doc);

// The table-of-contents span of a body: (field paragraph, last "TOC" paragraph).
std::optional<std::pair<std::size_t, std::size_t>> toc_span(const vuzudizuv_doc::Blocks& list);

void sectpr_body(xml::W& w, const vuzudizuv_doc::SectionProps& s);

// The document-level and story parts (each a whole XML text).
std::string styles_xml(const vuzudizuv_doc::StyleSheet& sheet);
std::string numbering_xml(const vuzudizuv_doc::Numbering& numbering);
void write_level(xml::W& w, std::size_t index, const vuzudizuv_doc::Level& level);
std::string settings_xml(const vuzudizuv_doc::Settings& s, bool footnotes, bool endnotes);
std::string theme_xml(const vuzudizuv_doc::Settings& s);
std::string core_xml(const vuzudizuv_doc::CoreProps& c);
std::string app_xml(const Document& doc);
std::string custom_xml(const std::vector<vuzudizuv_doc::CustomProp>& props);
// The name a style's w:name carries: the lower-case form of the built-in names.
std::string style_written_name(const vuzudizuv_doc::Style& s);

// DrawingML building blocks: lengths in EMU, the transform, freeform geometry and effects.
namespace story {
// A signed position: limited to -14400..14400 pt (NaN: 0), in EMU.
std::int64_t emu(float pt);
// A length: NaN and negative values 0, at most 14400 pt, in EMU.
std::int64_t emu_len(float pt);
// rot, flipH, flipV, each only when it applies.
xml::AttrList spin_attrs(const vuzudizuv_geom::Spin& s);
void xfrm(xml::W& w, const vuzudizuv_geom::Spin& s, float x, float y, float width, float height);
void cust_geom(xml::W& w, const vuzudizuv_doc::Freeform& g, float width, float height);
void effect_list(xml::W& w, const vuzudizuv_doc::ShapeEffects& e);
}  // namespace story

// Equations as math markup, and the document's math settings.
namespace math {
namespace model = vuzudizuv_doc::math;
// One equation: the given math, or its linear text when the math holds neither a fragment that
// can be copied nor nodes. A display equation is a math paragraph of its own.
void write_equation(xml::W& w, std::string_view text, bool display, const model::Math& m);
// Numbers the rows of a display equation array that end in "#"; nothing when the math is to be
// written as it is. The counter runs over the whole package.
std::optional<model::Math> resolve_numbers(const model::Math& m, bool display, std::uint32_t& counter);
void math_pr(xml::W& w, const model::MathPr& p);
void arg_inner(xml::W& w, const model::MList& nodes, std::size_t depth);
void char_prop(xml::W& w, std::string_view name, model::MChar c);
// Whether a stored fragment can be copied as the equation: one whole m:oMath element.
bool whole_omath(std::string_view omml);
}  // namespace math

namespace props {
void rpr(xml::W& w, const vuzudizuv_doc::CharProps& p);
void rpr_inner(xml::W& w, const vuzudizuv_doc::CharProps& p);
void ppr_inner(xml::W& w, const vuzudizuv_doc::ParaProps& p, bool frame, const xml::AttrList* num_change);
void tblpr(xml::W& w, const vuzudizuv_doc::TableProps& p, const xml::AttrList* change);
void tblpr_inner(xml::W& w, const vuzudizuv_doc::TableProps& p);
void trpr_inner(xml::W& w, const vuzudizuv_doc::RowProps& p);
void tcpr_inner(xml::W& w, const vuzudizuv_doc::CellProps& p);
void borders(xml::W& w, std::string_view name, const vuzudizuv_doc::Borders& b, std::string_view inner,
             xml::AttrInit start_attrs = {});
void margins(xml::W& w, std::string_view name, const std::array<float, 4>& m);
void border_el(xml::W& w, std::string_view name, const vuzudizuv_doc::Border& b);
void open_change(xml::W& w, std::string_view name, const xml::AttrList& attrs);

// Points to an integer unit: NaN gives 0, the value is clamped, multiplied and rounded half away
// from zero.
std::int64_t conv(float pt, float lo, float hi, float mul);
inline std::int64_t twips(float pt, float lo = -14400, float hi = 14400) { return conv(pt, lo, hi, 20); }
std::string num(std::int64_t v);
std::string_view num_fmt_name(vuzudizuv_doc::NumFmt f);
std::string_view jc_name(vuzudizuv_doc::Justification j);
}  // namespace props

}  // namespace vuzudizuv_docx::write
