// The state of one body-reader call and its event handlers, shared by the walk and paragraphs
// (body.cpp), tables (body_table.cpp) and runs, text and fields (body_runs.cpp). Internal to the
// docx module.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "docx/para.hpp"
#include "docx/styles.hpp"
#include "layout/limits.hpp"
#include "zaza/xml/reader.hpp"

namespace dadedi_zod::docx::body {

// Everything a w:p collects between its start and end tag.
struct ParaState {
  bool open = false;
  bool in_ppr = false;
  bool in_numpr = false;
  bool in_mark_rpr = false;  // the paragraph mark's w:rPr inside w:pPr
  bool in_pbdr = false;
  bool in_sectpr = false;
  bool section_end = false;
  std::uint64_t start = 0;  // offset of the w:p start tag

  DirectPara d;  // the direct values that reach build_para unchanged
  std::optional<float> first_line, hanging, left_chars, first_chars;
  bool own_numpr = false;
  bool level_set = false;
  std::optional<std::string> num_id;
  std::uint32_t level = 0;
  bool bidi = false;

  std::optional<std::string> mark_font;
  std::optional<std::string_view> mark_family;
  std::optional<Rgb> mark_colour;
  std::optional<bool> mark_bold, mark_italic;

  std::vector<RawRun> runs;
  std::vector<std::pair<std::uint64_t, std::string>> objects;

  std::uint8_t col_count = 1;
  float col_gap = 150.0f;
  std::vector<float> col_widths;
  bool col_separator = false;
  bool pending_columns = false;
  bool page_break_needed = false;

  // What the caps count (layout/limits.hpp): text bytes taken, combining marks on the last letter.
  std::uint64_t text_bytes = 0;
  std::uint32_t marks = 0;
};

// The run being read and the state that spans runs (fields, deletions, hyperlinks).
struct RunState {
  bool open = false;
  bool in_rpr = false;
  bool in_t = false;
  bool has_object = false;
  std::uint64_t start = 0;
  RawRun run;
  // The label run a note reference of this run added (its index in the paragraph's runs).
  std::optional<std::size_t> note_label;
  // The run's text went out in pieces (a note reference inside it): no piece is the whole run.
  bool flushed = false;
  // The open w:t drops its edge white space (it has no xml:space="preserve"): whether text was
  // taken from it yet, and the white space held back until more text shows it is not the end.
  bool t_trim = false;
  bool t_started = false;
  std::string t_pending;
};

// The depth-first paragraph sources of an open table, kept beside its TableCtx.
struct TableSources {
  std::vector<std::uint64_t> rows;
  std::vector<std::uint64_t> row;
  std::optional<std::vector<std::uint64_t>> cell;
};

// Where an anchored drawing stands and how text goes with it, as a text box takes it.
struct Anchor {
  float x = 0, y = 0, w = 0, h = 0;
  bool h_page = false, v_page = false;
  std::uint8_t wrap = 0;           // TextBox::wrap
  std::array<float, 4> dist{};     // px: top, right, bottom, left
};

struct AcEntry {
  bool choice_taken = false;
  bool fallback_skipped = false;
};

struct Reader {
  Reader(std::string_view xml, const DocDefaults& defaults, const Styles& styles, const Theme& theme,
         std::uint32_t mode, std::optional<PartCtx> ctx);

  std::vector<Block> run();

  // body.cpp: the walk, paragraphs and section ends.
  void on_start(const zaza::xml::Event& ev, bool empty);
  void on_end(const zaza::xml::Event& ev);
  void on_text(const zaza::xml::Event& ev);
  bool on_alternate_content(const zaza::xml::Event& ev, bool start);
  void para_start(const zaza::xml::Event& ev);
  void para_property(const zaza::xml::Event& ev, bool empty);
  void section_property(const zaza::xml::Event& ev);
  void section_end();
  void finish_para();
  void empty_para(const zaza::xml::Event& ev);
  void hard_break(bool page);
  void trace_para(const Para& p, const std::optional<std::string>& style_id) const;
  const DocDefaults& para_defaults() const;
  void push(Block block, std::vector<std::uint64_t> sources);
  void skip_subtree() { skip = 1; }
  // A cap was reached: record it; `stop_reading` also ends the walk after what is open.
  void cut(std::uint32_t what, bool stop_reading = false);
  // After a cap ended the walk early: the open run, paragraph and tables are finished as they
  // stand, so what was read before the cap is shown.
  void close_open();

