// The in-memory Word document of the legacy path: the Word 97-2003 reader builds it, the DOCX
// writer turns it into a package. Stories hold shared, immutable blocks changed by copy-on-write;
// picture bytes and raw parts are shared buffers; everything else is a plain value. Lengths are
// points as 32-bit floats, text is UTF-8. Names that are C++ keywords take a trailing underscore
// (`float_`, `delete_`); a new document, paragraph or settings record is the default-constructed one.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "vuzudizuv/doc/boxed.hpp"
#include "vuzudizuv/doc/geom.hpp"
#include "vuzudizuv/doc/math.hpp"
#include "vuzudizuv/doc/props.hpp"
#include "vuzudizuv/doc/styles.hpp"

namespace vuzudizuv_doc {

// The paragraph revision counter: every new or edited paragraph takes its current value and
// increments it, so stamps are unique within a process run. The first stamp is 1.
extern std::atomic<std::uint64_t> REV;
std::uint64_t take_rev();

// Picture bytes and carried package parts, shared and never changed after they are built.
using Bytes = std::shared_ptr<const std::vector<std::uint8_t>>;

struct Block;
// A shared, immutable block; change it through make_mut.
using BlockRef = std::shared_ptr<const Block>;
using Blocks = std::vector<BlockRef>;

// The block behind the handle, for changing: when another handle shares it, it is copied first
// (a deep copy of the paragraph or table) and the handle moved to the copy.
Block& make_mut(BlockRef& ref);

// Which story an operation addresses: the body or a part by its id.
struct Story {
  enum class Kind : std::uint8_t { Body, Part };
  Kind kind = Kind::Body;
  std::uint32_t id = 0;  // the part id of a Part story

  static Story body() { return Story{}; }
  static Story part(std::uint32_t id) { return Story{Kind::Part, id}; }
  bool operator==(const Story&) const = default;
};

// The address of a block inside a story: a block index, then for each table on the way a
// (row, cell, block) triple. A block list is addressed by the path of one of its blocks without
// the last step.
struct Path {
  std::vector<std::uint32_t> steps;

  // The steps in decimal joined by "/" ("3/0/1/2").
  std::string text() const;
  bool operator==(const Path&) const = default;
  // Step by step; a path that is a prefix of another comes first.
  friend bool operator<(const Path& a, const Path& b) {
    return std::lexicographical_compare(a.steps.begin(), a.steps.end(), b.steps.begin(), b.steps.end());
  }
};

struct EditError {
  enum class Kind : std::uint8_t {
    BadOffset,    // a byte position outside the text or inside a character: `offset`
    BadPath,      // a path that leads nowhere: `path` holds its text form
    NoSuchStory,  // `story` names a part the document lacks
  };
  Kind kind = Kind::BadOffset;
  std::size_t offset = 0;
  std::string path;
  Story story;

