// Text bodies to paragraphs; see text_body.hpp.
#include "pptx/text_body.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include <fmt/format.h>

#include "layout/fonts.hpp"
#include "pptx/picture.hpp"
#include "pptx/scan.hpp"
#include "zaza/base/env.hpp"
#include "zaza/base/num.hpp"
#include "zaza/base/trace.hpp"
#include "zaza/base/utf8.hpp"
#include "zaza/base/ascii.hpp"

namespace dadedi_zod::pptx {
namespace {

struct RawRun {
  std::string text;
  std::string_view rpr_head;
  std::string_view rpr;
};

struct Spacing {
  bool pct = false;
  float value = 0;
};

std::string level_name(std::uint32_t level) { return fmt::format("a:lvl{}pPr", level + 1); }

std::optional<std::string_view> level_el(std::string_view style, std::uint32_t level) {
  if (style.empty()) return std::nullopt;
  auto sp = el_span(style, level_name(level), 0);
  if (!sp) return std::nullopt;
  return sp->whole(style);
}

std::string_view content_of(std::string_view whole) {
  const std::size_t gt = whole.find('>');
  if (gt == std::string_view::npos || (gt > 0 && whole[gt - 1] == '/')) return {};
  const std::size_t close = whole.rfind("</");
  if (close == std::string_view::npos || close < gt) return {};
  return whole.substr(gt + 1, close - gt - 1);
}

std::optional<Spacing> spacing_in(std::string_view place, std::string_view name) {
  auto sp = el(place, name);
  if (!sp) return std::nullopt;
  if (auto pct = el_head(*sp, "a:spcPct")) {
    if (auto v = attr(*pct, "val")) {
      if (auto d = zaza::base::parse_f64(*v)) return Spacing{true, static_cast<float>(*d / 100000.0)};
    }
  }
  if (auto pts = el_head(*sp, "a:spcPts")) {
    if (auto v = attr(*pts, "val")) {
      if (auto d = zaza::base::parse_f64(*v)) return Spacing{false, static_cast<float>(*d / 100.0 * 300.0 / 72.0)};
    }
  }
  return std::nullopt;
}

std::string fmt_spacing(const std::optional<Spacing>& s) {
  if (!s) return "None";
  return fmt::format("Some(({}, {}))", s->pct, s->value);
}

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
    if (ln && s->start >= ln->start && s->start < ln->end) continue;
    return color.resolve(s->content(rpr), std::nullopt);
  }
  return std::nullopt;
}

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
    if (!n) return std::nullopt;
    return Rgba{static_cast<std::uint8_t>(sum[0] / n), static_cast<std::uint8_t>(sum[1] / n),
                static_cast<std::uint8_t>(sum[2] / n), static_cast<std::uint8_t>(sum[3] / n)};
  }
  return std::nullopt;
}

std::string alpha_label(std::uint32_t n, bool upper) {
  const char letter = static_cast<char>((upper ? 'A' : 'a') + (n - 1) % 26);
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
  std::uint64_t room = limits::kMaxShapeTextBytes - std::min(shape_bytes, limits::kMaxShapeTextBytes);
  std::uint32_t cut = limits::kCutShapeText;
  limits::ReadBudget* budget = limits::current_budget();
  if (budget) {
    const std::uint64_t deck_room = limits::kMaxTextBytes - std::min(budget->text_bytes, limits::kMaxTextBytes);
    if (deck_room < room) {
      room = deck_room;
      cut = limits::kCutText;
    }
  }
  bool full = false;
  if (text.size() >= room) {
    if (text.size() > room) {
      text.resize(zaza::base::utf8::prev_boundary(text, static_cast<std::size_t>(room)));
      limits::note_cut(cut);
    }
    full = true;
  }
  shape_bytes += text.size();
  if (budget) budget->text_bytes += text.size();
  return !full;
}

}  // namespace

