// testserver: answers HTTP requests on 127.0.0.1 with the application's router, its embedded files
// and one session, so browser tests can drive the web client without the window. Prints
// "PORT <n>" first; exits when standard input closes or after --max-seconds N. Loopback only,
// one request per connection, no threads.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "httpd/router.hpp"
#include "testroutes.hpp"
#include "zaza/base/num.hpp"
#include "zaza/base/ascii.hpp"

namespace h = zaza_vezuzo::httpd;

namespace {

constexpr std::size_t kMaxHeaderBytes = 64 * 1024;

// One accepted socket and the bytes received on it so far. The descriptor is a plain int that no
// destructor closes, so a Conn can move between vectors and the loop in main has to close it. The
// time is set at accept and not renewed by later data.
struct Conn {
  int fd;
  std::string in;
  std::chrono::steady_clock::time_point since;
};


std::string_view reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 409: return "Conflict";
    case 415: return "Unsupported Media Type";
    case 422: return "Unprocessable Entity";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
  }
}

// send may take only part of the data, so the loop drops what was sent and goes on. MSG_NOSIGNAL
// makes a peer that has gone away an error return instead of a SIGPIPE that would end the process;
// the rest is then given up.
void write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}

void reply(int fd, const h::Resp& r) {
  // Cross-origin isolated, so the page may share memory with its engine worker.
  std::string head = fmt::format(
      "HTTP/1.1 {} {}\r\nContent-Type: {}\r\nContent-Length: {}\r\nCache-Control: no-store\r\n"
      "Cross-Origin-Opener-Policy: same-origin\r\nCross-Origin-Embedder-Policy: require-corp\r\n"
      "Connection: close\r\n\r\n",
      r.status, reason(r.status), r.content_type, r.body.size());
  // Sockets are accepted non-blocking. Without this switch a full send buffer would fail with
  // EAGAIN, and write_all would stop in the middle of a large body.
  int flags = fcntl(fd, F_GETFL);
  fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  write_all(fd, head);
  write_all(fd, r.body_text());
}

