// Word document models built in code, each showing one side of what a converted .doc carries:
// Vietnamese text and run formatting, merged and nested tables, lists, sections with their
// headers and footers, notes, comments, tracked changes and a table of contents.
#pragma once

#include <string>
#include <vector>

#include "vuzudizuv/doc/model.hpp"

namespace docx_samples {

struct Sample {
  std::string name;  // file name without extension
  vuzudizuv_doc::Document doc;
};

std::vector<Sample> samples();
// The linear texts of the equations of the "cong-thuc" sample, in order.
const std::vector<std::string>& equation_texts();

// Builds one paragraph run by run; each U+FFFC added with obj() anchors its object.
class ParaBuilder {
 public:
  ParaBuilder& text(std::string_view t, const vuzudizuv_doc::CharProps& props = {});
  ParaBuilder& obj(vuzudizuv_doc::InlineObject o, const vuzudizuv_doc::CharProps& props = {});
  ParaBuilder& style(std::string id);
  vuzudizuv_doc::Paragraph& para() { return p_; }
  vuzudizuv_doc::BlockRef block() const { return vuzudizuv_doc::para_block(p_); }

 private:
  vuzudizuv_doc::Paragraph p_;
};

vuzudizuv_doc::BlockRef text_para(std::string_view text, std::string style = {});

}  // namespace docx_samples
