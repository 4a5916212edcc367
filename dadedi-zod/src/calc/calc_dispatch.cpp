// The function library's dispatch: a name-sorted table of built-in functions, and the path of
// every other name to the resolver's user-defined functions.
#include <algorithm>
#include <cmath>

#include "calc/calc_fns.hpp"
#include "zaza/base/num.hpp"

namespace dadedi_zod::calc {

namespace {

// Turns a call's upper-case name and unevaluated arguments into a value. A name first loses its
// file-format prefix, then is searched for in a constant table whose order is proved at compile
// time, because the binary search depends on it. A hit hands the arguments over as expressions, so
// the function body decides which to evaluate and when. A miss evaluates them all and asks the
// resolver, and a name unknown there too gives #NAME?. Nothing is kept between calls.
struct Builtin {
  // Upper case and compared byte for byte, so a lower-case name would miss its row.
  std::string_view name;
  // Rows may share one body, which then tells its functions apart by the name it is passed: fn_hms
  // serves HOUR, MINUTE and SECOND.
  BuiltinBody* fn;
};

// ---- the table ----

constexpr bool name_less(std::string_view a, std::string_view b) {
  // Length decides first, so PV comes before ABS although P sorts after A; bytes matter only
  // between equal lengths, as with DATE before EVEN. Table and search must both use this order.
  return a.size() != b.size() ? a.size() < b.size() : a < b;
}

// Sorted by name length, then bytes.
constexpr Builtin kBuiltins[] = {
    {"N", fn_n},
    {"T", fn_t},
    {"FV", fn_fv},
    {"IF", fn_if},
    {"LN", fn_math1},
    {"NA", fn_na},
    {"OR", fn_and_or},
    {"PI", fn_pi},
    {"PV", fn_pv},
    {"ABS", fn_math1},
    {"AND", fn_and_or},
    {"COS", fn_math1},
    {"COT", fn_math1},
    {"DAY", fn_ymd},
    {"EXP", fn_math1},
    {"GCD", fn_gcd},
    {"IFS", fn_ifs},
    {"INT", fn_math1},
    {"IRR", fn_irr},
    {"LCM", fn_lcm},
    {"LEN", fn_len},
    {"LOG", fn_math1},
    {"MAX", fn_minmax},
    {"MID", fn_mid},
    {"MIN", fn_minmax},
    {"MOD", fn_bin_num},
    {"NOT", fn_not},
    {"NOW", fn_now},
    {"NPV", fn_npv},
    {"ODD", fn_even_odd},
    {"PMT", fn_pmt},
    {"ROW", fn_row_column},
    {"SIN", fn_math1},
    {"SUM", fn_sum},
    {"TAN", fn_math1},
    {"VAR", fn_var},
    {"ACOS", fn_math1},
    {"ASIN", fn_math1},
    {"ATAN", fn_math1},
    {"CHAR", fn_char},
    {"CODE", fn_code},
    {"COSH", fn_math1},
    {"DATE", fn_date},
    {"EVEN", fn_even_odd},
    {"FACT", fn_fact},
    {"FIND", fn_find},
    {"HOUR", fn_hms},
    {"ISNA", fn_is},
    {"LEFT", fn_left_right},
    {"MAXA", fn_minmax},
    {"MINA", fn_minmax},
    {"MIRR", fn_mirr},
    {"MODE", fn_mode},
    {"NPER", fn_nper},
    {"RAND", fn_rand},
    {"RANK", fn_rank},
    {"RATE", fn_rate},
    {"REPT", fn_rept},
    {"SIGN", fn_math1},
    {"SINH", fn_math1},
    {"SORT", fn_sort},
    {"SQRT", fn_math1},
    {"TANH", fn_math1},
    {"TEXT", fn_text},
    {"TIME", fn_time},
    {"TRIM", fn_trim},
    {"TRUE", fn_true_false},
    {"VARP", fn_var},
    {"YEAR", fn_ymd},
    {"ACOSH", fn_math1},
    {"ASINH", fn_math1},
    {"ATAN2", fn_bin_num},
    {"ATANH", fn_math1},
    {"CLEAN", fn_clean},
    {"COUNT", fn_count},
    {"DEVSQ", fn_devsq},
    {"EDATE", fn_edate},
    {"EXACT", fn_exact},
    {"FALSE", fn_true_false},
    {"FLOOR", fn_bin_num},
    {"INDEX", fn_index},
    {"ISERR", fn_is},
    {"ISODD", fn_iseven_odd},
    {"ISREF", fn_isref},
    {"LARGE", fn_large_small},
    {"LOG10", fn_math1},
    {"LOWER", fn_case},
    {"MATCH", fn_match},
    {"MONTH", fn_ymd},
    {"POWER", fn_bin_num},
    {"QUERY", fn_query},
    {"RIGHT", fn_left_right},
    {"ROMAN", fn_roman},
    {"ROUND", fn_round},
    {"SLOPE", fn_paired},
    {"SMALL", fn_large_small},
    {"STDEV", fn_var},
    {"SUMIF", fn_sumif},
    {"SUMSQ", fn_sumsq},
    {"TODAY", fn_now},
    {"TRUNC", fn_round},
    {"UPPER", fn_case},
    {"VALUE", fn_value},
    {"ARABIC", fn_arabic},
    {"AVEDEV", fn_avedev},
    {"CHOOSE", fn_choose},
    {"COLUMN", fn_row_column},
    {"COMBIN", fn_bin_num},
    {"CONCAT", fn_concat},
    {"CORREL", fn_paired},
    {"COUNTA", fn_counta},
    {"DOLLAR", fn_dollar},
    {"FILTER", fn_filter},
    {"ISEVEN", fn_iseven_odd},
    {"ISTEXT", fn_is},
    {"LOOKUP", fn_lookup},
    {"MAXIFS", fn_maxminifs},
    {"MEDIAN", fn_median},
    {"MINIFS", fn_maxminifs},
    {"MINUTE", fn_hms},
    {"MROUND", fn_bin_num},
    {"OFFSET", fn_offset},
    {"PROPER", fn_proper},
    {"SEARCH", fn_find},
    {"SECOND", fn_hms},
    {"SQRTPI", fn_math1},
    {"STDEVP", fn_var},
    {"SUMIFS", fn_ifs_family},
    {"SWITCH", fn_switch},
    {"UNIQUE", fn_unique},
    {"ADDRESS", fn_address},
    {"AVERAGE", fn_average},
    {"CEILING", fn_bin_num},
    {"COUNTIF", fn_countif},
    {"DATEDIF", fn_datedif},
    {"DAYS360", fn_days360},
    {"DEGREES", fn_math1},
    {"EOMONTH", fn_edate},
    {"GEOMEAN", fn_geomean},
    {"HARMEAN", fn_harmean},
    {"HLOOKUP", fn_vhlookup},
    {"IFERROR", fn_iferror},
    {"ISBLANK", fn_is},
    {"ISERROR", fn_is},
    {"PEARSON", fn_paired},
    {"PRODUCT", fn_product},
    {"RADIANS", fn_math1},
    {"RANK.EQ", fn_rank},
    {"REPLACE", fn_replace},
    {"ROUNDUP", fn_round},
    {"SUMXMY2", fn_sumx},
    {"VLOOKUP", fn_vhlookup},
    {"WEEKDAY", fn_weekday},
    {"WORKDAY", fn_workday},
    {"XLOOKUP", fn_xlookup},
    {"COUNTIFS", fn_ifs_family},
    {"ISNUMBER", fn_is},
    {"QUARTILE", fn_percentile},
    {"QUOTIENT", fn_bin_num},
    {"SUBTOTAL", fn_subtotal},
    {"SUMX2MY2", fn_sumx},
    {"SUMX2PY2", fn_sumx},
    {"TEXTJOIN", fn_textjoin},
    {"AVERAGEIF", fn_averageif},
    {"INTERCEPT", fn_paired},
    {"ISLOGICAL", fn_is},
    {"ISNONTEXT", fn_is},
    {"ROUNDDOWN", fn_round},
    {"AVERAGEIFS", fn_ifs_family},
    {"ERROR.TYPE", fn_error_type},
    {"PERCENTILE", fn_percentile},
    {"SUBSTITUTE", fn_substitute},
    {"SUMPRODUCT", fn_sumproduct},
    {"CONCATENATE", fn_concat},
    {"NETWORKDAYS", fn_networkdays},
    {"QUARTILE.INC", fn_percentile},
    {"PERCENTILE.INC", fn_percentile},
};

// Compares each row with the one before it. The test is strict, and a name is not less than
// itself, so a repeated name fails just as a misplaced one does.
constexpr bool table_sorted() {
  for (std::size_t i = 1; i < std::size(kBuiltins); ++i)
    if (!name_less(kBuiltins[i - 1].name, kBuiltins[i].name)) return false;
  return true;
}
// A new row in the wrong place stops the build here instead of making lookups miss at run time.
static_assert(table_sorted(), "kBuiltins must be sorted by length, then name, without repeats");

// The longest built-in name; anything longer is a user-defined function without a search.
constexpr std::size_t kMaxBuiltinName = 14;

// Gives a pointer into the constant table, valid for the whole run, or null when the name is not
// built in.
const Builtin* find_builtin(std::string_view name) {
  // The limit is the length of PERCENTILE.INC and must grow with any longer name added, or that
  // row would never be found.
  if (name.empty() || name.size() > kMaxBuiltinName) return nullptr;
  // Finds the first row not less than the name, which need not be equal: SUMX would land on TANH.
  auto it = std::lower_bound(std::begin(kBuiltins), std::end(kBuiltins), name,
                             [](const Builtin& b, std::string_view n) { return name_less(b.name, n); });
  // The end test must come first, since a name sorting after every row leaves no element to read.
  if (it == std::end(kBuiltins) || it->name != name) return nullptr;
  return it;
}

}  // namespace

Value eval_call(std::string_view name, std::span<const Expr> args, const Resolver& r) {
  // Files name the functions added to the format later with a prefix ("_xlfn.CONCAT"); the
  // function is the same.
  for (std::string_view prefix : {std::string_view("_XLFN."), std::string_view("_XLWS.")}) {
    // Both prefixes are tried in this order, so _XLFN._XLWS.SORT becomes SORT. The shortened name
    // is also what a user-defined function is looked up by.
    if (name.starts_with(prefix)) name.remove_prefix(prefix.size());
  }
  // Built-ins win: the resolver is never asked about a name the table holds.
  if (const Builtin* b = find_builtin(name)) return b->fn(name, args, r);
  // A user-defined function sees each argument as one value: a range goes through implicit
  // intersection, errors travel as values.
  std::vector<Value> vals;
  vals.reserve(args.size());
  // Evaluated left to right without stopping at an error, so positions in vals match those of the
  // arguments.
  for (const Expr& e : args) vals.push_back(eval_expr(e, r));
  // An empty optional means the resolver has no such function; an error value it returns is a
  // result and is passed on unchanged.
  if (auto v = r.custom_fn(name, vals)) return std::move(*v);
  return Value::error("#NAME?");
}

}  // namespace dadedi_zod::calc