// Parses what has arrived; returns true when the connection is answered (and may be closed).
bool try_answer(Conn& c, zaza_vezuzo::Session& session) {
  // No parsing state is kept between calls: each arrival of data parses the buffer again from its
  // start until header and body are complete.
  std::size_t end = c.in.find("\r\n\r\n");
  if (end == std::string::npos) {
    if (c.in.size() > kMaxHeaderBytes) {
      reply(c.fd, h::body_refused("request header too large"));
      return true;
    }
    return false;
  }
  std::string_view head(c.in.data(), end);
  std::size_t line_end = head.find("\r\n");
  std::string_view line = head.substr(0, line_end);
  // The target lies between the first and the last space: "GET /a HTTP/1.1" has them at 3 and 6,
  // which gives the two characters "/a". A line with a single space has both at the same place and
  // is refused.
  std::size_t sp1 = line.find(' '), sp2 = line.rfind(' ');
  if (sp1 == std::string_view::npos || sp2 <= sp1) {
    reply(c.fd, h::body_refused("malformed request line"));
    return true;
  }
  std::string_view method = line.substr(0, sp1);
  std::string_view target = line.substr(sp1 + 1, sp2 - sp1 - 1);

  std::string content_type;
  // Starting at 0 means that a request without Content-Length has no body. A value that doesn't
  // parse empties the optional, which is refused after the loop.
  std::optional<std::uint64_t> length = 0;
  bool chunked = false;
  std::size_t pos = line_end == std::string_view::npos ? head.size() : line_end + 2;
  while (pos < head.size()) {
    std::size_t eol = head.find("\r\n", pos);
    std::string_view field = head.substr(pos, eol == std::string_view::npos ? eol : eol - pos);
    pos = eol == std::string_view::npos ? head.size() : eol + 2;
    std::size_t colon = field.find(':');
    if (colon == std::string_view::npos) continue;
    std::string name = zaza::base::ascii_lower(field.substr(0, colon));
    std::string_view value = field.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    if (name == "content-type") content_type = std::string(value);
    else if (name == "content-length") length = zaza::base::parse_u64(value, false);
    else if (name == "transfer-encoding") chunked = true;
  }
  // Chunked bodies are not decoded here, so the presence of a Transfer-Encoding field is enough to
  // refuse the request.
  if (chunked || !length) {
    reply(c.fd, h::body_refused("request body without a valid Content-Length"));
    return true;
  }
  // Judged from the header alone, before waiting for the body, which also bounds the reserve
  // below.
  if (*length > h::kMaxBodyBytes) {
    reply(c.fd, h::body_refused("request body too large"));
    return true;
  }
  std::size_t body_start = end + 4;
  // With the body starting at 100 and a length of 50, this waits until 150 bytes are there. The
  // reserve may move the buffer and leave the views above dangling, so the function returns at
  // once.
  if (c.in.size() - body_start < *length) {
    c.in.reserve(body_start + *length);
    return false;
  }
  h::AddressParts parts = h::split_address(target);
  // The body and the other views in the request point into c.in, which must stay unchanged until
  // the router has answered.
  std::span<const std::uint8_t> body(reinterpret_cast<const std::uint8_t*>(c.in.data()) + body_start,
                                     static_cast<std::size_t>(*length));
  h::Request req{method, parts.path, parts.query, h::clean_content_type(content_type), body};
  reply(c.fd, h::test_router().handle(req, session));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  double max_seconds = 0;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    if (a == "--max-seconds" && i + 1 < argc) {
      // A value that doesn't parse becomes 0, which the loop takes as no time limit.
      max_seconds = zaza::base::parse_f64(argv[++i]).value_or(0);
    } else {
      std::fprintf(stderr, "usage: testserver [--max-seconds N]\n");
      return 2;
    }
  }
  int lfd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (lfd < 0) return std::perror("socket"), 1;
  int one = 1;
  setsockopt(lfd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system pick a free port; getsockname below reads back which one it was.
  addr.sin_port = 0;
  if (::bind(lfd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0) return std::perror("bind"), 1;
  if (::listen(lfd, 64) < 0) return std::perror("listen"), 1;
  socklen_t len = sizeof addr;
  getsockname(lfd, reinterpret_cast<sockaddr*>(&addr), &len);
  std::printf("PORT %u\n", static_cast<unsigned>(ntohs(addr.sin_port)));
  // Output to a pipe is buffered, so without the flush the test would keep waiting for the port.
  std::fflush(stdout);

  // One session serves all connections, so what a request changes in it is there for the next one.
  zaza_vezuzo::Session session;
  std::vector<Conn> conns;
  const auto start = std::chrono::steady_clock::now();
  while (true) {
    if (max_seconds > 0 &&
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() > max_seconds) {
      break;
    }
    // Rebuilt on each pass: standard input is entry 0, the listener entry 1, and conns[i] entry i
    // + 2.
    std::vector<pollfd> fds;
    fds.push_back({STDIN_FILENO, POLLIN, 0});
    fds.push_back({lfd, POLLIN, 0});
    for (const Conn& c : conns) fds.push_back({c.fd, POLLIN, 0});
    // The 200 ms timeout lets the time limit and the age of connections be checked even when
    // nothing arrives.
    int n = ::poll(fds.data(), fds.size(), 200);
    if (n < 0 && errno != EINTR) break;
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      char buf[256];
      ssize_t r = ::read(STDIN_FILENO, buf, sizeof buf);
      if (r <= 0) break;  // standard input closed: the test is over
    }
    if (fds[1].revents & POLLIN) {
      int cfd = ::accept4(lfd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (cfd >= 0) conns.push_back({cfd, {}, std::chrono::steady_clock::now()});
    }
    std::vector<Conn> keep;
    for (std::size_t i = 0; i < conns.size(); ++i) {
      Conn& c = conns[i];
      bool done = false;
      // A connection accepted in this pass has no poll entry yet: with two older ones fds has 4
      // entries, and the new one at i = 2 would read entry 4. It waits for the next pass.
      if (i + 2 < fds.size() && (fds[i + 2].revents & (POLLIN | POLLHUP | POLLERR))) {
        char buf[65536];
        // One read per pass is enough, since poll reports the socket again while data is left.
        ssize_t r = ::recv(c.fd, buf, sizeof buf, 0);
        if (r > 0) {
          c.in.append(buf, static_cast<std::size_t>(r));
          done = try_answer(c, session);
        } else if (r == 0 || (errno != EAGAIN && errno != EINTR)) {
          done = true;
        }
      }
      // Idle speculative connections of the browser are dropped after a while.
      if (!done && std::chrono::steady_clock::now() - c.since > std::chrono::seconds(30)) done = true;
      if (done) ::close(c.fd);
      else keep.push_back(std::move(c));
    }
    conns = std::move(keep);
  }
  for (Conn& c : conns) ::close(c.fd);
  ::close(lfd);
  return 0;
}
