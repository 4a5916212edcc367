// The deck reader: a PPTX package turned into layout blocks per slide, in presentation order,
// through the slide → layout → master → theme chain (backgrounds, master and layout shapes, the
// slide's own shape tree), with each slide's transition name.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "layout/limits.hpp"
#include "layout/model.hpp"
#include "pptx/scan.hpp"
#include "pptx/theme.hpp"
#include "zaza/zip/zip.hpp"

namespace dadedi_zod::pptx {

// The transform of one shape, in px, not yet placed by any group.
struct Xfrm {
  float x = 0, y = 0, w = 0, h = 0;
  float rot = 0;  // degrees, clockwise on the page
  bool flip_h = false, flip_v = false;
};

struct SlideDeck {
  std::vector<std::vector<Block>> slides;
  std::vector<std::string> transitions;
  float width = 3000;
  float height = 2250;
  // What the reader's limits left out (limits::Cut bits; limits::deck_notice_text says it).
  std::uint32_t cuts = 0;
};

// A placeholder of a layout or master.
struct PhShape {
  std::string ph_type;
  std::string lst_style;
  std::string body_pr;
  std::optional<std::string> idx;
  std::optional<Xfrm> xfrm;
};

using MediaMap = std::unordered_map<std::string, std::vector<std::uint8_t>>;

// What the readers of one slide's shapes need of the deck.
struct DeckCtx {
  std::vector<PhShape> layout_ph;
  std::vector<PhShape> master_ph;
  std::string_view table_styles;
  ColorCtx color;
  std::map<std::string, std::string> tx_styles;  // "title", "body", "other"
  MediaMap slide_media;
  const MediaMap* layout_media = nullptr;
  const MediaMap* master_media = nullptr;
  std::unordered_map<std::string, std::string> charts;
  std::unordered_map<std::string, std::string> diagrams;
  std::uint32_t slide_no = 1;
  // The slide part's text while its own tree is walked (empty for master and layout trees), and
  // its text shapes (text_shape_spans), so each text box learns which shape edits address it.
  std::string_view slide_xml;
  std::vector<ByteRange> text_shapes;
  // How deep the current group nesting is; deeper trees are not walked (bounded work).
  mutable std::uint32_t depth = 0;
};

// Counts one more shape of the deck being read against limits::kMaxShapes; false (and the cut
// noted) when the deck holds no more.
bool take_shape();

// Nothing when the bytes are not a ZIP package or hold no readable ppt/presentation.xml.
std::optional<SlideDeck> parse_deck(std::span<const std::uint8_t> bytes);
std::vector<PhShape> collect_ph(std::string_view xml);

// The slide part paths in presentation order: the slide id list resolved through the
// presentation's relationships, else the slide parts sorted by number.
std::vector<std::string> slide_paths(const zaza::zip::Archive& pkg);

}  // namespace dadedi_zod::pptx
