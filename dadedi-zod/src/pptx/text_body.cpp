// Text bodies to paragraphs; see text_body.hpp.
#include "pptx/text_body.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include <fmt/format.h>

#include "layout/fonts.hpp"
#include "layout/limits.hpp"
#include "pptx/picture.hpp"
#include "pptx/scan.hpp"
#include "zaza/base/env.hpp"
#include "zaza/base/num.hpp"
#include "zaza/base/trace.hpp"
#include "zaza/base/utf8.hpp"
#include "zaza/base/ascii.hpp"

namespace dadedi_zod::pptx {
namespace {

// Turns the a:p elements of a DrawingML text body into paragraph blocks. For each paragraph the
// properties are gathered into a ParaSource, then its runs are read and styled, a bullet is
// chosen, and indents, spacing, mark font and alignment are filled in. Inherited properties are
// sought from the nearest place outward: the run, the paragraph, then the list styles in the order
// given. The text count and the numbering counters carry over from one paragraph to the next, so
// paragraphs must be handled in document order. RawRun and ParaSource hold views into the source
// XML, which must outlive them.
struct RawRun {
  std::string text;
  // The a:rPr start tag, read for attributes such as sz and b; rpr below is what lies between the
  // tags. Both stay empty for a run without a:rPr, so its lookups fall through to the inherited
  // values.
  std::string_view rpr_head;
  std::string_view rpr;
};

// With pct set, value is a ratio, 1.2 for a val of 120000; otherwise it is a length in pixels at
// 300 dpi.
struct Spacing {
  bool pct = false;
  float value = 0;
};

// Levels count from 0 in the lvl attribute but from 1 in the element names, so level 0 reads
// a:lvl1pPr.
std::string level_name(std::uint32_t level) { return fmt::format("a:lvl{}pPr", level + 1); }

std::optional<std::string_view> level_el(std::string_view style, std::uint32_t level) {
  if (style.empty()) return std::nullopt;
  auto sp = el_span(style, level_name(level), 0);
  if (!sp) return std::nullopt;
  // The element is returned with its tags, so that callers can read its attributes through head_of
  // and its children through content_of.
  return sp->whole(style);
}

std::string_view content_of(std::string_view whole) {
  const std::size_t gt = whole.find('>');
  // A slash just before the first '>' marks a self-closed element such as <a:lvl1pPr/>, which has
  // no content.
  if (gt == std::string_view::npos || (gt > 0 && whole[gt - 1] == '/')) return {};
  // The last closing tag is the element's own, so the closing tags of nested children stay inside
  // the content.
  const std::size_t close = whole.rfind("</");
  if (close == std::string_view::npos || close < gt) return {};
  return whole.substr(gt + 1, close - gt - 1);
}

std::optional<Spacing> spacing_in(std::string_view place, std::string_view name) {
  auto sp = el(place, name);
  if (!sp) return std::nullopt;
  if (auto pct = el_head(*sp, "a:spcPct")) {
    if (auto v = attr(*pct, "val")) {
      // A val of 90000 means 90% and is kept as 0.9. A percentage that does not parse falls
      // through to the points below.
      if (auto d = zaza::base::parse_f64(*v)) return Spacing{true, static_cast<float>(*d / 100000.0)};
    }
  }
  if (auto pts = el_head(*sp, "a:spcPts")) {
    if (auto v = attr(*pts, "val")) {
      // Hundredths of a point to pixels at 300 dpi: 1200 is 12 points, which gives 50.
      if (auto d = zaza::base::parse_f64(*v)) return Spacing{false, static_cast<float>(*d / 100.0 * 300.0 / 72.0)};
    }
  }
  return std::nullopt;
}

std::string fmt_spacing(const std::optional<Spacing>& s) {
  if (!s) return "None";
  return fmt::format("Some(({}, {}))", s->pct, s->value);
}

// `present` tells whether the attribute exists, not whether it is usable: a value that does not
// parse gives 0 with `present` set, and so keeps indent_of from asking the list styles.
float emu_attr(std::string_view head, std::string_view name, bool& present) {
  present = false;
  auto v = attr(head, name);
  if (!v) return 0;
  present = true;
  auto d = zaza::base::parse_f64(*v);
  if (!d || !std::isfinite(*d)) return 0;
  return emu_px(*d);
}

// The solid fill of a text's properties that is not inside its outline.
std::optional<Rgba> text_solid(std::string_view rpr, const ColorCtx& color) {
  std::size_t from = 0;
  const auto ln = el_span(rpr, "a:ln", 0);
  while (auto s = el_span(rpr, "a:solidFill", from)) {
    from = s->end;
    // A fill whose start lies within the a:ln span colours the outline, not the letters, so the
    // search moves on past its end.
    if (ln && s->start >= ln->start && s->start < ln->end) continue;
    // The first fill outside the outline decides: when its colour does not resolve, later solid
    // fills are not tried.
    return color.resolve(s->content(rpr), std::nullopt);
  }
  return std::nullopt;
}

// Reduces a gradient to one colour, the plain average of its stops. The positions of the stops are
// not weighed, and stops whose colour does not resolve are left out of both the sum and the count.
std::optional<Rgba> text_gradient(std::string_view rpr, const ColorCtx& color) {
  const auto ln = el_span(rpr, "a:ln", 0);
  std::size_t from = 0;
  while (auto g = el_span(rpr, "a:gradFill", from)) {
    from = g->end;
    if (ln && g->start >= ln->start && g->start < ln->end) continue;
    const std::string_view content = g->content(rpr);
    std::uint32_t sum[4] = {0, 0, 0, 0}, n = 0;
    std::size_t f = 0;
    while (auto gs = el_span(content, "a:gs", f)) {
      f = gs->end;
      if (auto c = color.resolve(gs->content(content), std::nullopt)) {
        for (int i = 0; i < 4; ++i) sum[i] += (*c)[i];
        ++n;
      }
    }
    // Also guards the divisions below against a count of zero.
    if (!n) return std::nullopt;
    // Integer division rounds down: two stops of 255 and 0 average to 127.
    return Rgba{static_cast<std::uint8_t>(sum[0] / n), static_cast<std::uint8_t>(sum[1] / n),
                static_cast<std::uint8_t>(sum[2] / n), static_cast<std::uint8_t>(sum[3] / n)};
  }
  return std::nullopt;
}

// Past 26 the letter is repeated: 27 gives "aa" and 53 gives "aaa". n must be at least 1, because
// n - 1 is unsigned and would wrap at 0.
std::string alpha_label(std::uint32_t n, bool upper) {
  const char letter = static_cast<char>((upper ? 'A' : 'a') + (n - 1) % 26);
  // The cap of 1000 letters bounds the label's length however large n grows.
  const std::uint32_t times = std::min<std::uint32_t>((n - 1) / 26 + 1, 1000);
  return std::string(times, letter);
}

std::string upper_ascii(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}


bool is_blank(std::string_view s) { return trim_space(s).empty(); }

bool truthy(std::optional<std::string_view> v) { return v && (*v == "true" || *v == "1"); }

}  // namespace

// Earlier list styles win. A style that has the level but not the attribute does not end the
// search; the next style is asked. An empty `child` reads the attribute from the level element's
// own start tag, as for marL or algn, instead of from a child such as a:buFont.
std::optional<std::string_view> chain_attr(const std::vector<std::string_view>& lst_styles, std::uint32_t level,
                                           std::string_view child, std::string_view name) {
  for (std::string_view style : lst_styles) {
    auto lv = level_el(style, level);
    if (!lv) continue;
    std::optional<std::string_view> v;
    if (child.empty()) {
      v = attr(head_of(*lv), name);
    } else if (auto h = el_head(content_of(*lv), child)) {
      v = attr(*h, name);
    }
    if (v) return v;
  }
  return std::nullopt;
}

// Builds a lower-case Roman numeral greedily. The table must run from largest to smallest and hold
// the subtractive pairs: 14 takes "x", leaving 4, which takes "iv". Zero gives an empty string.
std::string autonum_label(std::uint32_t n) {
  static constexpr std::pair<std::uint32_t, std::string_view> kTable[] = {
      {1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"}, {100, "c"}, {90, "xc"}, {50, "l"},
      {40, "xl"},  {10, "x"},   {9, "ix"},  {5, "v"},    {4, "iv"},  {1, "i"}};
  std::string out;
  for (auto [v, s] : kTable) {
    while (n >= v) {
      out += s;
      n -= v;
    }
  }
  return out;
}

namespace {

// Counts a run's text against the caps of its shape and of the deck, cutting it where one is
// reached (at a character boundary); false once the shape may take no more text.
bool take_text(std::string& text, std::uint64_t& shape_bytes) {
  // The min keeps the unsigned subtraction from wrapping if the count is already past the cap; the
  // room is then 0.
  std::uint64_t room = limits::kMaxShapeTextBytes - std::min(shape_bytes, limits::kMaxShapeTextBytes);
  std::uint32_t cut = limits::kCutShapeText;
  limits::ReadBudget* budget = limits::current_budget();
  if (budget) {
    const std::uint64_t deck_room = limits::kMaxTextBytes - std::min(budget->text_bytes, limits::kMaxTextBytes);
    // The tighter of the two caps sets the room, and its own code is the one noted if the text is
    // cut.
    if (deck_room < room) {
      room = deck_room;
      cut = limits::kCutText;
    }
  }
  bool full = false;
  // Text that fills the room exactly is kept whole and notes no cut, yet still returns false,
  // since nothing more would fit.
  if (text.size() >= room) {
    if (text.size() > room) {
      text.resize(zaza::base::utf8::prev_boundary(text, static_cast<std::size_t>(room)));
      limits::note_cut(cut);
    }
    full = true;
  }
  // Both counts take the size after the cut, so they add up what is really kept.
  shape_bytes += text.size();
  if (budget) budget->text_bytes += text.size();
  return !full;
}

// One a:p's properties as its runs, label and spacing read them: its own a:pPr, its list level,
// and that level's element in each list style (empty where a style has none).
struct ParaSource {
  // ppr is what lies inside a:pPr and ppr_tag is its start tag: child elements are sought in the
  // first, attributes such as lvl, marL and algn in the second.
  std::string_view ppr, ppr_tag;
  std::uint32_t level = 0;
  // Holds one entry per list style, empty ones included, so that an index here is also an index
  // into TextCtx::media; picture_bullet relies on this.
  std::vector<std::string_view> level_els;
  std::string_view def_head, def_content;  // the a:pPr's own a:defRPr
  std::string_view end_head;               // a:endParaRPr, for the size of an empty paragraph
  // The a:defRPr (head, content) of each style's level that has one, in style order.
  std::vector<std::pair<std::string_view, std::string_view>> level_defaults;
};

ParaSource read_para_source(std::string_view p, const std::vector<std::string_view>& styles) {
  ParaSource s;
  const auto ppr_sp = el_span(p, "a:pPr", 0);
  s.ppr = ppr_sp ? ppr_sp->content(p) : std::string_view();
  s.ppr_tag = ppr_sp ? head_of(ppr_sp->whole(p)) : std::string_view();
  if (auto lv = attr(s.ppr_tag, "lvl")) {
    // A lvl that does not parse or does not fit 32 bits leaves the paragraph at level 0.
    if (auto n = zaza::base::parse_u64(*lv, true); n && *n <= 0xFFFFFFFFull) s.level = static_cast<std::uint32_t>(*n);
  }
  for (std::string_view style : styles) {
    auto lv = level_el(style, s.level);
    s.level_els.push_back(lv ? *lv : std::string_view());
  }
  const auto def_sp = el_span(s.ppr, "a:defRPr", 0);
  s.def_head = def_sp ? head_of(def_sp->whole(s.ppr)) : std::string_view();
  s.def_content = def_sp ? def_sp->content(s.ppr) : std::string_view();
  s.end_head = el_head(p, "a:endParaRPr").value_or(std::string_view());
  // Unlike level_els, this list drops the styles that have nothing to give, so its indexes do not
  // match those of the list styles.
  for (std::string_view lv : s.level_els) {
    if (lv.empty()) continue;
    const std::string_view lc = content_of(lv);
    if (auto d = el_span(lc, "a:defRPr", 0)) s.level_defaults.emplace_back(head_of(d->whole(lc)), d->content(lc));
  }
  return s;
}

// An indent attribute (EMU) of the a:pPr, else of the list styles' level; 0 when absent.
float indent_of(const ParaSource& s, const std::vector<std::string_view>& styles, std::string_view name) {
  bool present = false;
  const float v = emu_attr(s.ppr_tag, name, present);
  if (present) return v;
  if (auto c = chain_attr(styles, s.level, "", name)) {
    auto d = zaza::base::parse_f64(*c);
    return d && std::isfinite(*d) ? emu_px(*d) : 0.0f;
  }
  return 0.0f;
}

// A place whose spacing element holds no readable value is passed over, and the search goes on to
// the next level element.
std::optional<Spacing> spacing_of(const ParaSource& s, std::string_view name) {
  if (auto sp = spacing_in(s.ppr, name)) return sp;
  for (std::string_view lv : s.level_els) {
    if (lv.empty()) continue;
    if (auto sp = spacing_in(lv, name)) return sp;
  }
  return std::nullopt;
}

// Runs, line breaks and fields in document order, each run's text counted against the caps;
// `text_full` is set once the shape may take no more.
std::vector<RawRun> read_runs(std::string_view p, std::uint32_t slide_no, std::uint64_t& shape_text,
                              bool& text_full) {
  std::vector<RawRun> raw;
  // hit->first is the position in this list: 0 is a run, 1 a break, 2 a field. The tests below
  // depend on that order.
  NextOf next(p, {"a:r", "a:br", "a:fld"});
  std::size_t rf = 0;
  while (auto hit = next.next(rf)) {
    rf = hit->second.end;
    const std::string_view whole = hit->second.whole(p);
    const std::string_view content = hit->second.content(p);
    if (hit->first == 1) {
      // A break is added to the run before it and so takes that run's style; one that opens the
      // paragraph gets a run without properties of its own. Breaks are not counted against the
      // text caps.
      if (raw.empty()) raw.push_back(RawRun{"\n", {}, {}});
      else raw.back().text += '\n';
      continue;
    }
    RawRun r;
    r.text = unescape(el(content, "a:t").value_or(std::string_view()));
    if (hit->first == 2) {
      // A slide-number field shows the number of the slide being read in place of the text stored
      // in the file.
      if (attr(head_of(whole), "type").value_or("").find("slidenum") != std::string_view::npos) {
        r.text = std::to_string(slide_no);
      }
    }
    if (!take_text(r.text, shape_text)) text_full = true;
    if (auto rs = el_span(content, "a:rPr", 0)) {
      r.rpr_head = head_of(rs->whole(content));
      r.rpr = rs->content(content);
    }
    raw.push_back(std::move(r));
    // The run that reached the cap has already been added with its shortened text; only what
    // follows it is dropped.
    if (text_full) break;
  }
  return raw;
}

// A run attribute from the run's own a:rPr, else the paragraph's a:defRPr, else a level's.
std::optional<std::string_view> inherited(const ParaSource& s, std::string_view own_head, std::string_view name) {
  if (auto v = attr(own_head, name)) return v;
  if (auto v = attr(s.def_head, name)) return v;
  for (auto [h, c] : s.level_defaults) {
    if (auto v = attr(h, name)) return v;
  }
  return std::nullopt;
}

// sz counts hundredths of a point and the result is in pixels at 300 dpi: 1800 is 18 points, which
// gives 75 at a scale of 1. A missing or unparsable size counts as 18 points. The scale is applied
// after the range check, so a scaled size may fall below 1 point.
float size_px(std::optional<std::string_view> sz, float font_scale) {
  float v = 1800;
  if (sz) {
    // Sizes run from 1 to 4,000 points; one outside (or overflowing) is held to that range.
    if (auto f = zaza::base::parse_f32(*sz); f && !std::isnan(*f)) v = std::min(std::max(*f, 100.0f), 400000.0f);
  }
  return font_scale * (v / 100.0f * 300.0f / 72.0f);
}

// +mn-lt and +mj-lt are DrawingML's references to the theme's minor and major Latin fonts; other
// names are used as written.
std::string resolve_face(std::string_view face, const Theme& theme) {
  if (face == "+mn-lt") return theme.minor;
  if (face == "+mj-lt") return theme.major;
  return std::string(face);
}

// The fill of a run's text: its own, else the paragraph's default, else a level's; solid before
// gradient at each place.
std::optional<Rgba> run_fill(const RawRun& r, const ParaSource& s, const ColorCtx& color) {
  std::optional<Rgba> c = text_solid(r.rpr, color);
  if (!c) c = text_gradient(r.rpr, color);
  if (!c) c = text_solid(s.def_content, color);
  if (!c) c = text_gradient(s.def_content, color);
  for (auto [h, lc] : s.level_defaults) {
    if (c) break;
    c = text_solid(lc, color);
    if (!c) c = text_gradient(lc, color);
  }
  return c;
}

StyledRun style_run(const RawRun& r, const ParaSource& s, const Theme& theme, const ColorCtx& color,
                    float font_scale) {
  StyledRun out;
  out.text = r.text;
  out.size = size_px(inherited(s, r.rpr_head, "sz"), font_scale);
  // A run with b="0" ends the search with a value that is false, so it can switch off bold
  // inherited from the paragraph or a level.
  out.bold = truthy(inherited(s, r.rpr_head, "b"));
  out.italic = truthy(inherited(s, r.rpr_head, "i"));
  // Unlike size, bold and italic, underline and strike are read from the run's own a:rPr alone.
  if (auto u = attr(r.rpr_head, "u")) out.underline = *u != "none";
  if (auto st = attr(r.rpr_head, "strike")) out.strike = *st != "noStrike";
  std::optional<std::string_view> face;
  // An a:latin without a typeface leaves `face` unset, so the search goes on outward to the levels
  // and at last to the theme's minor font.
  for (std::string_view scope : {r.rpr, s.def_content}) {
    if (face) break;
    if (auto l = el_head(scope, "a:latin")) face = attr(*l, "typeface");
  }
  for (auto [h, c] : s.level_defaults) {
    if (face) break;
    if (auto l = el_head(c, "a:latin")) face = attr(*l, "typeface");
  }
  out.font = face ? resolve_face(*face, theme) : theme.minor;
  out.family = map_font_family(out.font);
  // When no fill is found at the run, the paragraph or a level, the text takes the scheme colour
  // tx1.
  if (auto c = run_fill(r, s, color)) out.color = {(*c)[0], (*c)[1], (*c)[2]};
  else out.color = color.scheme("tx1");
  // The letters get a stroke only when the outline has a solid fill that resolves and no a:noFill.
  // The stroke is made opaque whatever alpha the colour carries.
  if (auto ln = el(r.rpr, "a:ln")) {
    if (!el_span(*ln, "a:noFill", 0)) {
      if (auto solid = el(*ln, "a:solidFill")) {
        if (auto oc = color.resolve(*solid, std::nullopt)) out.stroke_color = {(*oc)[0], (*oc)[1], (*oc)[2], 255};
      }
    }
  }
  return out;
}

// The number `n` as an a:buAutoNum scheme writes it, with its parentheses or period.
std::string auto_number_label(std::string_view scheme, std::uint32_t n) {
  std::string num;
  // The 12-character prefix matches alphaLcParenR and alphaLcParenBoth alike; the brackets are
  // left to the tests at the end. So alphaLcParenBoth with 2 gives "(b)" and romanUcPeriod with 4
  // gives "IV.". A scheme not matched here is written in decimal digits.
  if (scheme.substr(0, 12) == "alphaLcParen" || scheme == "alphaLcPeriod") num = alpha_label(n, false);
  else if (scheme.substr(0, 12) == "alphaUcParen" || scheme == "alphaUcPeriod") num = alpha_label(n, true);
  else if (scheme.substr(0, 7) == "romanLc") num = autonum_label(n);
  else if (scheme.substr(0, 7) == "romanUc") num = upper_ascii(autonum_label(n));
  else num = std::to_string(n);
  if (scheme.find("ParenBoth") != std::string_view::npos) return "(" + num + ")";
  if (scheme.find("ParenR") != std::string_view::npos) return num + ")";
  return num + ".";
}

// A bullet character of a symbol font becomes the Unicode shape it draws there.
std::string char_bullet_label(std::string t, const ParaSource& s, const std::vector<std::string_view>& styles) {
  std::optional<std::string_view> face;
  if (auto h = el_head(s.ppr, "a:buFont")) face = attr(*h, "typeface");
  if (!face) face = chain_attr(styles, s.level, "a:buFont", "typeface");
  const std::string lf = zaza::base::ascii_lower(face.value_or(""));
  // Matching part of the lower-cased name also takes in variants such as Wingdings 2 and Wingdings
  // 3.
  if (lf.find("wingding") != std::string::npos || lf.find("webding") != std::string::npos ||
      lf.find("symbol") != std::string::npos || lf.find("monotype sorts") != std::string::npos) {
    // In such a font a letter is only a code for a shape; drawn in an ordinary text font it would
    // show as the letter itself. Codes not listed here become a plain round bullet.
    if (t == "l" || t == "m") t = "\u25CF";
    else if (t == "n") t = "\u25A0";
    else if (t == "o" || t == "p" || t == "q" || t == "r") t = "\u25AA";
    else if (t.size() == 1 && t[0] >= 's' && t[0] <= 'x') t = "\u25C6";
    else t = "\u2022";
  }
  return t;
}

// The picture of an a:buBlip bullet, sized by a:buSzPct against the first run; nothing when the
// picture is missing or does not decode.
std::optional<ParaImg> picture_bullet(const ParaSource& s, const TextCtx& ctx, const std::vector<StyledRun>& runs) {
  std::optional<std::string_view> rid;
  // The entry whose media map resolves the id: a relationship id has meaning only within the part
  // that holds it. An id from a level uses the entry of that level's list style; one from the
  // paragraph itself uses entry 0.
  std::size_t k = 0;
  if (auto bb = el(s.ppr, "a:buBlip")) {
    if (auto b = el_head(*bb, "a:blip")) rid = attr(*b, "r:embed");
  } else {
    for (std::size_t e = 0; e < s.level_els.size() && !rid; ++e) {
      if (s.level_els[e].empty()) continue;
      if (auto bb2 = el(s.level_els[e], "a:buBlip")) {
        if (auto b = el_head(*bb2, "a:blip")) {
          if ((rid = attr(*b, "r:embed"))) k = e;
        }
      }
    }
  }
  std::optional<RgbaPicture> img;
  if (rid && k < ctx.media.size() && ctx.media[k]) {
    if (auto it = ctx.media[k]->find(std::string(*rid)); it != ctx.media[k]->end()) img = decode_picture(it->second);
  }
  if (!img || runs.empty()) return std::nullopt;
  float scale = 1;
  std::optional<std::string_view> pct;
  if (auto h = el_head(s.ppr, "a:buSzPct")) pct = attr(*h, "val");
  if (!pct) pct = chain_attr(ctx.lst_styles, s.level, "a:buSzPct", "val");
  if (pct) {
    if (auto f = zaza::base::parse_f32(*pct)) scale = *f / 100000.0f;
  }
  ParaImg pi;
  // At 50000 the scale is 0.5, so beside a first run of 75 pixels the picture is 37.5 high. The
  // width follows from the picture's proportions, and a picture of height 0 is taken as square.
  pi.h = scale * runs.front().size;
  pi.w = img->height ? pi.h * static_cast<float>(img->width) / static_cast<float>(img->height) : pi.h;
  pi.px_w = img->width;
  pi.px_h = img->height;
  pi.pixels = std::move(img->pixels);
  return pi;
}

// What a paragraph's bullet is: a label (empty for a picture bullet, whose picture comes too),
// or nothing.
struct Bullet {
  std::optional<std::string> label;
  std::optional<ParaImg> picture;
};

// The paragraph's own a:pPr decides first, then the first list style whose level names a bullet
// kind. A numbered paragraph advances the counter of its level.
Bullet bullet_of(const ParaSource& s, const TextCtx& ctx, const std::vector<StyledRun>& runs,
                 std::array<std::uint32_t, 9>& counters) {
  const auto& styles = ctx.lst_styles;
  const bool ppr_none = el_span(s.ppr, "a:buNone", 0).has_value();
  const bool ppr_char = el_span(s.ppr, "a:buChar", 0).has_value();
  const bool ppr_auto = el_span(s.ppr, "a:buAutoNum", 0).has_value();
  const bool ppr_blip = el_span(s.ppr, "a:buBlip", 0).has_value();
  bool none_flag = false;
  std::optional<std::size_t> bullet_level;  // first style entry whose level names a bullet kind
  for (std::size_t k = 0; k < s.level_els.size(); ++k) {
    const std::string_view lv = s.level_els[k];
    if (lv.empty()) continue;
    if (el_span(lv, "a:buNone", 0) || el_span(lv, "a:buChar", 0) || el_span(lv, "a:buAutoNum", 0) ||
        el_span(lv, "a:buBlip", 0)) {
      bullet_level = k;
      break;
    }
  }
  // The paragraph's own a:buNone switches the bullet off, and its own character or number
  // overrides an a:buNone in the list styles.
  if (ppr_none) none_flag = true;
  else if (ppr_char || ppr_auto) none_flag = false;
  else if (bullet_level) none_flag = el_span(s.level_els[*bullet_level], "a:buNone", 0).has_value();
  std::optional<std::string> bullet_text;
  if (auto h = el_head(s.ppr, "a:buChar")) {
    if (auto c = attr(*h, "char")) bullet_text = unescape(*c);
  } else if (!ppr_none) {
    if (auto c = chain_attr(styles, s.level, "a:buChar", "char")) bullet_text = unescape(*c);
  }
  std::optional<std::string_view> scheme;
  if (auto h = el_head(s.ppr, "a:buAutoNum")) scheme = attr(*h, "type");
  else if (!ppr_none) scheme = chain_attr(styles, s.level, "a:buAutoNum", "type");
  bool picture = ppr_blip;
  // An inherited picture counts only when the paragraph names no bullet kind, and only the first
  // style entry that names a kind is asked for it.
  if (!ppr_none && !ppr_char && !ppr_auto && !ppr_blip && bullet_level) {
    picture = el_span(s.level_els[*bullet_level], "a:buBlip", 0).has_value();
  }
  Bullet out;
  // Returning before the counter is touched keeps a paragraph without a bullet from using up a
  // number.
  if (none_flag) return out;
  if (scheme) {
    // There are nine counters, for levels 0 to 8. Deeper levels share the last one, which keeps
    // the index inside the array.
    const std::uint32_t idx = std::min<std::uint32_t>(s.level, 8);
    // The counter is raised before use, so a level's first number is 1, as alpha_label needs.
    out.label = auto_number_label(*scheme, ++counters[idx]);
  } else if (bullet_text) {
    out.label = char_bullet_label(*bullet_text, s, styles);
  } else if (picture) {
    out.picture = picture_bullet(s, ctx, runs);
    // The empty label still leads to a label run, which then holds just the tab. A picture that
    // could not be obtained is replaced by a filled circle.
    out.label = out.picture ? "" : "\u25CF";
  }
  return out;
}

// Puts the label before the runs as a run of its own (the first run's style, the bullet's colour
// when one is given), followed by a tab.
void add_label(Para& para, std::vector<StyledRun>& runs, const std::string& label, const ParaSource& s,
               const ColorCtx& color) {
  // `runs` must not be empty; parse_txbody calls this only after it has found a run with visible
  // text.
  StyledRun b = runs.front();
  b.text = label + "\t";
  std::optional<Rgba> bc;
  if (auto h = el(s.ppr, "a:buClr")) bc = color.resolve(*h, std::nullopt);
  // The search ends at the first level whose a:buClr resolves; with none, the label keeps the
  // first run's colour.
  for (std::size_t e = 0; e < s.level_els.size() && !bc; ++e) {
    if (s.level_els[e].empty()) continue;
    if (auto h = el(s.level_els[e], "a:buClr")) bc = color.resolve(*h, std::nullopt);
  }
  if (bc) b.color = {(*bc)[0], (*bc)[1], (*bc)[2]};
  // Counts bytes, tab included: the label "1." gives 3. It is taken before b is moved into the
  // list.
  para.label_len = b.text.size();
  runs.insert(runs.begin(), std::move(b));
}

// The size and face of the paragraph mark: the first text run's, else (an empty paragraph) the
// a:endParaRPr's or inherited size in the theme's minor font.
std::pair<float, std::string> mark_font(const std::vector<StyledRun>& runs, bool has_label, const ParaSource& s,
                                        const Theme& theme, float font_scale) {
  // add_label puts the label at index 0, so the first text run is then at index 1.
  if (!runs.empty()) return {runs[has_label ? 1 : 0].size, runs[has_label ? 1 : 0].font};
  std::optional<std::string_view> sz = attr(s.end_head, "sz");
  if (!sz) sz = attr(s.def_head, "sz");
  for (auto [h, c] : s.level_defaults) {
    if (sz) break;
    sz = attr(h, "sz");
  }
  return {size_px(sz, font_scale), theme.minor};
}

// Spacing before, after and between lines, as a:spcBef, a:spcAft and a:lnSpc give it; a
// percentage counts against the first run's size.
void set_spacing(Para& para, const ParaSource& s, const TextCtx& ctx) {
  const auto ln_spc = spacing_of(s, "a:lnSpc");
  const auto spc_bef = spacing_of(s, "a:spcBef");
  const auto spc_aft = spacing_of(s, "a:spcAft");
  // An empty paragraph counts as 75 pixels, which is 18 points at 300 dpi. Against that base a
  // spacing of 20% gives 15 pixels.
  const float base = para.runs.empty() ? 75.0f : para.runs.front().size;
  auto space = [&](const std::optional<Spacing>& sp) {
    if (!sp) return 0.0f;
    return sp->pct ? sp->value * base : sp->value;
  };
  para.space_before = space(spc_bef);
  para.space_after = space(spc_aft);
  if (ln_spc && ln_spc->pct) {
    // The reduction is subtracted from the multiplier, not multiplied in: 0.9 with a reduction of
    // 0.2 gives 0.7. The floor of 0.3 keeps lines from collapsing onto each other.
    para.line_mult = std::max(ln_spc->value - ctx.line_reduction, 0.3f);
  } else {
    para.line_mult = std::max(1 - ctx.line_reduction, 0.3f);
  }
  // Spacing given in points sets a line height in pixels; line_mult then comes from the branch
  // above, as if no line spacing had been given.
  if (ln_spc && !ln_spc->pct) para.line_height = LineHeight{ln_spc->value, 1};
}

// Prints the spacings as they stand after inheritance, with the paragraph's first text; called
// only when DBG_PPTX is set.
void trace_para(std::string_view p, const ParaSource& s) {
  const std::string_view first_t = el(p, "a:t").value_or(std::string_view());
  zaza::base::trace_line(fmt::format("PARA lvl{} lnSpc={} spcBef={} spcAft={} txt={}", s.level,
                                     fmt_spacing(spacing_of(s, "a:lnSpc")), fmt_spacing(spacing_of(s, "a:spcBef")),
                                     fmt_spacing(spacing_of(s, "a:spcAft")), zaza::base::trace_quote(first_t)));
}

}  // namespace

// ctx.color must be set, since it is dereferenced without a test; ctx.theme may be null, and a
// default Theme then takes its place. Each a:p that is read yields one block, even an empty one,
// so blank lines keep their height. Reading stops after the paragraph in which the text cap is
// reached.
std::vector<Block> parse_txbody(std::string_view xml, const TextCtx& ctx) {
  std::vector<Block> out;
  std::uint64_t shape_text = 0;
  bool text_full = false;
  // Kept for the whole body, so numbering carries on across paragraphs that have no number.
  std::array<std::uint32_t, 9> counters{};
  const ColorCtx& color = *ctx.color;
  const Theme default_theme;
  const Theme& theme = ctx.theme ? *ctx.theme : default_theme;
  std::size_t from = 0;
  while (auto psp = el_span(xml, "a:p", from)) {
    if (text_full) break;
    from = psp->end;
    const std::string_view p = psp->content(xml);
    const ParaSource s = read_para_source(p, ctx.lst_styles);
    if (zaza::base::env_set("DBG_PPTX")) trace_para(p, s);

    std::vector<StyledRun> runs;
    for (const RawRun& r : read_runs(p, ctx.slide_no, shape_text, text_full)) {
      // Dropping empty runs here means that the first run, whose size and style serve the bullet
      // and the spacing, is one that has text.
      if (!r.text.empty()) runs.push_back(style_run(r, s, theme, color, ctx.font_scale));
    }

    Para para;
    bool has_label = false;
    std::optional<ParaImg> bullet_pic;
    // A paragraph of blanks alone gets no bullet and, as bullet_of is not called, does not advance
    // the numbering.
    if (std::any_of(runs.begin(), runs.end(), [](const StyledRun& r) { return !is_blank(r.text); })) {
      Bullet bullet = bullet_of(s, ctx, runs, counters);
      bullet_pic = std::move(bullet.picture);
      if (bullet.label) {
        add_label(para, runs, *bullet.label, s, color);
        has_label = true;
      }
    }

    const float indent = indent_of(s, ctx.lst_styles, "indent");
    // Must come before the runs are moved into the paragraph below, while set_spacing must come
    // after, because it reads para.runs.
    const auto [size, face] = mark_font(runs, has_label, s, theme, ctx.font_scale);
    para.runs = std::move(runs);
    set_spacing(para, s, ctx);
    if (bullet_pic) para.images.push_back(std::move(*bullet_pic));
    para.indent_left = indent_of(s, ctx.lst_styles, "marL");
    para.indent_first = indent;
    para.mark_size = size;
    para.family = map_font_family(face);
    para.line_ratio = substituted_line_ratio(face, para.family);
    // In a list paragraph with a hanging (negative) indent the tab is as wide as the hang, so an
    // indent of -112.5 gives 112.5 and the tab after the label matches it. Otherwise it is 225
    // pixels, three quarters of an inch at 300 dpi.
    para.default_tab = has_label && indent < -0.5f ? -indent : 225.0f;
    para.is_list = has_label;
    std::optional<std::string_view> algn = attr(s.ppr_tag, "algn");
    if (!algn) algn = chain_attr(ctx.lst_styles, s.level, "", "algn");
    const std::string_view a = algn.value_or("");
    // 0 is left alignment, and also covers a missing value and those not named here.
    para.align = a == "r" ? 2 : a == "ctr" ? 1 : a == "just" ? 3 : 0;
    para.space_additive = true;
    out.push_back(std::move(para));
  }
  return out;
}

}  // namespace dadedi_zod::pptx
