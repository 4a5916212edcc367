// Helpers of the DOCX writer's suites: story XML written by a fresh writer, packages opened into
// their parts, and the structural check every written package must pass.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "samples.hpp"
#include "vuzudizuv/docx/write.hpp"
#include "zaza/base/log.hpp"
#include "zaza/xml/reader.hpp"
#include "zaza/zip/zip.hpp"

namespace docx_test {

using namespace vuzudizuv_doc;
using docx_samples::ParaBuilder;
using docx_samples::text_para;
namespace wr = vuzudizuv_docx::write;
using Pkg = std::vector<std::uint8_t>;  // package bytes

// The XML one writer gives for a block list (as the body when `body` is set).
inline std::string story_xml(const Document& doc, const Blocks& blocks, bool body = true) {
  wr::Writer w(doc);
  wr::PartRels rels;
  vuzudizuv_docx::xml::W out;
  w.blocks(out, blocks, rels, body, 0);
  return out.out;
}

inline std::string para_xml(const Document& doc, const BlockRef& block) { return story_xml(doc, {block}, false); }

// Package entries in archive order.
inline std::vector<std::pair<std::string, std::string>> entries(const Pkg& package) {
  std::vector<std::pair<std::string, std::string>> out;
  auto a = zaza::zip::Archive::open(package);
  if (!a) return out;
  for (const auto& e : a->entries()) {
    auto b = a->read(e);
    out.emplace_back(e.name, b ? std::string(b->begin(), b->end()) : std::string());
  }
  return out;
}

inline std::map<std::string, std::string> parts(const Pkg& package) {
  std::map<std::string, std::string> out;
  for (auto& [n, t] : entries(package)) out[n] = t;
  return out;
}

inline Pkg write_ok(const Document& doc, wr::Flavor f = wr::Flavor::Document) {
  auto r = wr::write_as(doc, f);
  return r ? std::move(r).value() : Pkg{};
}

// Empty when the text is well-formed XML (a strict read to the end), else the reader's message.
inline std::string wellformed(const std::string& text) {
  zaza::xml::Reader r(text, zaza::xml::Mode::Strict);
  while (r.next()) {
  }
  return r.error() ? r.error()->text() : std::string();
}

// Shared bytes of a text, for media and raw parts.
inline Bytes bytes(std::string_view s) { return std::make_shared<const std::vector<std::uint8_t>>(s.begin(), s.end()); }

// The warnings logged while it lives, as "target: message".
struct Warnings {
  std::vector<std::string> seen;
  zaza::base::LogHook old;
  Warnings() {
    old = zaza::base::set_log_hook([this](zaza::base::LogLevel level, std::string_view target, std::string_view message) {
      if (level == zaza::base::LogLevel::Warn) seen.push_back(std::string(target) + ": " + std::string(message));
    });
  }
  ~Warnings() { zaza::base::set_log_hook(std::move(old)); }
};

// Problems of a package: a part that is not well-formed, a relationship whose target is missing,
// a part without a content type, a .rels that repeats an id, a note or comment reference that
// its part does not hold. Empty when it is sound.
std::vector<std::string> package_problems(const Pkg& package);

}  // namespace docx_test
