// Equations as math markup (the m: elements) inside story paragraphs, numbered display arrays,
// and the document's math settings.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "vuzudizuv/docx/write.hpp"
#include "zaza/base/utf8.hpp"

namespace vuzudizuv_docx::write::math {

using namespace vuzudizuv_doc::math;
using props::num;

namespace {

// The deepest level still written: arg_inner handles depths 0 to 64 and drops anything below, so a
// structure at depth 64 still gets its slot elements, but they come out empty. The cap bounds the
// recursion on deeply nested input.
constexpr std::size_t kMaxDepth = 64;
// Padded matrix size, as rows times widest row, up to which short rows are always filled out.
constexpr std::uint64_t kMaxPaddedCells = 100000;

void ctrl(xml::W& w) {
  w.raw("<m:ctrlPr><w:rPr><w:rFonts w:ascii=\"Cambria Math\" w:hAnsi=\"Cambria Math\"/><w:i/></w:rPr></m:ctrlPr>");
}

void mval(xml::W& w, std::string_view name, std::string_view value) { w.empty(name, {{"m:val", value}}); }

// Writes one slot of a structure, such as a numerator. An empty slot still gets its element, since
// the surrounding structure expects it to be there. This is the step that raises the depth:
// arg_inner and NodeWriter pass the value on unchanged, so dropping the + 1 would disable
// kMaxDepth.
void list(xml::W& w, std::string_view wrapper, const MList& nodes, std::size_t depth) {
  if (nodes.empty()) {
    w.empty(wrapper);
    return;
  }
  w.open(wrapper);
  arg_inner(w, nodes, depth + 1);
  w.close(wrapper);
}

// Writes a run as math properties, then word properties, then text, an order the format fixes. The
// m:rPr block is left out when all its settings have their defaults.
void run(xml::W& w, const MRun& r) {
  w.open("m:r");
  if (r.sty || r.scr != MathScript::Roman || r.literal || r.normal_text || r.line_break) {
    w.open("m:rPr");
    if (r.literal) w.empty("m:lit");
    if (r.normal_text) w.empty("m:nor");
    if (r.scr != MathScript::Roman) {
      // Indexed by the enum's numeric value, as are the other name tables here, so reordering an
      // enum without its table writes wrong names silently.
      static constexpr std::string_view scr[] = {"roman", "script", "fraktur", "double-struck", "sans-serif", "monospace"};
      mval(w, "m:scr", scr[static_cast<int>(r.scr)]);
    }
    if (r.sty) {
      static constexpr std::string_view sty[] = {"p", "b", "i", "bi"};
      mval(w, "m:sty", sty[static_cast<int>(*r.sty)]);
    }
    if (r.line_break) {
      // A zero means a break with no alignment point; any other value is written as m:alnAt.
      if (*r.line_break != 0) w.empty("m:brk", {{"m:alnAt", num(*r.line_break)}});
      else w.empty("m:brk");
    }
    w.close("m:rPr");
  }
  w.open("w:rPr");
  // A run's own font counts only for normal text; real math stays in Cambria Math even when a font
  // is set.
  const std::string_view font = r.normal_text && r.font ? std::string_view(*r.font) : std::string_view("Cambria Math");
  w.empty("w:rFonts", {{"w:ascii", font}, {"w:hAnsi", font}});
  if (r.color) w.val("w:color", r.color->hex());
  if (r.size) {
    // Sizes are written in half-points, so 10.5 becomes 21. NaN is replaced first because clamp
    // would let it through and its conversion to an integer is undefined; it ends up as the
    // minimum, 2. Infinities are handled by the clamp.
    const double twice = std::isnan(*r.size) ? 0.0 : std::round(static_cast<double>(*r.size) * 2);
    const std::string n = num(static_cast<std::int64_t>(std::clamp(twice, 2.0, 3276.0)));
    w.val("w:sz", n);
    w.val("w:szCs", n);
  }
  w.close("w:rPr");
  w.leaf("m:t", {{"xml:space", "preserve"}}, r.text);
  w.close("m:r");
}

// Visitor that arg_inner applies to each node, with one overload per node kind. The depth is that
// of the node being written, and list derives the children's depth from it. In the structures,
// ctrl comes last inside the property element, and the property element comes before the slots;
// the schema requires that order.
struct NodeWriter {
  xml::W& w;
  std::size_t depth;

