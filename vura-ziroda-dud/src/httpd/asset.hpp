// The web client's files compiled into the executable, served by name with a content type chosen
// by the file extension.
#pragma once

#include <optional>
#include <string_view>

#include "httpd/request.hpp"

namespace zaza_vezuzo::httpd {

// The content type of an embedded file, by the extension after its last ".".
std::string_view content_type_for(std::string_view name);
// The embedded file `name` ("index.html", "public/blank.docx", no leading "/") as a 200 reply.
std::optional<Resp> asset(std::string_view name);

}  // namespace zaza_vezuzo::httpd
