// Runs the engine module's exported functions natively, so the node tests can compare engine.wasm
// with the native build byte for byte, and renders a page the way the native document session
// does, so they can compare both with the engine as the application runs it.
//   wasm-parity page DOCX OPS PAGE SCALE MODE WIDTH FONT...   page raster through the exports
//   wasm-parity session-page DOCX OPS PAGE FONT...            page raster as the session renders it
//   wasm-parity meta DOCX OPS MODE WIDTH FONT...              render meta JSON through the exports
//   wasm-parity slide PPTX SLIDE SCALE FONT...                slide raster through the exports
//   wasm-parity slide-meta PPTX FONT...                       slide meta JSON through the exports
//   wasm-parity steps DOCX PAGE SCALE MODE WIDTH OPS... -- FONT...
//                                     one render per OPS in one process (what the engine keeps
//                                     between renders carried over), each followed by its page
// OPS is a file of op text, or "-" for none. "steps" writes, per render, the meta's length
// (unsigned 32-bit little-endian) and the meta, then the page raster. Fonts are registered in the order given; no other
// font is seen (run with ZAZA_NO_SYSTEM_FONTS set). A raster is written as its width and height
// (unsigned 32-bit little-endian) followed by its RGBA bytes.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "docx/body.hpp"
#include "docx/loader.hpp"
#include "edit/replay.hpp"
#include "exports.hpp"
#include "output/pages.hpp"
#include "zaza/base/num.hpp"

