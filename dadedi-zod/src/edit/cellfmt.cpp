// The cell-format payload grammar shared by the preview replay and the save.
#include "edit/cellfmt.hpp"

#include "docx/package.hpp"
#include "edit/ops.hpp"

namespace dadedi_zod::docx {

// Splits the payload at each ';' and each item at its first '=', filling one CellFmt that starts
// with nothing given. Since items are applied in order, "c=2;bdr=top;bdr=left" ends as cell 2 with
// a left border only.
CellFmt parse_cellfmt(std::string_view payload) {
  CellFmt f;
  while (true) {
    const std::size_t semi = payload.find(';');
    const std::string_view item = payload.substr(0, semi);
    const std::size_t eq = item.find('=');
    if (eq != std::string_view::npos) {
      const std::string_view key = item.substr(0, eq), val = item.substr(eq + 1);
      if (key == "c") {
        // A cell number that does not parse selects cell 0 and is not reported.
        f.cell = parse_udec(val).value_or(0);
      } else if (key == "shd") {
        // Any value that is not a colour asks for the shading to be removed, which differs from
        // leaving the key out.
        const auto rgb = hex_rgb(val);
        f.shd = rgb ? CellFmt::Shd::Color : CellFmt::Shd::Remove;
        f.shd_color = rgb.value_or(Rgb{});
      } else if (key == "bdr") {
        if (val == "all" || val == "box" || val == "outside") f.bdr = std::array<bool, 4>{true, true, true, true};
        else if (val == "top") f.bdr = std::array<bool, 4>{true, false, false, false};
        else if (val == "left") f.bdr = std::array<bool, 4>{false, true, false, false};
        else if (val == "bottom") f.bdr = std::array<bool, 4>{false, false, true, false};
        else if (val == "right") f.bdr = std::array<bool, 4>{false, false, false, true};
        else f.bdr = std::array<bool, 4>{false, false, false, false};
      } else if (key == "dir") {
        f.dir_given = true;
        f.dir = val == "tbRl" ? 1 : val == "btLr" ? -1 : 0;
      } else if (key == "valign") {
        f.valign_given = true;
        f.valign = val == "center" ? 1 : val == "bottom" ? 2 : 0;
      }
    }
    if (semi == std::string_view::npos) break;
    payload.remove_prefix(semi + 1);
  }
  return f;
}

}  // namespace dadedi_zod::docx
