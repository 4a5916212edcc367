// Blocks broken across pages: where a table row may be cut between its text lines, the ways of
// clipping fills to the part of a block one page shows, and moving fills down the page.
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "layout/model.hpp"

namespace dadedi_zod {

// (top, bottom) of each text line, picture and drawn curve of a row laid out alone at y = 0;
// rules and rectangles (shading, borders) give none.
std::vector<std::pair<float, float>> row_spans(const std::vector<Fill>& fills);

// The lowest y in (lower, limit] at which a row may be cut: between two spans, with one above
// and one starting below, crossing none. Nothing when there is no such place.
std::optional<float> find_row_cut(const std::vector<std::pair<float, float>>& spans, float limit, float lower = 0);

// Moves a cut down towards the first line below it, so descenders of the line above stay whole.
float refine_row_cut(const std::vector<std::pair<float, float>>& spans, float cut);

// One subpath clipped to the window [top, bottom): appended unchanged when it lies inside, dropped
// when it lies outside; a crossing rectangle is clamped to the window, any other crossing
// subpath goes with the window that holds its start. `changed` is set when the subpath was
// dropped or altered.
void clip_fills_window(const std::vector<Seg>& subpath, std::vector<Seg>& out, bool& changed, float top,
                       float bottom);

// Splits off the part of the fills that goes on below `cut`: every subpath whose move point lies
// below it and every image that starts below it. What stays keeps its order; fills left empty are
// removed from both sides.
std::vector<Fill> split_fills_below(std::vector<Fill>& fills, float cut);
// The same at every cut of an ascending list in one pass: share j lies between cuts[j-1] and
// cuts[j]; `fills` is left empty.
std::vector<std::vector<Fill>> split_fills_at(std::vector<Fill>& fills, const std::vector<float>& cuts);

// Cuts away what starts below `y` (2 px of slack): subpaths whose move point lies lower and
// images whose box starts lower; fills left empty are removed.
void clip_fills_bottom(std::vector<Fill>& fills, float y);

// Moves fills down by dy: every point of every segment and every image box.
void shift_fills(std::vector<Fill>& fills, float dy);

}  // namespace dadedi_zod
