// A test-only route that answers what the router parsed from a request, so browser and window
// tests can check uploads and JSON arguments end to end. Only tools/testserver and the window's
// self-test mode add it.
#pragma once

#include "httpd/router.hpp"

namespace zaza_vezuzo::httpd {

inline constexpr std::string_view kEchoPath = "/__test/echo";

// Adds POST and GET kEchoPath: a JSON object with the method, path, query, content type, body
// length and FNV-1a 32 hash, the JSON arguments with each member as text, and the multipart
// upload (file name, length, hash, text fields) when there is one. Also GET /__test/worker.js, a
// worker script that posts a Blob and a FormData body from inside a worker.
void add_test_routes(Router& router);
// The application's router with the test routes added.
const Router& test_router();

}  // namespace zaza_vezuzo::httpd
