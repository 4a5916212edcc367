// Equations: a tree of math nodes, or a ready-made math markup fragment, or neither (then the
// equation's linear-format text is the equation). Plain owned values: copying a tree copies it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "vuzudizuv/doc/props.hpp"

namespace vuzudizuv_doc::math {

struct MNode;
using MList = std::vector<MNode>;  // a node list; any list may be empty
using MChar = std::optional<char32_t>;

enum class FractionKind : std::uint8_t { Stacked, Skewed, Linear, NoBar };
enum class ScriptKind : std::uint8_t { Sup, Sub, SubSup, Pre };  // Pre: prescripts before the base
enum class LimitLocation : std::uint8_t { UndOvr, SubSup };
enum class ColumnJc : std::uint8_t { Center, Left, Right };
enum class MathJc : std::uint8_t { Center, Left, Right };
enum class MathStyle : std::uint8_t { Plain, Bold, Italic, BoldItalic };
enum class MathScript : std::uint8_t { Roman, Script, Fraktur, DoubleStruck, SansSerif, Monospace };

// A run of math text. A "#" in the text marks an equation number.
struct MRun {
  std::string text;
  std::optional<std::string> font;  // used only for normal text
  std::optional<float> size;
  std::optional<Rgb> color;
  // Present: a manual line break before the run; non-zero, the operator the new line aligns at.
  std::optional<std::uint8_t> line_break;
  bool normal_text = false;  // ordinary text, not math
  bool literal = false;      // characters taken literally
  std::optional<MathStyle> sty;
  MathScript scr = MathScript::Roman;

  bool operator==(const MRun&) const = default;
};

struct RunNode {
  MRun run;
  bool operator==(const RunNode&) const = default;
};
struct Fraction {
  FractionKind kind = FractionKind::Stacked;
  MList num;
  MList den;
  bool operator==(const Fraction&) const = default;
};
struct Scripts {
  ScriptKind kind = ScriptKind::Sup;
  MList base;
  MList sub;  // the list the kind does not use stays empty
  MList sup;
  bool operator==(const Scripts&) const = default;
};
struct Radical {
  bool hide_degree = false;
  MList degree;
  MList base;
  bool operator==(const Radical&) const = default;
};
struct Nary {
  char32_t chr = 0;  // the operator
  std::optional<LimitLocation> lim_loc;
  bool grow = false;
  bool sub_hide = false;
  bool sup_hide = false;
  MList sub;
  MList sup;
  MList base;
  bool operator==(const Nary&) const = default;
};
struct Delimiter {
  MChar beg_chr;
  MChar end_chr;
  MChar sep_chr;
  bool grow = false;
  bool shape_match = false;
  std::vector<MList> args;
  bool operator==(const Delimiter&) const = default;
};
struct Function {
  MList name;
  MList base;
  bool operator==(const Function&) const = default;
};
struct Limit {
  bool upper = false;  // false: lower limit
  MList base;
  MList lim;
  bool operator==(const Limit&) const = default;
};
struct Accent {
  char32_t chr = 0;  // the accent mark
  MList base;
  bool operator==(const Accent&) const = default;
};
struct Bar {
  bool top = false;  // false: below
  MList base;
  bool operator==(const Bar&) const = default;
};
struct BorderBox {
  bool hide_top = false;
  bool hide_bot = false;
  bool hide_left = false;
  bool hide_right = false;
  bool strike_h = false;
  bool strike_v = false;
  bool strike_bltr = false;
  bool strike_tlbr = false;
  MList base;
  bool operator==(const BorderBox&) const = default;
};
struct Box {
  MList base;
  bool operator==(const Box&) const = default;
};
struct GroupChar {
  char32_t chr = 0;  // the brace or bracket
  bool top = false;  // false: below the base
  MList base;
  bool operator==(const GroupChar&) const = default;
};
struct EqArray {
  std::vector<MList> rows;
  bool operator==(const EqArray&) const = default;
};
struct Matrix {
  std::vector<std::vector<MList>> rows;  // rows of cells; rows may differ in length
  std::vector<ColumnJc> col_jc;          // from the left; may be shorter than the columns
  bool operator==(const Matrix&) const = default;
};
struct Phantom {
  bool show = false;
  bool zero_wid = false;
  bool zero_asc = false;
  bool zero_desc = false;
  MList base;
  bool operator==(const Phantom&) const = default;
};

// One node of an equation tree; the alternatives are in their fixed kind order.
struct MNode : std::variant<RunNode, Fraction, Scripts, Radical, Nary, Delimiter, Function, Limit, Accent,
                            Bar, BorderBox, Box, GroupChar, EqArray, Matrix, Phantom> {
  using variant::variant;
  bool operator==(const MNode& o) const {
    return static_cast<const variant&>(*this) == static_cast<const variant&>(o);
  }
};

// The document-wide math settings.
enum class BrkBin : std::uint8_t { Before, After, Repeat };
enum class BrkBinSub : std::uint8_t { MinusMinus, MinusPlus, PlusMinus };
struct MathPr {
  float wrap_indent = 0;  // indent of wrapped lines
  BrkBin brk_bin = BrkBin::Before;
  BrkBinSub brk_bin_sub = BrkBinSub::MinusMinus;
  bool wrap_right = false;  // wrapped lines align right; wrap_indent then unused
  bool operator==(const MathPr&) const = default;
};

struct Math {
  MList nodes;        // empty when the equation is a fragment or linear text
  std::string omml;   // a ready-made math markup fragment
  std::uint8_t extra = 0;  // carried along when the writer renumbers the equation, never read
  std::optional<MathJc> justification;  // display equations only
  bool operator==(const Math&) const = default;
};

// True when a node directly in the list (not in nested lists) is a run, not literal, whose text
// holds "#".
bool has_number_mark(const MList& nodes);

// The equation a text in the Unicode linear format stands for; never fails (see math_linear.hpp).
MList parse_linear(std::string_view text);

// The list with adjacent runs of equal formatting joined; the lists of fractions, scripts,
// radicals, n-ary operators, delimiters and functions are merged too.
MList merge_runs(MList nodes);

}  // namespace vuzudizuv_doc::math
