// The PDF file frame shared by the vector writer and the writer with a text layer: number
// formatting, pictures as JPEG image objects, page image resources, and the file assembly with
// its cross-reference table and trailer.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "layout/model.hpp"

namespace dadedi_zod {

// Layout px (300 per inch) to PDF points, as a float.
inline constexpr float kPdfScale = 0.24f;
// The JPEG quality of embedded pictures.
inline constexpr int kPdfJpegQuality = 88;

// Fixed notation with `decimals` digits, correctly rounded from the float's exact value (ties to
// even), independent of the locale.
std::string pdf_real(float v, int decimals);

// An encoded picture: a baseline JPEG of 8-bit RGB.
struct PdfImage {
  std::vector<std::uint8_t> jpeg;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// A fill's premultiplied image composited over white and encoded; nothing when the fill has no
// image, its bytes do not hold img_w × img_h pixels, or the encoder refuses it.
std::optional<PdfImage> pdf_picture(const Fill& fill);

// "q {w} 0 0 {h} {x} {y} cm /Im{i} Do Q\n": picture i drawn into its box (px, y downward) on a
// page page_h px tall.
std::string pdf_image_op(std::uint64_t i, float box_x, float box_y, float box_w, float box_h, float page_h);

// Object 1, the catalog, and object 2, the page tree of `pages` page objects numbered 3, 5, 7, …
std::string pdf_catalog();
std::string pdf_page_tree(std::uint64_t pages);

// "/XObject << /Im{i} {n} 0 R ... >>" for the images a page drew (n = first_image_object + i);
// empty for a page without pictures.
std::string pdf_image_resources(std::span<const std::uint64_t> image_indices, std::uint64_t first_image_object);

// The whole file: header, objects 1… in order, then one image XObject per picture (numbered on
// from the objects), the cross-reference table and the trailer with catalog 1. Takes the texts
// and pictures over and frees each once copied, so a large file is not held twice.
std::vector<std::uint8_t> pdf_assemble(std::vector<std::string> objects, std::vector<PdfImage> images);

}  // namespace dadedi_zod
