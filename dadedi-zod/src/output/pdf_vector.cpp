// Vector PDF: each page's fills become path construction and painting operators in an
// uncompressed content stream, y flipped and scaled from layout px to points; pictures become
// JPEG image objects drawn into their boxes.
#include "output/pdf_vector.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <optional>

#include <fmt/format.h>

#include "layout/pagination.hpp"
#include "output/pdf_frame.hpp"

namespace dadedi_zod {

namespace {

// Quadratic-to-cubic control point factor, 2/3 as a float.
constexpr float kTwoThirds = 0.6666667f;

class PageWriter {
 public:
  PageWriter(float page_h, std::vector<PdfImage>& images) : page_h_(page_h), images_(images) {}

  void fill(const Fill& f);
  std::string content;
  std::vector<std::uint64_t> image_indices;

 private:
  // One point, flipped and scaled, followed by a blank. Written straight into the text (the
  // same digits as pdf_real), since a page can hold hundreds of thousands of them. A value that
  // is not a number (also one that overflowed on the way) marks the path as unwritable.
  void point(std::string& out, float x, float y) {
    const float px = x * kPdfScale, py = (page_h_ - y) * kPdfScale;
    if (!std::isfinite(px) || !std::isfinite(py)) bad_ = true;
    fmt::format_to(std::back_inserter(out), "{:.3f} {:.3f} ", static_cast<double>(px), static_cast<double>(py));
  }
  static std::string colour(const Rgba& c) {
    return fmt::format("{} {} {}", pdf_real(c[0] / 255.0f, 4), pdf_real(c[1] / 255.0f, 4), pdf_real(c[2] / 255.0f, 4));
  }
  void picture(const Fill& f);
  void path(const Fill& f);

  float page_h_;
  std::vector<PdfImage>& images_;
  std::optional<Rgb> fill_colour_;
  std::string ops_;
  bool bad_ = false;
};

void PageWriter::fill(const Fill& f) {
  if (f.image) picture(f);
  else path(f);
}

void PageWriter::picture(const Fill& f) {
  // A box that is not a number would write a broken operator; such a picture is left out.
  if (!std::isfinite(f.box_x) || !std::isfinite(f.box_w) || !std::isfinite(f.box_y + f.box_h) ||
      !std::isfinite(f.box_y)) {
    return;
  }
  auto pic = pdf_picture(f);
  if (!pic) return;
  const std::uint64_t i = images_.size();
  images_.push_back(std::move(*pic));
  image_indices.push_back(i);
  content += pdf_image_op(i, f.box_x, f.box_y, f.box_w, f.box_h, page_h_);
  fill_colour_.reset();
}

void PageWriter::path(const Fill& f) {
  // Like the rasteriser, a path with a point or width that is not a number is not drawn: the
  // operators are built aside and dropped.
  if (!std::isfinite(f.stroke)) return;
  std::string& ops = ops_;
  ops.clear();
  bad_ = false;
  float px = 0, py = 0;
  for (const Seg& s : f.segs) {
    const auto& p = s.pts;
    switch (s.kind) {
      case 0:
      case 1:
        point(ops, p[0], p[1]);
        ops += s.kind == 0 ? "m\n" : "l\n";
        px = p[0], py = p[1];
        break;
      case 2: {
        point(ops, px + (p[0] - px) * kTwoThirds, py + (p[1] - py) * kTwoThirds);
        point(ops, p[2] + (p[0] - p[2]) * kTwoThirds, p[3] + (p[1] - p[3]) * kTwoThirds);
        point(ops, p[2], p[3]);
        ops += "c\n";
        px = p[2], py = p[3];
        break;
      }
      case 3:
        point(ops, p[0], p[1]);
        point(ops, p[2], p[3]);
        point(ops, p[4], p[5]);
        ops += "c\n";
        px = p[4], py = p[5];
        break;
      default: ops += "h\n"; break;
    }
  }
  if (bad_) return;
  const Rgb rgb{f.color[0], f.color[1], f.color[2]};
  if (fill_colour_ != rgb) {
    content += colour(f.color);
    content += " rg\n";
    fill_colour_ = rgb;
  }
  content += ops;
  if (f.stroke > 0) {
    content += colour(f.color);
    content += fmt::format(" RG {} w S\n", pdf_real(f.stroke * kPdfScale, 3));
  } else {
    content += f.even_odd ? "f*\n" : "f\n";
  }
}

}  // namespace

PdfPageContent pdf_vector_page(const std::vector<Fill>& fills, float page_h, std::vector<PdfImage>& images) {
  PageWriter w(page_h, images);
  for (const Fill& f : fills) w.fill(f);
  return {std::move(w.content), std::move(w.image_indices)};
}

std::vector<std::uint8_t> render_doc_pages_pdf(const DocParts& parts, const PageGeom& geom) {
  const PageGeom setup = geom;
  Pages pages = render_doc_pages_geom(parts, setup, nullptr);
  if (pages.empty()) pages.emplace_back();
  const std::size_t k_pages = pages.size();
  const float page_w = static_cast<float>(geom.page_w), page_h = static_cast<float>(geom.page_h);

  std::vector<PdfImage> images;
  std::vector<std::string> objects;
  objects.reserve(2 + 2 * k_pages);
  objects.push_back(pdf_catalog());
  objects.push_back(pdf_page_tree(k_pages));

  // Image object numbers follow every page and content object.
  const std::uint64_t first_image_object = 2 * k_pages + 3;
  const std::string media = fmt::format("[0 0 {} {}]", pdf_real(page_w * kPdfScale, 2), pdf_real(page_h * kPdfScale, 2));
  for (std::size_t k = 0; k < k_pages; ++k) {
    PdfPageContent w = pdf_vector_page(pages[k], page_h, images);
    pages[k] = {};
    objects.push_back(fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox {} /Contents {} 0 R /Resources << {} >> >>",
                                  media, 2 * k + 4, pdf_image_resources(w.image_indices, first_image_object)));
    // The count includes the line feed before "endstream".
    std::string stream = fmt::format("<< /Length {} >>\nstream\n", w.content.size() + 1);
    stream.reserve(stream.size() + w.content.size() + 11);
    stream += w.content;
    stream += "\nendstream";
    objects.push_back(std::move(stream));
  }
  return pdf_assemble(std::move(objects), std::move(images));
}

}  // namespace dadedi_zod
