// Renders the slides of a deck to PNG files (slide-N.png) and writes each slide's notes, for the
// peer comparison; with --first only slide 1 is rendered and the open + render time is printed.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "output/pages.hpp"
#include "output/raster.hpp"
#include "pptx/deck.hpp"
#include "pptx/notes.hpp"
#include "zaza/base/num.hpp"

namespace dz = dadedi_zod;

// The text of every run of the blocks, text boxes and table cells included, one line per paragraph.
void slide_text(const std::vector<dz::Block>& blocks, std::string& out) {
  // Blocks are visited in document order, and text from nested blocks is appended at the point
  // where their container stands. An empty paragraph still adds a line break; a block of another
  // type adds nothing.
  for (const dz::Block& b : blocks) {
    if (const auto* p = b.get<dz::Para>()) {
      for (const auto& r : p->runs) out += r.text;
      out += '\n';
    } else if (const auto* t = b.get<dz::TextBox>()) {
      slide_text(t->blocks, out);
    } else if (const auto* tb = b.get<dz::Table>()) {
      for (const auto& row : tb->rows) {
        for (const auto& cell : row) slide_text(cell.blocks, out);
      }
    }
  }
}

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: deck_render deck.pptx outdir [--first]\n");
    return 2;
  }
  const std::string out_dir = argv[2];
  // The flag counts only as the third argument, after the deck and the folder.
  const bool first_only = argc > 3 && std::string(argv[3]) == "--first";
  std::ifstream in(argv[1], std::ios::binary);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The clock starts once the file is in memory, so the open time is parsing without the disk
  // read.
  const auto t0 = std::chrono::steady_clock::now();
  auto deck = dz::pptx::parse_deck(bytes);
  if (!deck) {
    std::fprintf(stderr, "not a deck\n");
    return 1;
  }
  const auto t_parsed = std::chrono::steady_clock::now();
  dz::PageGeom g;
  g.page_w = zaza::base::round_to_int<std::uint32_t>(deck->width);
  g.page_h = zaza::base::round_to_int<std::uint32_t>(deck->height);
  // The minimum keeps a deck without slides at zero passes instead of reading a first slide that
  // does not exist.
  const std::size_t n = first_only ? std::min<std::size_t>(1, deck->slides.size()) : deck->slides.size();
  for (std::size_t i = 0; i < n; ++i) {
    dz::DocParts parts;
    // The parts borrow the slide's blocks, so the deck has to stay alive while the slide is
    // rendered.
    parts.body = &deck->slides[i];
    auto pages = dz::render_doc_pages(parts, g);
    if (!pages || pages->empty()) {
      std::fprintf(stderr, "slide %zu failed\n", i + 1);
      // A slide that fails is skipped but keeps its number: if slide 2 fails, the next file is
      // still slide-3.png.
      continue;
    }
    // One picture per slide: if the layout gives more than one page, the first is the one written.
    auto png = dz::rgba_to_png(pages->front().pixels, pages->front().width, pages->front().height);
    if (!png) continue;
    std::ofstream(fmt::format("{}/slide-{}.png", out_dir, i + 1), std::ios::binary)
        .write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
  }
  const auto t1 = std::chrono::steady_clock::now();
  // The total includes encoding and writing the PNG. This mode returns before the notes and text
  // files are made.
  if (first_only) {
    std::printf("open+render slide 1: %.3f s (open %.3f s, %zu slides)\n",
                std::chrono::duration<double>(t1 - t0).count(), std::chrono::duration<double>(t_parsed - t0).count(),
                deck->slides.size());
    return 0;
  }
  const auto notes = dz::pptx::extract_notes(bytes);
  for (std::size_t i = 0; i < notes.size(); ++i) {
    std::ofstream(fmt::format("{}/notes-{}.txt", out_dir, i + 1)) << notes[i];
  }
  // The text comes from the parsed blocks and not from the pictures, so a slide that failed to
  // render still gets its file.
  for (std::size_t i = 0; i < deck->slides.size(); ++i) {
    std::string text;
    slide_text(deck->slides[i], text);
    std::ofstream(fmt::format("{}/text-{}.txt", out_dir, i + 1)) << text;
  }
  std::printf("%zu slides %ux%u\n", deck->slides.size(), g.page_w, g.page_h);
  return 0;
}
