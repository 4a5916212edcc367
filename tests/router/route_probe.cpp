// route_probe METHOD PATH [QUERY] < body: answers one request with the application's router in a
// fresh process and prints the status, a line feed and the body. Tests use it for routes that
// depend on process-wide state loaded once (the spelling dictionaries read from ZAZA_DICTS).
#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>

#include "httpd/router.hpp"

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string body(std::istreambuf_iterator<char>(std::cin), {});
  zaza_vezuzo::Session session;
  zaza_vezuzo::httpd::Request req{argv[1], argv[2], argc > 3 ? argv[3] : "", "",
                                  {reinterpret_cast<const std::uint8_t*>(body.data()), body.size()}};
  const zaza_vezuzo::httpd::Resp r = zaza_vezuzo::httpd::handle(req, session);
  std::cout << r.status << '\n' << r.body_text();
  return 0;
}
