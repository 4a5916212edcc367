// The PDF file frame, written by hand as text in output order; objects are serialised as given
// and their offsets recorded for the 20-byte cross-reference rows.
#include "output/pdf_frame.hpp"

#include <fmt/format.h>

#include "zaza/raster/codec.hpp"
#include "zaza/raster/image.hpp"

namespace dadedi_zod {

namespace {

void append(std::vector<std::uint8_t>& out, std::string_view s) { out.insert(out.end(), s.begin(), s.end()); }

}  // namespace

std::string pdf_real(float v, int decimals) {
  // fmt prints the exact binary value correctly rounded, halves to even, without the locale.
  return fmt::format("{:.{}f}", static_cast<double>(v), decimals);
}

std::optional<PdfImage> pdf_picture(const Fill& fill) {
  // A fill without an image yields nothing, so a caller can pass fills of other kinds here and
  // just test the result.
  if (!fill.image) return std::nullopt;
  // The file carries no transparency: pixels are flattened onto the white page.
  const std::vector<std::uint8_t> rgb = zaza::raster::on_white(*fill.image, zaza::raster::Alpha::Premultiplied);
  auto jpeg = zaza::raster::encode_jpeg(rgb, fill.img_w, fill.img_h, kPdfJpegQuality);
  if (!jpeg) return std::nullopt;
  return PdfImage{std::move(*jpeg), fill.img_w, fill.img_h};
}

std::string pdf_image_op(std::uint64_t i, float box_x, float box_y, float box_w, float box_h, float page_h) {
  // PDF measures y upward from the page bottom, so the box's lower edge gives the offset: on a
  // 3300 px page, a box at y 100 and 200 high starts at (3300 - 300) * 0.24 = 720.000 points.
  return fmt::format("q {} 0 0 {} {} {} cm /Im{} Do Q\n", pdf_real(box_w * kPdfScale, 3), pdf_real(box_h * kPdfScale, 3),
                     pdf_real(box_x * kPdfScale, 3), pdf_real((page_h - (box_y + box_h)) * kPdfScale, 3), i);
}

std::string pdf_catalog() { return "<< /Type /Catalog /Pages 2 0 R >>"; }

std::string pdf_page_tree(std::uint64_t pages) {
  std::string kids;
  for (std::uint64_t k = 0; k < pages; ++k) {
    if (k) kids += ' ';
    // Page k is object 3 + 2k, which leaves the even number after it for its content stream; three
    // pages give "3 0 R 5 0 R 7 0 R". Callers must lay their objects out the same way.
    kids += fmt::format("{} 0 R", 3 + 2 * k);
  }
  return fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, pages);
}

std::string pdf_image_resources(std::span<const std::uint64_t> image_indices, std::uint64_t first_image_object) {
  if (image_indices.empty()) return {};
  std::string out = "/XObject << ";
  // The name uses the same index as pdf_image_op, and the object number matches pdf_assemble only
  // if first_image_object is the number of text objects plus one.
  for (const std::uint64_t i : image_indices) out += fmt::format("/Im{} {} 0 R ", i, first_image_object + i);
  return out + ">>";
}

std::vector<std::uint8_t> pdf_assemble(std::vector<std::string> objects, std::vector<PdfImage> images) {
  std::size_t total = 64;
  for (const auto& o : objects) total += o.size() + 32;
  for (const auto& im : images) total += im.jpeg.size() + 200;
  std::vector<std::uint8_t> out;
  // The reservation is an estimate; a low one costs a reallocation and does not change the output.
  out.reserve(total + (objects.size() + images.size() + 1) * 20 + 128);
  std::vector<std::size_t> offsets;
  offsets.reserve(objects.size() + images.size());

  append(out, "%PDF-1.7\n");
  for (std::size_t k = 0; k < objects.size(); ++k) {
    // The offset is taken before the object's header line because the cross-reference row must
    // point at "n 0 obj". The position in the vector is the object number less one.
    offsets.push_back(out.size());
    append(out, fmt::format("{} 0 obj\n", k + 1));
    append(out, objects[k]);
    // Swapping with an empty string releases the buffer at once, where clear() could keep its
    // capacity.
    std::string().swap(objects[k]);
    append(out, "\nendobj\n");
  }
  for (std::size_t i = 0; i < images.size(); ++i) {
    PdfImage& im = images[i];
    offsets.push_back(out.size());
    // The stream length counts the JPEG bytes alone; the line break written before endstream is
    // not part of it.
    append(out, fmt::format("{} 0 obj\n<< /Type /XObject /Subtype /Image /Width {} /Height {} /ColorSpace /DeviceRGB "
                            "/BitsPerComponent 8 /Filter /DCTDecode /Length {} >>\nstream\n",
                            objects.size() + 1 + i, im.width, im.height, im.jpeg.size()));
    out.insert(out.end(), im.jpeg.begin(), im.jpeg.end());
    std::vector<std::uint8_t>().swap(im.jpeg);
    append(out, "\nendstream\nendobj\n");
  }
  const std::size_t xref = out.size();
  // Entry 0, the head of the free list, has no offset but counts in the size: three objects give
  // "0 4".
  const std::size_t size = offsets.size() + 1;
  append(out, fmt::format("xref\n0 {}\n0000000000 65535 f \n", size));
  for (const std::size_t off : offsets) append(out, fmt::format("{:010} 00000 n \n", off));
  append(out, fmt::format("trailer\n<< /Size {} /Root 1 0 R >>\nstartxref\n{}\n%%EOF\n", size, xref));
  return out;
}

}  // namespace dadedi_zod
