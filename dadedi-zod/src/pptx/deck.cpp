// The deck reader; see deck.hpp.
#include "pptx/deck.hpp"

#include <algorithm>
#include <memory>

#include <fmt/format.h>

#include "pptx/geom_glue.hpp"
#include "pptx/picture.hpp"
#include "pptx/scan.hpp"
#include "pptx/shapes.hpp"
#include "zaza/base/num.hpp"
#include "zaza/base/trace.hpp"

namespace dadedi_zod::pptx {
namespace {

// A layout or master part, read once per path and shared by the slides that use it. parse_deck
// takes views into `xml` and walks `rels` by reference, so an entry must stay unchanged while
// slides are being built.
struct PartCache {
  std::string xml;
  RelMap rels;
};

// The first relationship whose target contains `kind` (the map has no order of its own, so the
// smallest Id is taken to keep the choice stable).
std::optional<std::string> rel_target(const RelMap& rels, std::string_view kind) {
  const std::string* best_id = nullptr;
  const std::string* best = nullptr;
  for (const auto& [id, target] : rels) {
    if (target.find(kind) == std::string::npos) continue;
    // Both pointers move together, so the target always belongs to the smallest Id. Ids compare as
    // text: "rId10" comes before "rId2".
    if (!best_id || id < *best_id) best_id = &id, best = &target;
  }
  if (!best) return std::nullopt;
  return *best;
}

// The reference stays valid while later slides add entries, because std::map does not move its
// elements on insertion. A part that cannot be read is stored with empty XML, so later slides do
// not try it again.
const PartCache& cached_part(std::map<std::string, PartCache>& cache, const Package& pkg, const std::string& path) {
  auto it = cache.find(path);
  if (it != cache.end()) return it->second;
  PartCache part;
  part.xml = zip_text(pkg, path).value_or(std::string());
  part.rels = rels_of(pkg, path);
  return cache.emplace(path, std::move(part)).first->second;
}

// Gives a view into `xml`, which must outlive it; an empty view stands for a missing element.
std::string_view opening_of(std::string_view xml, std::string_view name) {
  auto h = el_head(xml, name);
  return h ? *h : std::string_view();
}

// Writes all ten keys, so a second call replaces the earlier mapping instead of merging with it.
// If the master maps bg1 to dk1 and an override head has no bg1, the result is lt1, not dk1.
void map_from(ClrMap& map, std::string_view head) {
  static constexpr std::pair<std::string_view, std::string_view> kDefaults[] = {
      {"bg1", "lt1"},         {"tx1", "dk1"},         {"bg2", "lt2"},         {"tx2", "dk2"},
      {"accent1", "accent1"}, {"accent2", "accent2"}, {"accent3", "accent3"}, {"accent4", "accent4"},
      {"accent5", "accent5"}, {"accent6", "accent6"}};
  for (auto [key, def] : kDefaults) {
    auto v = attr(head, std::string(key));
    map[std::string(key)] = std::string(v ? *v : def);
  }
}

// Reads the bytes of each media target, keyed by relationship Id. A target that cannot be read
// gets no entry, so a lookup by its Id finds nothing.
MediaMap media_of(const Package& pkg, const RelMap& rels) {
  MediaMap media;
  for (const auto& [id, target] : rels) {
    if (target.find("/media/") == std::string::npos) continue;
    if (auto b = zip_bytes(pkg, target)) media.emplace(id, std::move(*b));
  }
  return media;
}

// Keeps the decimal digits of a name in order: "drawing12.xml" gives "12", which is how a
// diagram's data part finds its drawing part.
std::string digits_of(std::string_view name) {
  std::string d;
  for (char c : name) {
    if (c >= '0' && c <= '9') d += c;
  }
  return d;
}

// Sorting the items makes the trace line independent of the map's own order.
std::string fmt_map(const ClrMap& m) {
  std::vector<std::string> items;
  for (const auto& [k, v] : m) items.push_back(k + "=" + v);
  std::sort(items.begin(), items.end());
  std::string out;
  for (const auto& s : items) out += s + " ";
  return out;
}

// One part of the slide → layout → master chain as the background reads it.
struct BgLevel {
  // A view only: the slide's string or the cached part has to live through background_blocks.
  std::string_view xml;
  const RelMap* rels = nullptr;
};

// The background of the nearest part that has one: a picture, a gradient or one colour. A part
// that defines a background hides those of the parts it inherits from.
void background_blocks(const Package& pkg, const std::vector<BgLevel>& levels, const ColorCtx& color, float width,
                       float height, std::vector<Block>& out, bool trace) {
  // The first level with a p:bg wins, even if nothing usable is found in it; the search does not
  // go on to the next level, and the page then gets a white base.
  const BgLevel* own = nullptr;
  std::string_view bg;
  for (const BgLevel& lv : levels) {
    if (auto b = el(lv.xml, "p:bg")) {
      own = &lv;
      bg = *b;
      break;
    }
  }
  std::optional<Rgba> colour;
  std::optional<std::string_view> bg_pr;
  if (own) {
    bg_pr = el(bg, "p:bgPr");
    // An explicit fill comes first. If it yields no single colour, as may happen with a gradient
    // or a picture, the theme reference p:bgRef is tried below.
    if (bg_pr) {
      if (auto f = glue::fill(*bg_pr, color, std::nullopt); f && *f) colour = **f;
    }
    if (!colour) {
      if (auto ref = el(bg, "p:bgRef")) colour = color.resolve(*ref, std::nullopt);
    }
  }
  if (trace) {
    zaza::base::trace_line(colour ? fmt::format("  bg=({},{},{},{})", (*colour)[0], (*colour)[1], (*colour)[2], (*colour)[3])
                                  : std::string("  bg=none"));
  }
  // A gradient adds its own blocks to `out`; otherwise one rectangle over the whole page is added,
  // so something always lies beneath the shapes.
  bool drew = false;
  if (bg_pr) drew = glue::gradient(*bg_pr, 0, 0, width, height, color, std::nullopt, out);
  if (!drew) {
    // The rectangle is written with alpha 255, so a translucent colour is first blended over
    // white.
    const Rgb c = colour ? over_white(*colour) : Rgb{255, 255, 255};
    Path p;
    // Segment kind 0 starts at a corner, 1 draws a line to the next one and 3 closes the outline,
    // which needs no point.
    p.segs = {PathSeg{0, {0, 0}}, PathSeg{1, {width, 0}}, PathSeg{1, {width, height}}, PathSeg{1, {0, height}},
              PathSeg{3, {}}};
    p.color = {c[0], c[1], c[2], 255};
    out.push_back(std::move(p));
  }
  // The picture goes on top of the base added above. Each early return from here on leaves that
  // base as the background. `own` is set whenever `bg_pr` is.
  if (!bg_pr) return;
  auto blip_fill = el(*bg_pr, "a:blipFill");
  if (!blip_fill) return;
  auto blip = el_head(*blip_fill, "a:blip");
  if (!blip) return;
  auto embed = attr(*blip, "r:embed");
  if (!embed || !own->rels) return;
  auto it = own->rels->find(std::string(*embed));
  if (it == own->rels->end()) return;
  auto bytes = zip_bytes(pkg, it->second);
  if (!bytes) return;
  auto img = decode_picture(*bytes);
  if (!img) return;
  float l = 0, t = 0, r = 0, b = 0;
  // Insets are in 1/100000 of the page side, and a missing one counts as 0. On a page 1000 wide,
  // l="10000" alone gives x = 100 and a width of 900; negative insets make the picture larger than
  // the page.
  if (auto fr = el_head(*blip_fill, "a:fillRect")) {
    auto rd = [&](std::string_view n) {
      auto v = attr(*fr, n);
      auto f = v ? zaza::base::parse_f32(*v) : std::nullopt;
      return f ? *f / 100000.0f : 0.0f;
    };
    l = rd("l"), t = rd("t"), r = rd("r"), b = rd("b");
  }
  const float sw = width * (1 - l - r), sh = height * (1 - t - b);
  Block pic = picture_block(std::move(img->pixels), img->width, img->height, width * l, height * t, sw, sh);
  // Insets that add up to 1 or more give a zero or negative size, so the box is held to at least 8
  // in each direction.
  if (TextBox* tb = pic.get<TextBox>()) {
    tb->w = std::max(sw, 8.0f);
    tb->h = std::max(sh, 8.0f);
  }
  out.push_back(std::move(pic));
}

// Master or layout shapes other than placeholders, drawn under the slide's own.
void inherited_shapes(const Package& pkg, const PartCache& part, const DeckCtx& ctx, std::vector<Block>& out) {
  auto tree = el(part.xml, "p:spTree");
  if (!tree) return;
  const MediaMap media = media_of(pkg, part.rels);
  NextOf next(*tree, {"p:sp", "p:pic", "p:grpSp"});
  std::size_t from = 0;
  // The search resumes after the end of each hit, so shapes inside a group are left to walk_tree
  // and not drawn a second time here.
  while (auto hit = next.next(from)) {
    from = hit->second.end;
    const std::string_view content = hit->second.content(*tree);
    // Tested before take_shape, so skipped placeholders do not use up the shape allowance.
    if (el_span(content, "p:ph", 0)) continue;
    if (!take_shape()) break;
    // `first` is the position in the name list given to NextOf: 0 is p:sp, 1 is p:pic and 2 is
    // p:grpSp. A group is passed with its own tags, the others by content alone.
    if (hit->first == 2) walk_tree(hit->second.whole(*tree), ctx, media, out, Placement{});
    else shape_blocks(content, hit->first == 1, ctx, media, out, Placement{});
  }
}

// Searches the raw slide text for the opening of a known element. Morph is tested first, then the
// four names in the listed order, and the first found decides; an empty string means none of them
// occurs.
std::string transition_of(std::string_view xml) {
  if (xml.find("<p14:morph") != std::string_view::npos || xml.find("<p:morph") != std::string_view::npos) {
    return "morph";
  }
  for (std::string_view name : {"fade", "push", "wipe", "split"}) {
    if (xml.find(fmt::format("<p:{}", name)) != std::string_view::npos) return std::string(name);
  }
  return {};
}

}  // namespace

// Collects the placeholders that a slide's own shapes can inherit position and text properties
// from. The style fragments are copied into strings, so they do not depend on `xml` staying alive.
std::vector<PhShape> collect_ph(std::string_view xml) {
  std::vector<PhShape> out;
  // Every p:sp at any depth: a shape's content never holds another p:sp, so stepping past each
  // opening tag reaches the shapes inside groups too.
  std::size_t from = 0;
  while (auto sp = el_span(xml, "p:sp", from)) {
    from = sp->content_start;
    const std::string_view content = sp->content(xml);
    auto ph = el_head(content, "p:ph");
    if (!ph) continue;
    PhShape s;
    auto type = attr(*ph, "type");
    // A placeholder without a type counts as "body" here, so that it can still be matched by type.
    s.ph_type = type ? std::string(*type) : "body";
    if (auto idx = attr(*ph, "idx")) s.idx = std::string(*idx);
    if (auto pr = el(content, "p:spPr")) s.xfrm = parse_xfrm(*pr);
    if (auto ls = el(content, "a:lstStyle")) s.lst_style = std::string(*ls);
    if (auto bp = el_head(content, "a:bodyPr")) s.body_pr = std::string(*bp);
    out.push_back(std::move(s));
  }
  return out;
}

// Takes the order from the presentation's slide list, and falls back to the slide file names when
// that list yields no path. Both ways stop at kMaxSlides.
std::vector<std::string> slide_paths(const Package& pkg) {
  std::vector<std::string> paths;
  // Called only once another p:sldId has been found, so a deck with exactly kMaxSlides slides is
  // not reported as cut.
  auto full = [&] {
    if (paths.size() < limits::kMaxSlides) return false;
    limits::note_cut(limits::kCutSlides);
    return true;
  };
  if (auto pres = zip_text(pkg, "ppt/presentation.xml")) {
    const RelMap rels = rels_of(pkg, "ppt/presentation.xml");
    if (auto list = el(*pres, "p:sldIdLst")) {
      std::size_t from = 0;
      while (auto id = el_span(*list, "p:sldId", from)) {
        if (full()) break;
        from = id->end;
        const std::string_view whole = id->whole(*list);
        // Only the opening tag is searched, so an r:id on a nested element cannot be taken for the
        // slide's own.
        auto rid = attr(whole.substr(0, whole.find('>')), "r:id");
        if (!rid) continue;
        auto it = rels.find(std::string(*rid));
        if (it != rels.end()) paths.push_back(it->second);
      }
    }
  }
  if (!paths.empty()) return paths;
  for (const auto& e : pkg.entries()) {
    const std::string_view n = e.name;
    // The prefix has 16 characters and the suffix 4, hence the minimum of 20; the length test also
    // keeps `n.size() - 4` from wrapping on short names.
    if (n.substr(0, 16) == "ppt/slides/slide" && n.size() >= 20 && n.substr(n.size() - 4) == ".xml") {
      paths.push_back(e.name);
    }
  }
  // Sorting by number puts slide2 before slide10, which plain text order would not.
  std::stable_sort(paths.begin(), paths.end(),
                   [](const std::string& a, const std::string& b) { return slide_num(a) < slide_num(b); });
  // Cut after sorting, so the lowest-numbered slides are the ones kept.
  if (paths.size() > limits::kMaxSlides) {
    paths.resize(limits::kMaxSlides);
    limits::note_cut(limits::kCutSlides);
  }
  return paths;
}

// Gives nothing only when the package does not open or has no presentation part; a slide that
// cannot be read becomes an empty one. For each slide the layout, master and theme are resolved
// first, then the blocks are added from back to front.
std::optional<SlideDeck> parse_deck(std::span<const std::uint8_t> bytes) {
  auto opened = Package::open(bytes);
  if (!opened) return std::nullopt;
  // The readers below count shapes, text and pictures against the deck's caps in this budget.
  limits::ReadBudget budget;
  // Opened before slide_paths and the shape readers run, since they note their cuts while it is
  // active. `budget` is declared first and so outlives the scope.
  const limits::BudgetScope scope(budget);
  const Package& pkg = *opened;
  auto pres = zip_text(pkg, "ppt/presentation.xml");
  if (!pres) return std::nullopt;
  SlideDeck deck;
  const std::string_view sz = opening_of(*pres, "p:sldSz");
  // The fallback is already in layout px and skips the EMU conversion; it applies when the value
  // is missing, not a number or not finite.
  auto dim = [&](std::string_view name, float fallback) {
    auto v = attr(sz, name);
    auto d = v ? zaza::base::parse_f64(*v) : std::nullopt;
    if (!d || !std::isfinite(*d)) return fallback;
    return emu_px(*d);
  };
  deck.width = dim("cx", 3000);
  deck.height = dim("cy", 2250);

  const std::vector<std::string> paths = slide_paths(pkg);
  const std::string table_styles = zip_text(pkg, "ppt/tableStyles.xml").value_or(std::string());
  // Keyed by package path, so slides with a common layout, master or theme read it once.
  // References and pointers to the entries are held while others are added, which std::map allows;
  // a container that moves its elements would break them.
  std::map<std::string, PartCache> layouts, masters;
  std::map<std::string, Theme> themes;
  std::map<std::string, MediaMap> bullets;
  // Stands in for a missing layout or master. Its relationships are empty, so a slide without a
  // layout also ends up with no master and the default theme.
  const PartCache empty_part;
  const MediaMap no_media;

  for (std::size_t i = 0; i < paths.size(); ++i) {
    // The shape count starts again for each slide; the rest of the budget runs on through the
    // deck.
    budget.slide_shapes = 0;
    auto slide_xml = zip_text(pkg, paths[i]);
    if (!slide_xml) {
      // Both lists get an entry, so index i still means the same slide in `slides`, `transitions`
      // and `paths`.
      deck.slides.emplace_back();
      deck.transitions.emplace_back();
      continue;
    }
    const RelMap slide_rels = rels_of(pkg, paths[i]);
    const auto layout_path = rel_target(slide_rels, "slideLayout");
    const PartCache& layout = layout_path ? cached_part(layouts, pkg, *layout_path) : empty_part;
    const auto master_path = rel_target(layout.rels, "slideMaster");
    const PartCache& master = master_path ? cached_part(masters, pkg, *master_path) : empty_part;
    const auto theme_path = rel_target(master.rels, "theme");
    const std::string theme_key = theme_path ? *theme_path : "__default";
    auto th = themes.find(theme_key);
    if (th == themes.end()) {
      const std::string text = theme_path ? zip_text(pkg, *theme_path).value_or(std::string()) : std::string();
      th = themes.emplace(theme_key, parse_theme(text)).first;
    }
    const Theme& theme = th->second;

    ClrMap clr_map;
    if (auto head = el_head(master.xml, "p:clrMap")) {
      map_from(clr_map, *head);
    } else {
      clr_map = {{"bg1", "lt1"}, {"tx1", "dk1"}, {"bg2", "lt2"}, {"tx2", "dk2"}};
    }
    // The slide's override wins over the layout's, and either one replaces the master's mapping
    // completely.
    if (auto ov = el_head(*slide_xml, "a:overrideClrMapping")) map_from(clr_map, *ov);
    else if (auto lov = el_head(layout.xml, "a:overrideClrMapping")) map_from(clr_map, *lov);

    DeckCtx ctx;
    // Points at the cached theme and this iteration's `clr_map`, so `ctx` must not be kept beyond
    // the iteration.
    ctx.color = ColorCtx{&theme, &clr_map};
    ctx.table_styles = table_styles;
    ctx.slide_no = static_cast<std::uint32_t>(i + 1);
    // Drawings and data parts are gathered first and paired after the loop, because a data part
    // may come before its drawing. data1.xml and drawing1.xml share the digits "1", and the
    // drawing is then stored under the Id of the data part.
    std::map<std::string, std::string> drawings;
    std::vector<std::pair<std::string, std::string>> data_ids;
    for (const auto& [id, target] : slide_rels) {
      if (target.find("/media/") != std::string::npos) {
        if (auto b = zip_bytes(pkg, target)) ctx.slide_media.emplace(id, std::move(*b));
      } else if (target.find("/charts/") != std::string::npos) {
        if (auto t = zip_text(pkg, target)) ctx.charts.emplace(id, std::move(*t));
      } else if (target.find("/diagrams/") != std::string::npos) {
        const std::string_view file = std::string_view(target).substr(target.rfind('/') + 1);
        const std::string digits = digits_of(file);
        if (digits.empty()) continue;
        if (file.substr(0, 7) == "drawing") {
          if (auto t = zip_text(pkg, target)) drawings[digits] = std::move(*t);
        } else if (file.substr(0, 4) == "data") {
          data_ids.emplace_back(id, digits);
        }
      }
    }
    for (const auto& [id, digits] : data_ids) {
      if (auto it = drawings.find(digits); it != drawings.end()) ctx.diagrams[id] = it->second;
    }
    // The return type is spelled out because the two returns differ in constness and could not be
    // deduced as one type.
    auto bullet_of = [&](const std::optional<std::string>& path, const PartCache& part) -> const MediaMap* {
      if (!path) return &no_media;
      auto it = bullets.find(*path);
      if (it == bullets.end()) it = bullets.emplace(*path, glue::bullet_media(pkg, part.xml, part.rels)).first;
      return &it->second;
    };
    ctx.layout_media = bullet_of(layout_path, layout);
    ctx.master_media = bullet_of(master_path, master);
    if (auto tx = el(master.xml, "p:txStyles")) {
      for (auto [key, name] : {std::pair<std::string_view, std::string_view>{"title", "p:titleStyle"},
                               {"body", "p:bodyStyle"},
                               {"other", "p:otherStyle"}}) {
        if (auto s = el(*tx, name)) ctx.tx_styles[std::string(key)] = std::string(*s);
      }
    }
    ctx.layout_ph = collect_ph(el(layout.xml, "p:spTree").value_or(std::string_view()));
    ctx.master_ph = collect_ph(el(master.xml, "p:spTree").value_or(std::string_view()));

    const bool trace = i == 0 && zaza::base::env_set("ZAZA_PPTX_DBG");
    if (trace) {
      zaza::base::trace_line(fmt::format("slide1 layout={} master={} theme={}", layout_path.value_or(""),
                                         master_path.value_or(""), theme_path.value_or("")));
      zaza::base::trace_line("  clrMap=" + fmt_map(clr_map));
      std::string colors;
      for (const auto& [k, c] : theme.colors) colors += fmt::format("{}={:02X}{:02X}{:02X} ", k, c[0], c[1], c[2]);
      zaza::base::trace_line(fmt::format("  theme colors={} major={} minor={}", colors, theme.major, theme.minor));
    }
    std::vector<Block> blocks;
    // Nearest part first, since the first one with a background is used.
    background_blocks(pkg, {{*slide_xml, &slide_rels}, {layout.xml, &layout.rels}, {master.xml, &master.rels}},
                      ctx.color, deck.width, deck.height, blocks, trace);
    if (trace) {
      std::string keys;
      for (const auto& [id, target] : slide_rels) keys += id + "=" + target + " ";
      zaza::base::trace_line(" media_keys=" + keys);
    }
    const std::string_view sld_head = opening_of(*slide_xml, "p:sld");
    // A missing attribute counts as shown; "0" hides the shapes of both the master and the layout.
    // The master's go in first so that the layout's lie over them.
    if (attr(sld_head, "showMasterSp").value_or("") != "0") {
      inherited_shapes(pkg, master, ctx, blocks);
      inherited_shapes(pkg, layout, ctx, blocks);
    }
    if (auto tree = el(*slide_xml, "p:spTree")) {
      // Both fields are filled from the same slide text before walk_tree receives `ctx`; the
      // inherited shapes above are built without them.
      ctx.slide_xml = *slide_xml;
      ctx.text_shapes = text_shape_spans(*slide_xml);
      const MediaMap media = ctx.slide_media;
      walk_tree(*tree, ctx, media, blocks, Placement{});
    }
    deck.slides.push_back(std::move(blocks));
    deck.transitions.push_back(transition_of(*slide_xml));
  }
  // Copied after the last slide, so it covers the cuts noted by slide_paths as well as those made
  // while reading shapes.
  deck.cuts = budget.cuts;
  return deck;
}

}  // namespace dadedi_zod::pptx
