// Speaker notes and the editor's shape list; see notes.hpp.
#include "pptx/notes.hpp"

#include <fmt/format.h>

#include "pptx/deck.hpp"
#include "pptx/scan.hpp"
#include "zaza/base/json_num.hpp"
#include "zaza/base/json_str.hpp"
#include "zaza/base/num.hpp"

namespace dadedi_zod::pptx {
namespace {

std::string px1(float v) { return zaza::base::json_num(v, 1); }

const char* align_code(const Para* p) {
  const int a = p ? p->align : 0;
  return a == 1 ? "c" : a == 2 ? "r" : a == 3 ? "j" : "l";
}

}  // namespace

std::vector<std::string> extract_notes(std::span<const std::uint8_t> bytes) {
  std::vector<std::string> out;
  auto pkg = Package::open(bytes);
  if (!pkg) return out;
  for (const std::string& path : slide_paths(*pkg)) {
    const RelMap rels = rels_of(*pkg, path);
    std::string text;
    const std::string* best_id = nullptr;
    const std::string* target = nullptr;
    for (const auto& [id, t] : rels) {
      if (t.find("notesSlide") == std::string::npos) continue;
      if (!best_id || id < *best_id) best_id = &id, target = &t;
    }
    if (target) {
      if (auto xml = zip_text(*pkg, *target)) {
        std::string buf;
        extract_a_t(*xml, buf);
        text = std::string(trim_space(buf));
      }
    }
    out.push_back(std::move(text));
  }
  return out;
}

std::vector<std::string> slide_shapes_json(const std::vector<Block>& blocks) {
  std::vector<std::string> out;
  for (const Block& b : blocks) {
    const TextBox* tb = b.get<TextBox>();
    // Only boxes of the slide's own text shapes: "i" is the number the shape edits take, so a box
    // drawn from the master or the layout (which no edit reaches) must not take one.
    if (!tb || !tb->shape_index) continue;
    std::string text;
    const StyledRun* first = nullptr;
    const Para* first_para = nullptr;
    bool any = false;
    for (const Block& inner : tb->blocks) {
      const Para* p = inner.get<Para>();
      if (!p) continue;
      if (any) text += '\n';
      any = true;
      for (const StyledRun& r : p->runs) {
        text += r.text;
        if (!first && !r.text.empty()) first = &r, first_para = p;
      }
    }
    // A blank shape with runs is a spacer; one without any run is an empty box to type into.
    if (first && trim_space(text).empty()) continue;
    std::string o = fmt::format("{{\"i\":{},\"x\":{},\"y\":{},\"w\":{},\"h\":{},\"t\":", *tb->shape_index, px1(tb->x),
                                px1(tb->y), px1(tb->w), px1(tb->h));
    zaza::base::append_json_str(o, first ? text : std::string());
    if (!first) {
      // Nothing typed yet: the box's first paragraph gives the alignment, the rest is the editor's.
      const Para* p0 = nullptr;
      for (const Block& inner : tb->blocks) {
        if ((p0 = inner.get<Para>())) break;
      }
      o += fmt::format(",\"f\":\"\",\"sz\":0,\"b\":false,\"it\":false,\"c\":\"\",\"al\":\"{}\",\"va\":{}}}",
                       align_code(p0), tb->anchor);
      out.push_back(std::move(o));
      continue;
    }
    o += ",\"f\":";
    zaza::base::append_json_str(o, first->font.empty() ? std::string(first->family) : first->font);
    o += fmt::format(",\"sz\":{},\"b\":{},\"it\":{},\"c\":\"{:02X}{:02X}{:02X}\",\"al\":\"{}\",\"va\":{}}}",
                     px1(first->size), first->bold, first->italic, first->color[0], first->color[1], first->color[2],
                     align_code(first_para), tb->anchor);
    out.push_back(std::move(o));
  }
  return out;
}

}  // namespace dadedi_zod::pptx
