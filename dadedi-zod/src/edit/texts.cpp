// Paragraph texts, their JSON, and the editor geometry JSON.
#include "edit/texts.hpp"

#include <charconv>
#include <cmath>

#include "zaza/base/json_str.hpp"
#include "zaza/base/num.hpp"

namespace dadedi_zod::docx {

namespace {

void collect(const std::vector<Block>& blocks, std::vector<std::string>& out) {
  for (const Block& b : blocks) {
    if (const Para* p = b.get<Para>()) {
      if (p->in_notes) continue;
      std::string text;
      for (const StyledRun& r : p->runs) text += r.text;
      out.push_back(std::move(text));
    } else if (const Table* t = b.get<Table>()) {
      for (const auto& row : t->rows) {
        for (const Cell& c : row) collect(c.blocks, out);
      }
    }
  }
}

void append_num(std::string& out, float v) {
  // A non-finite coordinate would make the JSON unreadable for the client.
  zaza::base::append_fixed(out, std::isfinite(v) ? static_cast<double>(v) : 0.0, 1);
}

// Written in place: a long document has millions of boxes.
void append_uint(std::string& out, std::uint64_t v) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

}  // namespace

std::vector<std::string> para_texts(const std::vector<Block>& blocks) {
  std::vector<std::string> out;
  collect(blocks, out);
  return out;
}

std::string texts_json(const std::vector<std::string>& texts) {
  std::string out = "[";
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i) out.push_back(',');
    zaza::base::append_json_str(out, texts[i]);
  }
  out.push_back(']');
  return out;
}

std::string geom_json(const std::vector<ClusterBox>& boxes, const std::vector<Typo>& typos) {
  std::string out = "{\"boxes\":[";
  out.reserve(boxes.size() * 96 + typos.size() * 40 + 32);  // a box takes about 80 bytes
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    const ClusterBox& b = boxes[i];
    if (i) out.push_back(',');
    out += "{\"pg\":";
    append_uint(out, b.page);
    out += ",\"p\":";
    append_uint(out, b.para);
    out += ",\"ch\":";
    append_uint(out, b.ch);
    out += ",\"len\":";
    append_uint(out, b.len);
    out += ",\"t\":";
    zaza::base::append_json_str(out, b.text);
    out += ",\"x\":";
    append_num(out, b.x);
    out += ",\"y\":";
    append_num(out, b.y);
    out += ",\"w\":";
    append_num(out, b.w);
    out += ",\"h\":";
    append_num(out, b.h);
    out.push_back('}');
  }
  out += "],\"typos\":[";
  for (std::size_t i = 0; i < typos.size(); ++i) {
    const Typo& t = typos[i];
    if (i) out.push_back(',');
    out += "{\"p\":" + std::to_string(t.p) + ",\"ch\":" + std::to_string(t.ch) + ",\"len\":" + std::to_string(t.len) + "}";
  }
  out += "]}";
  return out;
}

}  // namespace dadedi_zod::docx