  void operator()(const RunNode& n) const { run(w, n.run); }
  void operator()(const Fraction& n) const {
    w.open("m:f");
    w.open("m:fPr");
    // The stacked entry is blank because that kind is the default and is never looked up.
    static constexpr std::string_view type[] = {"", "skw", "lin", "noBar"};
    if (n.kind != FractionKind::Stacked) mval(w, "m:type", type[static_cast<int>(n.kind)]);
    ctrl(w);
    w.close("m:fPr");
    list(w, "m:num", n.num, depth);
    list(w, "m:den", n.den, depth);
    w.close("m:f");
  }
  void operator()(const Scripts& n) const {
    static constexpr std::string_view el[] = {"m:sSup", "m:sSub", "m:sSubSup", "m:sPre"};
    const std::string_view name = el[static_cast<int>(n.kind)];
    const std::string pr = std::string(name) + "Pr";
    w.open(name);
    w.open(pr);
    ctrl(w);
    w.close(pr);
    // The child order is part of the format: prescripts come before the base, while the other
    // kinds start with the base. Sup and Sub write just their own script, so content in the other
    // field is not output.
    switch (n.kind) {
      case ScriptKind::Sup:
        list(w, "m:e", n.base, depth);
        list(w, "m:sup", n.sup, depth);
        break;
      case ScriptKind::Sub:
        list(w, "m:e", n.base, depth);
        list(w, "m:sub", n.sub, depth);
        break;
      case ScriptKind::SubSup:
        list(w, "m:e", n.base, depth);
        list(w, "m:sub", n.sub, depth);
        list(w, "m:sup", n.sup, depth);
        break;
      case ScriptKind::Pre:
        list(w, "m:sub", n.sub, depth);
        list(w, "m:sup", n.sup, depth);
        list(w, "m:e", n.base, depth);
        break;
    }
    w.close(name);
  }
  void operator()(const Radical& n) const {
    w.open("m:rad");
    w.open("m:radPr");
    if (n.hide_degree) mval(w, "m:degHide", "1");
    ctrl(w);
    w.close("m:radPr");
    // The degree slot is written even when hidden, so the radical keeps both of its children.
    list(w, "m:deg", n.degree, depth);
    list(w, "m:e", n.base, depth);
    w.close("m:rad");
  }
  void operator()(const Nary& n) const {
    w.open("m:nary");
    w.open("m:naryPr");
    // The integral sign is the default and can be omitted. An unset character also compares
    // unequal to it and is written as an empty value, which keeps "no character" distinct from the
    // default.
    if (n.chr != U'\u222B') char_prop(w, "m:chr", n.chr);
    if (n.lim_loc) mval(w, "m:limLoc", *n.lim_loc == LimitLocation::UndOvr ? "undOvr" : "subSup");
    if (n.grow) mval(w, "m:grow", "1");
    if (n.sub_hide) mval(w, "m:subHide", "1");
    if (n.sup_hide) mval(w, "m:supHide", "1");
    ctrl(w);
    w.close("m:naryPr");
    list(w, "m:sub", n.sub, depth);
    list(w, "m:sup", n.sup, depth);
    list(w, "m:e", n.base, depth);
    w.close("m:nary");
  }
  void operator()(const Delimiter& n) const {
    w.open("m:d");
    w.open("m:dPr");
    // Same rule as for m:nary: parentheses and the vertical bar are the defaults, and an unset
    // character goes out as an explicit empty value, giving a delimiter that is open on that side.
    if (n.beg_chr != U'(') char_prop(w, "m:begChr", n.beg_chr);
    if (n.sep_chr != U'|') char_prop(w, "m:sepChr", n.sep_chr);
    if (n.end_chr != U')') char_prop(w, "m:endChr", n.end_chr);
    if (!n.grow) mval(w, "m:grow", "0");
    if (n.shape_match) mval(w, "m:shp", "match");
    ctrl(w);
    w.close("m:dPr");
    for (const MList& a : n.args) list(w, "m:e", a, depth);
    w.close("m:d");
  }
  void operator()(const Function& n) const {
    w.open("m:func");
    w.open("m:funcPr");
    ctrl(w);
    w.close("m:funcPr");
    list(w, "m:fName", n.name, depth);
    list(w, "m:e", n.base, depth);
    w.close("m:func");
  }
  void operator()(const Limit& n) const {
    const std::string_view name = n.upper ? "m:limUpp" : "m:limLow";
    const std::string_view pr = n.upper ? "m:limUppPr" : "m:limLowPr";
    w.open(name);
    w.open(pr);
    ctrl(w);
    w.close(pr);
    list(w, "m:e", n.base, depth);
    list(w, "m:lim", n.lim, depth);
    w.close(name);
  }
  void operator()(const Accent& n) const {
    w.open("m:acc");
    w.open("m:accPr");
    char_prop(w, "m:chr", n.chr);
    ctrl(w);
    w.close("m:accPr");
    list(w, "m:e", n.base, depth);
    w.close("m:acc");
  }
  void operator()(const Bar& n) const {
    w.open("m:bar");
    w.open("m:barPr");
    mval(w, "m:pos", n.top ? "top" : "bot");
    ctrl(w);
    w.close("m:barPr");
    list(w, "m:e", n.base, depth);
    w.close("m:bar");
  }
  void operator()(const BorderBox& n) const {
    w.open("m:borderBox");
    w.open("m:borderBoxPr");
    // The table is in schema order, so the loop emits the flags in the sequence the format
    // expects.
    const std::pair<bool, std::string_view> flags[] = {
        {n.hide_top, "m:hideTop"}, {n.hide_bot, "m:hideBot"}, {n.hide_left, "m:hideLeft"},     {n.hide_right, "m:hideRight"},
        {n.strike_h, "m:strikeH"}, {n.strike_v, "m:strikeV"}, {n.strike_bltr, "m:strikeBLTR"}, {n.strike_tlbr, "m:strikeTLBR"}};
    for (const auto& [set, name] : flags)
      if (set) mval(w, name, "1");
    ctrl(w);
    w.close("m:borderBoxPr");
    list(w, "m:e", n.base, depth);
    w.close("m:borderBox");
  }
  void operator()(const Box& n) const {
    w.open("m:box");
    w.open("m:boxPr");
    ctrl(w);
    w.close("m:boxPr");
    list(w, "m:e", n.base, depth);
    w.close("m:box");
  }
  void operator()(const GroupChar& n) const {
    w.open("m:groupChr");
    w.open("m:groupChrPr");
    char_prop(w, "m:chr", n.chr);
    mval(w, "m:pos", n.top ? "top" : "bot");
    // The vertical alignment is the opposite of the position: a character on top gives pos "top"
    // and vertJc "bot".
    mval(w, "m:vertJc", n.top ? "bot" : "top");
    ctrl(w);
    w.close("m:groupChrPr");
    list(w, "m:e", n.base, depth);
    w.close("m:groupChr");
  }
  void operator()(const EqArray& n) const {
    w.open("m:eqArr");
    w.open("m:eqArrPr");
    // The property applies to the whole array, so one numbered row is enough to turn it on.
    if (std::any_of(n.rows.begin(), n.rows.end(), [](const MList& r) { return has_number_mark(r); })) mval(w, "m:maxDist", "1");
    ctrl(w);
    w.close("m:eqArrPr");
    for (const MList& r : n.rows) list(w, "m:e", r, depth);
    w.close("m:eqArr");
  }
  void operator()(const Matrix& n) const {
    // Starts at 1 so that a matrix without rows or cells still declares a column.
    std::size_t cols = 1;
    for (const auto& r : n.rows) cols = std::max(cols, r.size());
    w.open("m:m");
    w.open("m:mPr");
    w.open("m:mcs");
    for (std::size_t c = 0; c < cols; ++c) {
      static constexpr std::string_view jc[] = {"center", "left", "right"};
      w.open("m:mc");
      w.open("m:mcPr");
      mval(w, "m:count", "1");
      // Columns beyond the given alignments are centered.
      mval(w, "m:mcJc", c < n.col_jc.size() ? jc[static_cast<int>(n.col_jc[c])] : "center");
      w.close("m:mcPr");
      w.close("m:mc");
    }
    w.close("m:mcs");
    ctrl(w);
    w.close("m:mPr");
    // Short rows are padded to full width, unless the padding would dwarf the cells themselves (a
    // long first row over thousands of one-cell rows): then each row keeps only its own cells.
    std::uint64_t cells = 0;
    for (const auto& r : n.rows) cells += r.size();
    // With 1000 rows, one of 200 cells and the rest of one, padding would need 200000 cells
    // against 1199 real ones, so it is skipped. A full 400 by 300 matrix passes through the cell
    // count, but has nothing to pad. The widening to 64 bits comes before the multiplication.
    const bool pad = static_cast<std::uint64_t>(n.rows.size()) * cols <= std::max<std::uint64_t>(kMaxPaddedCells, cells);
    for (const auto& r : n.rows) {
      w.open("m:mr");
      for (std::size_t c = 0; c < (pad ? cols : r.size()); ++c) {
        if (c < r.size()) list(w, "m:e", r[c], depth);
        else w.empty("m:e");
      }
      w.close("m:mr");
    }
    w.close("m:m");
  }
  void operator()(const Phantom& n) const {
    w.open("m:phant");
    w.open("m:phantPr");
    mval(w, "m:show", n.show ? "1" : "0");
    if (n.zero_wid) mval(w, "m:zeroWid", "1");
    if (n.zero_asc) mval(w, "m:zeroAsc", "1");
    if (n.zero_desc) mval(w, "m:zeroDesc", "1");
    ctrl(w);
    w.close("m:phantPr");
    list(w, "m:e", n.base, depth);
    w.close("m:phant");
  }
};

}  // namespace

// Writes the nodes without a wrapper of their own; the caller has already opened the element.
// Together with list and NodeWriter it forms the recursion, and it stops silently past kMaxDepth.
// The cast gives std::visit the underlying variant of MNode.
void arg_inner(xml::W& w, const MList& nodes, std::size_t depth) {
  if (depth > kMaxDepth) return;
  for (const MNode& n : nodes) std::visit(NodeWriter{w, depth}, static_cast<const MNode::variant&>(n));
}

// Writes an unset character as an empty m:val rather than omitting the element, because omission
// would bring back the format's default character.
void char_prop(xml::W& w, std::string_view name, MChar c) {
  mval(w, name, c ? zaza::base::utf8::encode(*c) : std::string());
}

// Decides whether stored markup can be copied verbatim by write_equation. The minimum of 9 is the
// eight characters of the prefix plus the one after it, which is read below to tell where the
// element name ends.
bool whole_omath(std::string_view omml) {
  if (omml.size() < 9 || !omml.starts_with("<m:oMath")) return false;
  // "<m:oMathPara" begins the same way but is no equation: it would nest one paragraph in another.
  const char after = omml[8];
  if (after != '>' && after != '/' && after != ' ' && after != '\t' && after != '\n' && after != '\r') return false;
  // Built on the first call and reused for later equations.
  static const std::vector<std::string_view> declared = xml::body_prefixes();
  return xml::is_whole_element(omml, declared);
}

// Picks the equation's source in order: stored markup if it is one whole m:oMath element, then the
// node tree, then the plain text parsed as linear math. Code that changes the nodes must therefore
// clear omml, or the change never reaches the output. Display equations get an m:oMathPara around
// the result.
void write_equation(xml::W& w, std::string_view text, bool display, const Math& m) {
  if (display) {
    w.open("m:oMathPara");
    if (m.justification) {
      static constexpr std::string_view jc[] = {"center", "left", "right"};
      w.open("m:oMathParaPr");
      mval(w, "m:jc", jc[static_cast<int>(*m.justification)]);
      w.close("m:oMathParaPr");
    }
  }
  if (whole_omath(m.omml)) {
    w.raw(m.omml);
  } else {
    w.open("m:oMath");
    if (!m.nodes.empty()) arg_inner(w, m.nodes, 0);
    else arg_inner(w, parse_linear(text), 0);
    w.close("m:oMath");
  }
  if (display) w.close("m:oMathPara");
}

// Fills in automatic numbers for a display equation whose single node is an equation array.
// Returns a changed copy, or nullopt when the original can be written as it is. The counter may
// have moved even then, because a marked row with its own number also uses one up: starting at 4,
// an empty mark becomes (5), and a following row with its own number moves the counter to 6.
std::optional<Math> resolve_numbers(const Math& m, bool display, std::uint32_t& counter) {
  if (!display || m.nodes.size() != 1 || !std::holds_alternative<EqArray>(m.nodes[0])) return std::nullopt;
  std::vector<MList> rows = std::get<EqArray>(m.nodes[0]).rows;
  bool changed = false;
  for (MList& row : rows) {
    if (!has_number_mark(row)) continue;
    // Stays at the maximum instead of wrapping round to 0.
    if (counter < std::numeric_limits<std::uint32_t>::max()) ++counter;
    for (std::size_t i = 0; i < row.size(); ++i) {
      const auto* r = std::get_if<RunNode>(&row[i]);
      if (!r || r->run.text.find('#') == std::string::npos) continue;
      // Only an empty number ("#" last, nothing after it) is completed.
      if (r->run.text.find('#') == r->run.text.size() - 1 && i + 1 == row.size()) {
        Delimiter d;
        d.beg_chr = U'(';
        d.end_chr = U')';
        d.grow = true;
        MRun number;
        number.text = fmt::format("{}", counter);
        d.args.push_back(MList{MNode(RunNode{std::move(number)})});
        // The '#' stays in its run and the number follows as a new node, so "x=1#" at counter 7
        // gains a delimiter holding 7. push_back may reallocate the row and leave r dangling, so r
        // must not be used after this; the break below ensures that.
        row.push_back(MNode(std::move(d)));
        changed = true;
      }
      break;
    }
  }
  if (!changed) return std::nullopt;
  Math out = m;
  out.nodes = MList{MNode(EqArray{std::move(rows)})};
  // write_equation prefers whole stored markup over nodes, so leaving it here would lose the new
  // numbers.
  out.omml.clear();
  return out;
}

void math_pr(xml::W& w, const MathPr& p) {
  w.open("m:mathPr");
  static constexpr std::string_view brk[] = {"before", "after", "repeat"};
  static constexpr std::string_view sub[] = {"--", "-+", "+-"};
  mval(w, "m:brkBin", brk[static_cast<int>(p.brk_bin)]);
  mval(w, "m:brkBinSub", sub[static_cast<int>(p.brk_bin_sub)]);
  if (p.wrap_right) {
    w.empty("m:wrapRight");
  } else {
    // Points are written as twentieths: the fallback 72 becomes 1440 and the upper limit 1584
    // becomes 31680. NaN and infinities take the fallback rather than a limit, and a negative
    // indent becomes 0.
    const float indent = std::isfinite(p.wrap_indent) ? std::clamp(p.wrap_indent, 0.0f, 1584.0f) : 72.0f;
    mval(w, "m:wrapIndent", num(static_cast<std::int64_t>(std::round(static_cast<double>(indent) * 20))));
  }
  w.close("m:mathPr");
}

}  // namespace vuzudizuv_docx::write::math
