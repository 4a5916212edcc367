// What the readers of a slide's shapes (shape trees, graphic frames, text bodies, the glue to
// fills and geometry) share with the deck reader: a shape's transform, the placeholders of its
// layout and master, the media of its part, and the deck's context for one slide.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "pptx/scan.hpp"
#include "pptx/theme.hpp"

namespace dadedi_zod::pptx {

// The transform of one shape, in px, not yet placed by any group.
struct Xfrm {
  float x = 0, y = 0, w = 0, h = 0;
  float rot = 0;  // degrees, clockwise on the page
  bool flip_h = false, flip_v = false;
};

// Where a tree's coordinates land on the slide: (ox + sx·x, oy + sy·y).
struct Placement {
  float ox = 0, oy = 0, sx = 1, sy = 1;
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

}  // namespace dadedi_zod::pptx
