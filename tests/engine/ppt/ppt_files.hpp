// Legacy PowerPoint files built in memory for the .ppt suites: records, a PowerPoint-shaped file
// (placeholder text in the slide list, other text in the slide containers, found through the
// persist directory) and the compound file around a record stream.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "zaza/base/le.hpp"
#include "zaza/base/utf8.hpp"
#include "zaza/cfb/cfb.hpp"

namespace ppt_files {

using Bytes = std::vector<std::uint8_t>;

inline constexpr auto& put16 = zaza::base::put_le16;
inline constexpr auto& put32 = zaza::base::put_le32;

// One record: header (version, instance, type, length) and body.
inline Bytes rec(std::uint16_t type, const Bytes& body, std::uint16_t version = 0, std::uint16_t instance = 0) {
  Bytes out;
  put16(out, static_cast<std::uint32_t>(version | instance << 4));
  put16(out, type);
  put32(out, static_cast<std::uint32_t>(body.size()));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}
inline Bytes cat(const std::vector<Bytes>& parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
inline Bytes box(std::uint16_t type, const std::vector<Bytes>& kids, std::uint16_t instance = 0) {
  return rec(type, cat(kids), 0xF, instance);
}
// A TextCharsAtom of UTF-8 text (as UTF-16 units) and a TextBytesAtom of raw bytes.
inline Bytes chars(const std::string& utf8) {
  Bytes body;
  for (char16_t u : zaza::base::utf8::to_utf16(utf8)) put16(body, u);
  return rec(4000, body);
}
inline Bytes units(const std::vector<std::uint16_t>& us) {
  Bytes body;
  for (auto u : us) put16(body, u);
  return rec(4000, body);
}
inline Bytes bytes_atom(const std::string& raw) { return rec(4008, Bytes(raw.begin(), raw.end())); }
inline Bytes header_atom(std::uint32_t kind) {
  Bytes b;
  put32(b, kind);
  return rec(3999, b);
}
inline Bytes persist_atom(std::uint32_t ref) {
  Bytes b;
  put32(b, ref);
  b.resize(20, 0);
  return rec(1011, b);
}
// A slide container whose drawing holds text boxes with these atoms (each a shape's text).
inline Bytes slide(const std::vector<Bytes>& box_texts) {
  std::vector<Bytes> shapes;
  for (const Bytes& t : box_texts) shapes.push_back(box(0xF004, {box(0xF00D, {header_atom(4), t})}));
  return box(1006, {rec(1007, Bytes(24, 0)), box(1036, {box(0xF002, {box(0xF003, shapes)})})});
}

// The compound file: the record stream and, when given, the "Current User" stream.
inline Bytes compound(const Bytes& stream, const std::optional<Bytes>& current_user = std::nullopt) {
  zaza::cfb::Writer w(3);
  (void)w.add_stream("PowerPoint Document", stream);
  if (current_user) (void)w.add_stream("Current User", *current_user);
  return *w.finish();
}

// A PowerPoint-shaped file: the document's slide list holds each slide's placeholder text
// (`listed`), the slide containers hold the text of other shapes (`boxes`) and stand in the
// stream in reverse order, so only the persist directory tells which container is which slide.
inline Bytes powerpoint(const std::vector<Bytes>& listed, const std::vector<std::vector<Bytes>>& boxes) {
  std::vector<Bytes> list;
  for (std::size_t i = 0; i < listed.size(); ++i) {
    list.push_back(persist_atom(static_cast<std::uint32_t>(2 + i)));
    list.push_back(header_atom(0));
    list.push_back(listed[i]);
  }
  const Bytes doc = box(1000, {rec(1001, Bytes(40, 0)), box(4080, list, 0), rec(1002, {})});
  Bytes stream = doc;
  std::vector<std::uint32_t> at(boxes.size());
  for (std::size_t k = boxes.size(); k-- > 0;) {
    at[k] = static_cast<std::uint32_t>(stream.size());
    const Bytes s = slide(boxes[k]);
    stream.insert(stream.end(), s.begin(), s.end());
  }
  Bytes dir;
  put32(dir, 1u | static_cast<std::uint32_t>(1 + boxes.size()) << 20);
  put32(dir, 0);
  for (std::uint32_t a : at) put32(dir, a);
  const std::uint32_t dir_at = static_cast<std::uint32_t>(stream.size());
  const Bytes d = rec(6002, dir);
  stream.insert(stream.end(), d.begin(), d.end());
  Bytes edit;
  put32(edit, 256);
  put16(edit, 0);
  edit.push_back(0);
  edit.push_back(3);
  put32(edit, 0);       // no earlier edit
  put32(edit, dir_at);  // persist directory
  put32(edit, 1);       // the document's persist id
  put32(edit, static_cast<std::uint32_t>(1 + boxes.size()));
  put32(edit, 0);
  const std::uint32_t edit_at = static_cast<std::uint32_t>(stream.size());
  const Bytes e = rec(4085, edit);
  stream.insert(stream.end(), e.begin(), e.end());
  Bytes cu;
  put32(cu, 20);
  put32(cu, 0xE391C05F);
  put32(cu, edit_at);
  put16(cu, 0);
  put16(cu, 0x03F4);
  cu.push_back(3);
  cu.push_back(0);
  put16(cu, 0);
  return compound(stream, rec(0x0FF6, cu));
}

}  // namespace ppt_files