  static EditError bad_offset(std::size_t offset);
  static EditError bad_path(std::string path_text);
  static EditError no_such_story(Story story);
  // A short lower-case message for logs and tests.
  std::string message() const;
  bool operator==(const EditError&) const = default;
};

// A value or an EditError.
template <class T>
class [[nodiscard]] EditResult {
 public:
  EditResult(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  EditResult(EditError e) : v_(std::in_place_index<1>, std::move(e)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  const EditError& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, EditError> v_;
};

template <>
class [[nodiscard]] EditResult<void> {
 public:
  EditResult() = default;
  EditResult(EditError e) : e_(std::move(e)) {}

  bool ok() const { return !e_; }
  explicit operator bool() const { return ok(); }
  const EditError& error() const { return *e_; }

 private:
  std::optional<EditError> e_;
};

// ---- Inline objects ------------------------------------------------------------------------

struct Rel {
  std::string id;
  std::string type;
  std::string target;
  bool external = false;
};

// The markup of an embedded object and its relationships.
struct EmbeddedBundle {
  std::string xml;
  std::vector<Rel> parts;
};

// Carried with a chart or diagram frame; never interpreted here.
struct GraphicItem {
  std::uint8_t tag = 0;
  std::string text;
  std::optional<std::string> extra;
};

struct Graphic {
  std::vector<GraphicItem> items;
  std::shared_ptr<const EmbeddedBundle> embedded;  // the chart or diagram package content
  bool diagram = false;                             // else a chart
};

enum class InkTool : std::uint8_t { Pen, Pencil, Highlighter };

struct FreeformPath {
  std::vector<std::pair<float, float>> points;
  bool closed = false;
};

struct Freeform {
  std::vector<FreeformPath> paths;
  float width = 0;  // path coordinate space; 0 or less: the shape's own box
  float height = 0;
  float opacity = 1;  // line opacity
  std::optional<InkTool> tool;
};

struct Picture {
  std::string media;  // key into the document's media
  std::string descr;
  Float float_;
  std::array<float, 4> crop{};  // fractions cut from left, top, right, bottom
  std::shared_ptr<const EmbeddedBundle> embedded;
  float width = 0;
  float height = 0;
};

// A chart or diagram frame.
struct GraphicFrame {
  std::string descr;
  Float float_;
  std::shared_ptr<const Graphic> graphic;
  float width = 0;
  float height = 0;
};

struct Shape {
  std::optional<std::uint32_t> text_box;  // id of a TextBox part
  Float float_;
  std::shared_ptr<const Freeform> geometry;
  ShapeEffects effects;
  std::optional<Rgb> fill;
  std::optional<Rgb> line;
  float width = 0;
  float height = 0;
  float line_width = 0;
  // 0 rect, 1 roundRect, 2 ellipse, 3 triangle, 4 diamond, 5 line, 6 rightArrow, 7 star5, 8 heart,
  // 9 text box, 10 freeform (ink)
  std::uint8_t kind = 0;
};

struct GroupChild;

struct Group {
  std::vector<GroupChild> children;
  Float float_;
  float width = 0;
  float height = 0;
  float child_width = 0;  // size of the child coordinate space
  float child_height = 0;
};

struct FieldWithResult {
  std::string instr;
  std::string result;
  bool lock = false;
};

// Opens a field whose result follows as ordinary runs.
struct FieldBegin {
  std::string instr;
  bool lock = false;
};

// Closes the innermost open FieldBegin.
struct FieldEnd {};

struct NoteRef {
  std::string mark;  // custom reference mark; empty: automatic numbering
  std::uint32_t id = 0;  // footnote or endnote part
  bool endnote = false;
};

struct BookmarkStart {
  std::string name;
};
struct BookmarkEnd {
  std::string name;
};
struct CommentStart {
  std::uint32_t id = 0;  // key of the document's comments
};
struct CommentEnd {
  std::uint32_t id = 0;
};

struct Equation {
  std::string text;  // the linear-format source
  math::Math math;
  bool display = false;
};

// Content carried as markup of another format; "docx" marks WordprocessingML run content.
struct Foreign {
  std::string format;
  std::string xml;
  std::string text;  // plain-text fallback
};

// An object anchored in a paragraph by one U+FFFC. The alternatives are in their fixed order.
struct InlineObject
    : std::variant<Picture, GraphicFrame, Shape, Group, FieldWithResult, FieldBegin, FieldEnd, NoteRef, BookmarkStart,
                   BookmarkEnd, CommentStart, CommentEnd, Equation, Foreign> {
  using variant::variant;

  // The number the writer dispatches on: 2 for Picture up to 15 for Foreign; a Shape gives 1 when
  // it has a text box and 0 otherwise.
  std::uint8_t tag() const;
  // What the object contributes to the plain text: a field's result, an equation's or foreign
  // content's text; nothing for the others.
  std::string_view text() const;
};

struct GroupChild {
  InlineObject object;  // the writer draws pictures and shapes and skips the rest
  float x = 0;  // offset in the group's child coordinate space
  float y = 0;
};

// ---- Paragraphs and tables -----------------------------------------------------------------

struct Run {
  CharProps props;
  std::uint64_t len = 0;  // bytes of the text this run covers
};

// The anchor of an inline object in paragraph text.
inline constexpr std::string_view kObjectAnchor = "\xEF\xBF\xBC";  // U+FFFC

// A paragraph. The runs tile the text (their lengths add up to its byte length, none is empty,
// every boundary falls between characters); the k-th U+FFFC anchors the k-th object, and U+FFFC
// characters beyond the last object are plain text.
struct Paragraph {
  std::string text;
  std::vector<Run> runs;
  ParaProps props;
  CharProps mark;  // formatting of the paragraph mark
  std::vector<InlineObject> objects;
  Boxed<SectionProps> section;  // set when a section other than the last ends here
  std::uint64_t rev;

  // An empty paragraph with a new stamp.
  Paragraph();

  // The text with each anchor replaced by its object's text.
  std::string plain_text() const;
  // Removes the bytes between two offsets (either order) with the objects anchored there.
  EditResult<void> delete_(std::size_t a, std::size_t b);
  // Merges equal neighbouring runs, drops empty ones and makes the runs cover the text exactly.
  void normalize();
  // Cuts the paragraph at a byte offset; returns the second half as a new paragraph.
  EditResult<Paragraph> split_off(std::size_t at);
};

// A list of three steps starting at each nested table is a Path; see Path.
struct Cell;

struct Row {
  std::vector<Cell> cells;
  RowProps props;
};

struct Table {
  TableProps props;
  std::vector<float> grid;  // grid column widths
  std::vector<Row> rows;

  // The grid columns the table needs: the widest row by its cells' spans (0 counts 1, spans above
  // 63 count 63), or the grid's entries when more.
  std::size_t cols() const;
};

struct Cell {
  Blocks blocks;  // may hold nested tables
  CellProps props;
};

// One item of a story.
struct Block : std::variant<Paragraph, Table> {
  using variant::variant;
};

// A new shared block with one owner.
BlockRef para_block(Paragraph p);

// ---- Document ------------------------------------------------------------------------------

enum class PartKind : std::uint8_t { Header = 0, Footer = 1, Footnote = 2, Endnote = 3, TextBox = 5 };

// A story other than the body.
struct Part {
  PartKind kind = PartKind::Header;
  Blocks blocks;
};

struct Level {
  std::string text = "%1.";  // number text
  CharProps props;           // of the number
  std::optional<std::string> style;  // paragraph style id
  std::optional<float> tab;
  std::uint32_t start = 1;
  float indent = 36;   // left indent
  float hanging = 18;  // hanging indent
  std::optional<std::uint8_t> restart_level;  // restart after this level, 1..9
  bool restart = true;
  bool is_lgl = false;
  std::uint8_t suff = 0;  // 0 tab, 1 space, 2 nothing
  Justification lvl_jc = Justification::Left;
  NumFmt num_fmt = NumFmt::Decimal;
};

// A list definition; one level makes it single-level, any other count multilevel.
struct AbstractNum {
  std::vector<std::pair<std::uint8_t, Level>> levels;
  std::optional<std::string> name;
  std::uint32_t id = 0;
};

struct Num {
  std::vector<std::pair<std::uint8_t, std::uint32_t>> start_overrides;  // level, start
  std::vector<std::pair<std::uint8_t, Level>> level_overrides;
  std::uint32_t abstract_id = 0;
  std::uint32_t id = 0;
};

struct Numbering {
  std::vector<AbstractNum> abstracts;
  std::vector<Num> nums;
};

struct Comment {
  std::string author;
  std::string initials;
  std::string date;  // as written
  std::optional<std::uint32_t> parent;  // the comment this one answers
  std::uint32_t part = 0;  // the part holding the comment's blocks
  bool done = false;
};

// A tracked-change author and date; a revision of kind 2 writes no insertion or deletion wrapper.
struct Revision {
  std::string author;
  std::string date;
  std::uint8_t kind = 0;
};

struct Watermark {
  std::string text;
  std::string font;
  std::uint16_t size = 0;
  Rgb color;
};

// Document settings and theme; the default record is that of a new document.
struct Settings {
  std::string major_font = "Aptos Display";
  std::string minor_font = "Aptos";
  // dk1, lt1, dk2, lt2, accent1..accent6, hlink, folHlink
  std::array<Rgb, 12> theme_colors{{
      {0x00, 0x00, 0x00}, {0xFF, 0xFF, 0xFF}, {0x0E, 0x28, 0x41}, {0xE8, 0xE8, 0xE8},
      {0x15, 0x60, 0x82}, {0xE9, 0x71, 0x32}, {0x19, 0x6B, 0x24}, {0x0F, 0x9E, 0xD5},
      {0xA0, 0x2B, 0x93}, {0x4E, 0xA7, 0x2E}, {0x46, 0x78, 0x86}, {0x96, 0x60, 0x7D},
  }};
  std::string theme_name = "Vivuz";
  std::optional<Watermark> watermark;
  std::optional<std::string> protection;  // edit restriction kind
  std::optional<math::MathPr> math_props;
  std::optional<Rgb> background;
  bool track_revisions = false;
  bool even_and_odd_headers = false;
  bool mirror_margins = false;
  bool auto_hyphenation = false;
  NumFmt footnote_num_fmt = NumFmt::Decimal;
  NumFmt endnote_num_fmt = NumFmt::LowerRoman;
  float default_tab_stop = 36;
  std::uint32_t compat_mode = 15;
  float grid_h = 9;  // drawing grid spacing
  float grid_v = 9;
};

struct CoreProps {
  std::string title;
  std::string subject;
  std::string creator;
  std::string keywords;
  std::string description;
  std::string category;
  std::string last_modified_by;
  std::string created;   // W3CDTF
  std::string modified;  // W3CDTF
  std::uint32_t revision = 0;
};

struct CustomProp {
  std::string name;   // empty: not written
  std::string kind;   // the value type element ("lpwstr", "bool"); "raw": value is ready-made XML
  std::string value;
};

// Eleven texts carried through unchanged.
struct Source {
  std::array<std::string, 11> texts;
};

// Reserved keys of raw_parts that the embedded-parts writer reads.
inline constexpr std::string_view kEmbeddedPartsKey = "vuzudizuv:embedded.parts";
inline constexpr std::string_view kVbaProjectRelatedKey = "vuzudizuv:vbaProject.related";

struct Document {
  Blocks body;
  SectionProps section;  // the last section; earlier ones end on paragraphs
  std::map<std::uint32_t, Part> parts;
  StyleSheet styles;
  Numbering numbering;
  std::map<std::uint32_t, Comment> comments;  // their text lives in parts
  std::vector<Revision> revisions;  // what ins, del and change records refer to
  Settings settings;
  CoreProps core;
  std::vector<Source> sources;
  std::vector<CustomProp> custom;
  std::map<std::string, Bytes, std::less<>> media;  // picture bytes by key
  std::map<std::string, Bytes, std::less<>> raw_parts;  // package content carried through

  // The empty document: one empty body paragraph, the default section, settings and the
  // built-in styles.
  Document();

  // Adds a story part under the next free id and returns it; an empty block list gets one empty
  // paragraph.
  std::uint32_t add_part(PartKind kind, Blocks blocks);
  // The block list addressed by a path (its last step dropped) in a story, for changing: blocks
  // on the way are made uniquely owned.
  EditResult<Blocks*> container_mut(Story story, const Path& path);
  // Structural repair: the body ends with a paragraph, top-level table cells are not empty and
  // do not end with a table, and no part is empty.
  void ensure_nonempty();

  // Whether a story holds a field begin or end without its partner.
  bool has_unbalanced_field_ranges() const;
  // Removes every unmatched field mark; returns how many were removed.
  std::size_t balance_field_ranges();

  // Words and paragraphs of the body (parts are not counted).
  std::size_t word_count() const;
  std::size_t paragraph_count() const;
};

}  // namespace vuzudizuv_doc