std::vector<Block> parse_txbody(std::string_view xml, const TextCtx& ctx) {
  std::vector<Block> out;
  std::uint64_t shape_text = 0;
  bool text_full = false;
  std::array<std::uint32_t, 9> counters{};
  const ColorCtx& color = *ctx.color;
  const Theme default_theme;
  const Theme& theme = ctx.theme ? *ctx.theme : default_theme;
  const auto& styles = ctx.lst_styles;
  std::size_t from = 0;
  while (auto psp = el_span(xml, "a:p", from)) {
    if (text_full) break;
    from = psp->end;
    const std::string_view p = psp->content(xml);
    const auto ppr_sp = el_span(p, "a:pPr", 0);
    const std::string_view ppr = ppr_sp ? ppr_sp->content(p) : std::string_view();
    const std::string_view ppr_tag = ppr_sp ? head_of(ppr_sp->whole(p)) : std::string_view();

    std::uint32_t level = 0;
    if (auto lv = attr(ppr_tag, "lvl")) {
      if (auto n = zaza::base::parse_u64(*lv, true); n && *n <= 0xFFFFFFFFull) level = static_cast<std::uint32_t>(*n);
    }
    std::optional<std::string_view> algn = attr(ppr_tag, "algn");
    if (!algn) algn = chain_attr(styles, level, "", "algn");
    auto indent_of = [&](std::string_view name) {
      bool present = false;
      const float v = emu_attr(ppr_tag, name, present);
      if (present) return v;
      if (auto c = chain_attr(styles, level, "", name)) {
        auto d = zaza::base::parse_f64(*c);
        return d && std::isfinite(*d) ? emu_px(*d) : 0.0f;
      }
      return 0.0f;
    };
    const float mar_l = indent_of("marL");
    const float indent = indent_of("indent");

    std::vector<std::string_view> level_els;
    for (std::string_view style : styles) {
      auto lv = level_el(style, level);
      level_els.push_back(lv ? *lv : std::string_view());
    }
    auto spacing = [&](std::string_view name) -> std::optional<Spacing> {
      if (auto s = spacing_in(ppr, name)) return s;
      for (std::string_view lv : level_els) {
        if (lv.empty()) continue;
        if (auto s = spacing_in(lv, name)) return s;
      }
      return std::nullopt;
    };
    const auto ln_spc = spacing("a:lnSpc");
    const auto spc_bef = spacing("a:spcBef");
    const auto spc_aft = spacing("a:spcAft");
    if (zaza::base::env_set("DBG_PPTX")) {
      const std::string_view first_t = el(p, "a:t").value_or(std::string_view());
      zaza::base::trace_line(fmt::format("PARA lvl{} lnSpc={} spcBef={} spcAft={} txt={}", level, fmt_spacing(ln_spc),
                                         fmt_spacing(spc_bef), fmt_spacing(spc_aft),
                                         zaza::base::trace_quote(first_t)));
    }

    // Runs, line breaks and fields in document order.
    std::vector<RawRun> raw;
    NextOf next(p, {"a:r", "a:br", "a:fld"});
    std::size_t rf = 0;
    while (auto hit = next.next(rf)) {
      rf = hit->second.end;
      const std::string_view whole = hit->second.whole(p);
      const std::string_view content = hit->second.content(p);
      if (hit->first == 1) {
        if (raw.empty()) raw.push_back(RawRun{"\n", {}, {}});
        else raw.back().text += '\n';
        continue;
      }
      RawRun r;
      r.text = unescape(el(content, "a:t").value_or(std::string_view()));
      if (hit->first == 2) {
        if (attr(head_of(whole), "type").value_or("").find("slidenum") != std::string_view::npos) {
          r.text = std::to_string(ctx.slide_no);
        }
      }
      if (!take_text(r.text, shape_text)) text_full = true;
      if (auto rs = el_span(content, "a:rPr", 0)) {
        r.rpr_head = head_of(rs->whole(content));
        r.rpr = rs->content(content);
      }
      raw.push_back(std::move(r));
      if (text_full) break;
    }

    const auto def_sp = el_span(ppr, "a:defRPr", 0);
    const std::string_view def_head = def_sp ? head_of(def_sp->whole(ppr)) : std::string_view();
    const std::string_view def_content = def_sp ? def_sp->content(ppr) : std::string_view();
    const std::string_view end_head = el_head(p, "a:endParaRPr").value_or(std::string_view());
    std::vector<std::pair<std::string_view, std::string_view>> level_defaults;
    for (std::string_view lv : level_els) {
      if (lv.empty()) continue;
      const std::string_view lc = content_of(lv);
      if (auto d = el_span(lc, "a:defRPr", 0)) level_defaults.emplace_back(head_of(d->whole(lc)), d->content(lc));
    }
    auto inherited = [&](std::string_view own_head, std::string_view name) -> std::optional<std::string_view> {
      if (auto v = attr(own_head, name)) return v;
      if (auto v = attr(def_head, name)) return v;
      for (auto [h, c] : level_defaults) {
        if (auto v = attr(h, name)) return v;
      }
      return std::nullopt;
    };
    auto size_px = [&](std::optional<std::string_view> sz) {
      float v = 1800;
      if (sz) {
        // Sizes run from 1 to 4,000 points; one outside (or overflowing) is held to that range.
        if (auto f = zaza::base::parse_f32(*sz); f && !std::isnan(*f)) v = std::min(std::max(*f, 100.0f), 400000.0f);
      }
      return ctx.font_scale * (v / 100.0f * 300.0f / 72.0f);
    };
    auto resolve_face = [&](std::string_view face) -> std::string {
      if (face == "+mn-lt") return theme.minor;
      if (face == "+mj-lt") return theme.major;
      return std::string(face);
    };

    std::vector<StyledRun> runs;
    for (const RawRun& r : raw) {
      if (r.text.empty()) continue;
      StyledRun s;
      s.text = r.text;
      s.size = size_px(inherited(r.rpr_head, "sz"));
      s.bold = truthy(inherited(r.rpr_head, "b"));
      s.italic = truthy(inherited(r.rpr_head, "i"));
      if (auto u = attr(r.rpr_head, "u")) s.underline = *u != "none";
      if (auto st = attr(r.rpr_head, "strike")) s.strike = *st != "noStrike";
      std::optional<std::string_view> face;
      for (std::string_view scope : {r.rpr, def_content}) {
        if (face) break;
        if (auto l = el_head(scope, "a:latin")) face = attr(*l, "typeface");
      }
      for (auto [h, c] : level_defaults) {
        if (face) break;
        if (auto l = el_head(c, "a:latin")) face = attr(*l, "typeface");
      }
      s.font = face ? resolve_face(*face) : theme.minor;
      s.family = map_font_family(s.font);
      std::optional<Rgba> c = text_solid(r.rpr, color);
      if (!c) c = text_gradient(r.rpr, color);
      if (!c) c = text_solid(def_content, color);
      if (!c) c = text_gradient(def_content, color);
      for (auto [h, lc] : level_defaults) {
        if (c) break;
        c = text_solid(lc, color);
        if (!c) c = text_gradient(lc, color);
      }
      if (c) s.color = {(*c)[0], (*c)[1], (*c)[2]};
      else s.color = color.scheme("tx1");
      if (auto ln = el(r.rpr, "a:ln")) {
        if (!el_span(*ln, "a:noFill", 0)) {
          if (auto solid = el(*ln, "a:solidFill")) {
            if (auto oc = color.resolve(*solid, std::nullopt)) s.stroke_color = {(*oc)[0], (*oc)[1], (*oc)[2], 255};
          }
        }
      }
      runs.push_back(std::move(s));
    }

    Para para;
    bool has_label = false;
    std::optional<ParaImg> bullet_pic;
    const bool eligible = std::any_of(runs.begin(), runs.end(), [](const StyledRun& r) { return !is_blank(r.text); });
    if (eligible) {
      const bool ppr_none = el_span(ppr, "a:buNone", 0).has_value();
      const bool ppr_char = el_span(ppr, "a:buChar", 0).has_value();
      const bool ppr_auto = el_span(ppr, "a:buAutoNum", 0).has_value();
      const bool ppr_blip = el_span(ppr, "a:buBlip", 0).has_value();
      bool none_flag = false;
      std::optional<std::size_t> bullet_level;  // first style entry whose level names a bullet kind
      for (std::size_t k = 0; k < level_els.size(); ++k) {
        const std::string_view lv = level_els[k];
        if (lv.empty()) continue;
        if (el_span(lv, "a:buNone", 0) || el_span(lv, "a:buChar", 0) || el_span(lv, "a:buAutoNum", 0) ||
            el_span(lv, "a:buBlip", 0)) {
          bullet_level = k;
          break;
        }
      }
      if (ppr_none) none_flag = true;
      else if (ppr_char || ppr_auto) none_flag = false;
      else if (bullet_level) none_flag = el_span(level_els[*bullet_level], "a:buNone", 0).has_value();
      std::optional<std::string> bullet_text;
      if (auto h = el_head(ppr, "a:buChar")) {
        if (auto c = attr(*h, "char")) bullet_text = unescape(*c);
      } else if (!ppr_none) {
        if (auto c = chain_attr(styles, level, "a:buChar", "char")) bullet_text = unescape(*c);
      }
      std::optional<std::string_view> scheme;
      if (auto h = el_head(ppr, "a:buAutoNum")) scheme = attr(*h, "type");
      else if (!ppr_none) scheme = chain_attr(styles, level, "a:buAutoNum", "type");
      bool picture = ppr_blip;
      if (!ppr_none && !ppr_char && !ppr_auto && !ppr_blip && bullet_level) {
        picture = el_span(level_els[*bullet_level], "a:buBlip", 0).has_value();
      }
      std::optional<std::string> label;
      if (none_flag) {
      } else if (scheme) {
        const std::uint32_t idx = std::min<std::uint32_t>(level, 8);
        const std::uint32_t n = ++counters[idx];
        const std::string_view s = *scheme;
        std::string num;
        if (s.substr(0, 12) == "alphaLcParen" || s == "alphaLcPeriod") num = alpha_label(n, false);
        else if (s.substr(0, 12) == "alphaUcParen" || s == "alphaUcPeriod") num = alpha_label(n, true);
        else if (s.substr(0, 7) == "romanLc") num = autonum_label(n);
        else if (s.substr(0, 7) == "romanUc") num = upper_ascii(autonum_label(n));
        else num = std::to_string(n);
        if (s.find("ParenBoth") != std::string_view::npos) label = "(" + num + ")";
        else if (s.find("ParenR") != std::string_view::npos) label = num + ")";
        else label = num + ".";
      } else if (bullet_text) {
        std::optional<std::string_view> face;
        if (auto h = el_head(ppr, "a:buFont")) face = attr(*h, "typeface");
        if (!face) face = chain_attr(styles, level, "a:buFont", "typeface");
        const std::string lf = zaza::base::ascii_lower(face.value_or(""));
        std::string t = *bullet_text;
        if (lf.find("wingding") != std::string::npos || lf.find("webding") != std::string::npos ||
            lf.find("symbol") != std::string::npos || lf.find("monotype sorts") != std::string::npos) {
          if (t == "l" || t == "m") t = "\u25CF";
          else if (t == "n") t = "\u25A0";
          else if (t == "o" || t == "p" || t == "q" || t == "r") t = "\u25AA";
          else if (t.size() == 1 && t[0] >= 's' && t[0] <= 'x') t = "\u25C6";
          else t = "\u2022";
        }
        label = t;
      } else if (picture) {
        std::optional<std::string_view> rid;
        std::size_t k = 0;
        if (auto bb = el(ppr, "a:buBlip")) {
          if (auto b = el_head(*bb, "a:blip")) rid = attr(*b, "r:embed");
        } else {
          for (std::size_t e = 0; e < level_els.size() && !rid; ++e) {
            if (level_els[e].empty()) continue;
            if (auto bb2 = el(level_els[e], "a:buBlip")) {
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
        if (img && !runs.empty()) {
          float s = 1;
          std::optional<std::string_view> pct;
          if (auto h = el_head(ppr, "a:buSzPct")) pct = attr(*h, "val");
          if (!pct) pct = chain_attr(styles, level, "a:buSzPct", "val");
          if (pct) {
            if (auto f = zaza::base::parse_f32(*pct)) s = *f / 100000.0f;
          }
          ParaImg pi;
          pi.h = s * runs.front().size;
          pi.w = img->height ? pi.h * static_cast<float>(img->width) / static_cast<float>(img->height) : pi.h;
          pi.px_w = img->width;
          pi.px_h = img->height;
          pi.pixels = std::move(img->pixels);
          bullet_pic = std::move(pi);
          label = "";
        } else {
          label = "\u25CF";
        }
      }
      if (label && !runs.empty()) {
        StyledRun b = runs.front();
        b.text = *label + "\t";
        std::optional<Rgba> bc;
        if (auto h = el(ppr, "a:buClr")) bc = color.resolve(*h, std::nullopt);
        for (std::size_t e = 0; e < level_els.size() && !bc; ++e) {
          if (level_els[e].empty()) continue;
          if (auto h = el(level_els[e], "a:buClr")) bc = color.resolve(*h, std::nullopt);
        }
        if (bc) b.color = {(*bc)[0], (*bc)[1], (*bc)[2]};
        para.label_len = b.text.size();
        runs.insert(runs.begin(), std::move(b));
        has_label = true;
      }
    }

    float size;
    std::string face;
    if (!runs.empty()) {
      size = runs[has_label ? 1 : 0].size;
      face = runs[has_label ? 1 : 0].font;
    } else {
      std::optional<std::string_view> sz = attr(end_head, "sz");
      if (!sz) sz = attr(def_head, "sz");
      for (auto [h, c] : level_defaults) {
        if (sz) break;
        sz = attr(h, "sz");
      }
      size = size_px(sz);
      face = theme.minor;
    }
    const float base = runs.empty() ? 75.0f : runs.front().size;
    auto space = [&](const std::optional<Spacing>& s) {
      if (!s) return 0.0f;
      return s->pct ? s->value * base : s->value;
    };
    para.space_before = space(spc_bef);
    para.space_after = space(spc_aft);
    if (ln_spc && ln_spc->pct) {
      para.line_mult = std::max(ln_spc->value - ctx.line_reduction, 0.3f);
    } else {
      para.line_mult = std::max(1 - ctx.line_reduction, 0.3f);
    }
    if (ln_spc && !ln_spc->pct) para.line_height = LineHeight{ln_spc->value, 1};
    para.runs = std::move(runs);
    if (bullet_pic) para.images.push_back(std::move(*bullet_pic));
    para.indent_left = mar_l;
    para.indent_first = indent;
    para.mark_size = size;
    para.family = map_font_family(face);
    para.line_ratio = substituted_line_ratio(face, para.family);
    para.default_tab = has_label && indent < -0.5f ? -indent : 225.0f;
    para.is_list = has_label;
    const std::string_view a = algn.value_or("");
    para.align = a == "r" ? 2 : a == "ctr" ? 1 : a == "just" ? 3 : 0;
    para.space_additive = true;
    out.push_back(std::move(para));
  }
  return out;
}

}  // namespace dadedi_zod::pptx
