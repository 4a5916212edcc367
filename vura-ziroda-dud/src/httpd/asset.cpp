// Embedded web-client files; see asset.hpp.
#include "httpd/asset.hpp"

#include <span>
#include <string>
#include <unordered_map>

#include "layout/fonts.hpp"
#include "zaza/embed.hpp"

namespace zaza_vezuzo {
// Answers requests for embedded files from one name table, built on the first call to asset() from
// the web client's files and the layout engine's fonts, with the content type taken from the
// extension.
std::span<const zaza::EmbeddedFile> web_files();  // made by zaza_embed
}

namespace zaza_vezuzo::httpd {

std::string_view content_type_for(std::string_view name) {
  std::size_t dot = name.rfind('.');
  std::string_view ext = dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
  // Matching is case-sensitive: "A.PNG" falls through to the octet-stream default. Browsers insist
  // on application/wasm for streaming compilation.
  if (ext == "js") return "text/javascript; charset=utf-8";
  if (ext == "css") return "text/css; charset=utf-8";
  if (ext == "png") return "image/png";
  if (ext == "svg") return "image/svg+xml";
  if (ext == "ttf") return "font/ttf";
  if (ext == "html") return "text/html; charset=utf-8";
  if (ext == "wasm") return "application/wasm";
  if (ext == "json") return "application/json; charset=utf-8";
  if (ext == "woff2") return "font/woff2";
  return "application/octet-stream";
}

std::optional<Resp> asset(std::string_view name) {
  // Static initialisation runs once even with several threads calling, and the table is read-only
  // afterwards. It is not freed, so it stays usable during shutdown. emplace keeps the first entry
  // when a name occurs twice.
  static const auto* by_name = [] {
    auto* m = new std::unordered_map<std::string, std::span<const std::uint8_t>>();
    for (const auto& f : web_files()) m->emplace(f.name, f.bytes);
    // The font pack is the layout engine's own embedded faces, served under "font-pack/".
    for (const auto& f : dadedi_zod::embedded_fonts()) m->emplace("font-pack/" + std::string(f.name), f.bytes);
    return m;
  }();
  auto it = by_name->find(std::string(name));
  if (it == by_name->end()) return std::nullopt;
  return Resp(200, content_type_for(name), Bytes(it->second.begin(), it->second.end()));
}

}  // namespace zaza_vezuzo::httpd