namespace {

namespace dz = dadedi_zod;

bool read_file(const char* path, std::vector<std::uint8_t>& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

int fail(const std::string& why) {
  std::fprintf(stderr, "wasm-parity: %s\n", why.c_str());
  return 1;
}

int usage() {
  std::fputs(
      "usage: wasm-parity page DOCX OPS PAGE SCALE MODE WIDTH FONT... |\n"
      "       session-page DOCX OPS PAGE FONT... | meta DOCX OPS MODE WIDTH FONT... |\n"
      "       slide PPTX SLIDE SCALE FONT... | slide-meta PPTX FONT... |\n"
      "       steps DOCX PAGE SCALE MODE WIDTH OPS... -- FONT...\n",
      stderr);
  return 2;
}

bool number(const char* s, std::uint32_t& out) {
  const auto v = zaza::base::parse_u64(s, false);
  if (!v || *v > UINT32_MAX) return false;
  out = static_cast<std::uint32_t>(*v);
  return true;
}

void copy_in(std::uint8_t* (*reserve)(std::uint32_t), const std::vector<std::uint8_t>& bytes) {
  std::uint8_t* at = reserve(static_cast<std::uint32_t>(bytes.size()));
  if (!bytes.empty()) std::memcpy(at, bytes.data(), bytes.size());
}

int register_fonts(char** paths, int n) {
  for (int i = 0; i < n; ++i) {
    std::vector<std::uint8_t> font;
    if (!read_file(paths[i], font)) return fail(std::string("cannot read ") + paths[i]);
    copy_in(font_in_reserve, font);
    if (font_commit(static_cast<std::uint32_t>(font.size())) == 0) return fail(std::string("not a font: ") + paths[i]);
  }
  return 0;
}

bool write_u32(std::uint32_t v) {
  const std::array<std::uint8_t, 4> b{static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                                      static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
  return std::fwrite(b.data(), 1, b.size(), stdout) == b.size();
}

int write_raster(const std::uint8_t* p, std::uint32_t len, std::uint32_t w, std::uint32_t h) {
  const std::array<std::uint8_t, 8> head{
      static_cast<std::uint8_t>(w),       static_cast<std::uint8_t>(w >> 8), static_cast<std::uint8_t>(w >> 16),
      static_cast<std::uint8_t>(w >> 24), static_cast<std::uint8_t>(h),      static_cast<std::uint8_t>(h >> 8),
      static_cast<std::uint8_t>(h >> 16), static_cast<std::uint8_t>(h >> 24)};
  if (std::fwrite(head.data(), 1, head.size(), stdout) != head.size()) return 1;
  return std::fwrite(p, 1, len, stdout) == len ? 0 : 1;
}

// Loads the document and the ops into the module's buffers and renders; the page count.
std::uint32_t render(const std::vector<std::uint8_t>& doc, const std::vector<std::uint8_t>& ops, std::uint32_t mode,
                     std::uint32_t width) {
  doc_set_view(mode, width);
  copy_in(doc_in_reserve, doc);
  copy_in(ops_in_reserve, ops);
  return doc_render(static_cast<std::uint32_t>(doc.size()), static_cast<std::uint32_t>(ops.size()));
}

std::string meta_text() { return std::string(reinterpret_cast<const char*>(meta_ptr()), meta_len()); }

std::string slide_meta_text() {
  return std::string(reinterpret_cast<const char*>(slide_meta_ptr()), slide_meta_len());
}

// The presentation commands: the deck into the module's buffer, then a slide or the meta.
int deck_command(std::string_view cmd, int argc, char** argv) {
  std::vector<std::uint8_t> deck;
  if (!read_file(argv[2], deck)) return fail(std::string("cannot read ") + argv[2]);
  std::uint32_t slide = 0, scale = 0;
  const int fonts_at = cmd == "slide" ? 5 : 3;
  if (cmd == "slide" && (argc < 5 || !number(argv[3], slide) || !number(argv[4], scale))) return usage();
  if (int rc = register_fonts(argv + fonts_at, argc - fonts_at)) return rc;
  copy_in(deck_in_reserve, deck);
  if (deck_render(static_cast<std::uint32_t>(deck.size())) == 0) return fail(slide_meta_text());
  if (cmd == "slide-meta") {
    const std::string meta = slide_meta_text();
    return std::fwrite(meta.data(), 1, meta.size(), stdout) == meta.size() ? 0 : 1;
  }
  if (!slide_prepare(slide, scale)) return fail("no such slide");
  return write_raster(slide_out_ptr(), slide_out_len(), slide_out_w(), slide_out_h());
}

// Renders the document once per op file in one process and writes each render's meta and page.
int steps_command(int argc, char** argv) {
  std::vector<std::uint8_t> doc;
  std::uint32_t page = 0, scale = 0, mode = 0, width = 0;
  if (argc < 8 || !read_file(argv[2], doc) || !number(argv[3], page) || !number(argv[4], scale) ||
      !number(argv[5], mode) || !number(argv[6], width)) {
    return usage();
  }
  int fonts_at = 7;
  while (fonts_at < argc && std::string_view(argv[fonts_at]) != "--") ++fonts_at;
  if (int rc = register_fonts(argv + fonts_at + 1, argc - std::min(argc, fonts_at + 1))) return rc;
  for (int i = 7; i < fonts_at; ++i) {
    std::vector<std::uint8_t> ops;
    if (std::string_view(argv[i]) != "-" && !read_file(argv[i], ops)) return fail(std::string("cannot read ") + argv[i]);
    if (render(doc, ops, mode, width) == 0) return fail(meta_text());
    const std::string meta = meta_text();
    if (!write_u32(static_cast<std::uint32_t>(meta.size())) || std::fwrite(meta.data(), 1, meta.size(), stdout) != meta.size()) {
      return 1;
    }
    if (!page_prepare(page, scale)) return fail("no such page");
    if (int rc = write_raster(page_out_ptr(), page_out_len(), page_out_w(), page_out_h())) return rc;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return usage();
  const std::string_view cmd = argv[1];
  if (cmd == "slide" || cmd == "slide-meta") return deck_command(cmd, argc, argv);
  if (argc < 4) return usage();
  if (cmd == "steps") return steps_command(argc, argv);
  std::vector<std::uint8_t> doc, ops;
  if (!read_file(argv[2], doc)) return fail(std::string("cannot read ") + argv[2]);
  if (std::string_view(argv[3]) != "-" && !read_file(argv[3], ops)) return fail(std::string("cannot read ") + argv[3]);

  if (cmd == "page" && argc >= 8) {
    std::uint32_t page = 0, scale = 0, mode = 0, width = 0;
    if (!number(argv[4], page) || !number(argv[5], scale) || !number(argv[6], mode) || !number(argv[7], width)) {
      return usage();
    }
    if (int rc = register_fonts(argv + 8, argc - 8)) return rc;
    if (render(doc, ops, mode, width) == 0) return fail(meta_text());
    if (!page_prepare(page, scale)) return fail("no such page");
    return write_raster(page_out_ptr(), page_out_len(), page_out_w(), page_out_h());
  }
  if (cmd == "meta" && argc >= 6) {
    std::uint32_t mode = 0, width = 0;
    if (!number(argv[4], mode) || !number(argv[5], width)) return usage();
    if (int rc = register_fonts(argv + 6, argc - 6)) return rc;
    if (render(doc, ops, mode, width) == 0) return fail(meta_text());
    const std::string meta = meta_text();
    return std::fwrite(meta.data(), 1, meta.size(), stdout) == meta.size() ? 0 : 1;
  }
  if (cmd == "session-page" && argc >= 5) {
    std::uint32_t page = 0;
    if (!number(argv[4], page)) return usage();
    if (int rc = register_fonts(argv + 5, argc - 5)) return rc;
    // As the native session renders: load, replay, paginate with boxes, paint the wanted page.
    dz::docx::LoadedDoc loaded = dz::docx::load_doc(std::span<const std::uint8_t>(doc), dz::docx::kModeBody);
    if (!ops.empty()) {
      dz::docx::apply_ops_tsv(loaded.body, std::string_view(reinterpret_cast<const char*>(ops.data()), ops.size()));
    }
    const std::array<std::uint64_t, 1> wanted{page};
    auto meta = dz::render_doc_pages_meta(dz::docx::doc_parts(loaded), loaded.geom, wanted);
    if (!meta) return fail(meta.error());
    if (meta->pages.empty()) return fail("no such page");
    const dz::Render& r = meta->pages.front().second;
    return write_raster(r.pixels.data(), static_cast<std::uint32_t>(r.pixels.size()), r.width, r.height);
  }
  return usage();
}