  // body_table.cpp
  bool on_table_start(const zaza::xml::Event& ev, bool empty);
  bool on_table_end(std::string_view name);

  // body_runs.cpp
  bool on_run_start(const zaza::xml::Event& ev, bool empty);
  bool on_run_end(const zaza::xml::Event& ev);
  void add_run_text(std::string_view text);
  void add_run_char(char32_t c);
  void flush_run();
  void note_reference(const zaza::xml::Event& ev, std::int64_t sign);
  void field_char(const zaza::xml::Event& ev);
  void simple_field(const zaza::xml::Event& ev, bool empty);
  void take_simple_field_mark();
  void math(const zaza::xml::Event& ev);

  // body_drawing.cpp: a w:drawing, w:pict or w:object read as a whole.
  void read_drawing(const zaza::xml::Event& start);
  void text_box(std::string_view content, std::size_t content_start, std::size_t content_end, Anchor at,
                std::optional<std::array<float, 10>> group);
  void canvas_frame(std::string_view region, std::size_t base, std::size_t at, bool anchored, float x, float y, float w,
                    float h, bool h_page, bool v_page);
  // Each gives whether it made a path block.
  bool vml_shape(const zaza::xml::Event& e, std::string_view style);
  bool vml_line(const zaza::xml::Event& e);
  bool text_taken() const { return para.open && !para.in_ppr && deleted == 0 && !suppress; }

  zaza::xml::Reader xml;
  std::string_view text;
  const DocDefaults& defaults;
  const Styles& styles;
  const Theme& theme;
  std::uint32_t mode;
  std::optional<PartCtx> ctx;

  // The loading's budget when one is installed, else this reader's own.
  limits::ReadBudget own_budget;
  limits::ReadBudget& budget;
  bool stopped = false;

  std::vector<Block> out;
  std::vector<std::uint64_t> out_sources;
  std::vector<TableCtx> tables;
  std::vector<TableSources> table_sources;
  bool in_tbl_borders = false;
  bool in_tbl_cell_mar = false;
  bool in_tc_borders = false;
  bool in_tc_mar = false;

  std::vector<std::optional<std::string>> section_types;
  std::size_t section_index = 0;

  std::vector<AcEntry> alternate;
  std::uint64_t skip = 0;

  ParaState para;
  RunState cur;
  std::optional<std::string> prev_list;
  bool suppress = false;  // mode 0: a page break stopped the intake of text

  std::uint32_t deleted = 0;  // open w:moveFrom: moved-away text is not read
  // Open w:ins / w:del, innermost last: their runs carry the revision mark.
  std::vector<DirectFmt::Revision> revisions;
  // Open comment ranges in the order they opened: a run carries all of them, the first as its
  // comment (a reply's range opens inside its parent's).
  std::vector<std::int32_t> open_comments;
  bool in_deletion() const { return !revisions.empty() && revisions.back().kind == 'd'; }
  bool in_instr = false;
  std::string instr;
  bool in_field_result = false;
  // A simple PAGE or NUMPAGES field: its mark, until its first run takes it.
  std::string simple_field_mark;
  bool in_simple_field = false;
  std::optional<std::string> hyperlink;
};

bool body_mode(std::uint32_t mode);
// The attributes of a start tag re-serialised as name="value" pairs, values as written, each
// pair preceded by a space.
std::string attrs_as_written(const zaza::xml::Event& ev);

}  // namespace dadedi_zod::docx::body
