// Opens FILE through the application's router and sends "/edit" as the window does after each
// pause in typing: the whole op list derived from the texts as opened and as they stand, one
// letter longer each time, in a paragraph in the middle of the document, then one Enter there,
// then a page of pasted paragraphs. Each reply is read as it is written, as the window reads it.
// Prints one JSON line: milliseconds of the open, of the first edit (which lays the document out
// whole), the median and least of the letters, the Enter, the paste, and a "/state" (the
// description alone), each "/edit" also as the process's CPU time, with the pages and paragraphs
// the last letter laid out and the reply's size. ZAZA_WHOLE_LAYOUT=1 ZAZA_NO_PARA_MEMO=1 lay every
// edit out whole, as before. With PASTES above 1 the page is pasted that many times, taken back
// in between (an edit of its own), and the paste's figures are the median of those; the pages the
// last paste laid out and the hit boxes whose JSON it kept are printed too. With ENTERS (after a
// wait of 2 s, for the pages painted ahead to finish) the Enter and its take-back are sent that
// many times more; "enterAgainMs" and "enterAgainThreadCpuMs" are the Enter's medians, CPU time of
// the thread that sends them (the session's).
//   session_edit FILE [LETTERS [PASTES [ENTERS]]]
#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "httpd/doc_session.hpp"
#include "httpd/router.hpp"
#include "window_ops.hpp"

namespace h = zaza_vezuzo::httpd;

namespace {

double since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// CPU milliseconds of the whole process (the painters ahead included), or of this thread alone.
double cpu_ms(clockid_t clock = CLOCK_PROCESS_CPUTIME_ID) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

std::size_t reply_bytes = 0;

// Sends one request and reads its answer whole; gives the head of the answer (before its rest).
h::Resp send(zaza_vezuzo::Session& session, std::string_view method, std::string_view path, std::string_view type,
             const std::string& body) {
  h::Request req{method, path, "", type, {reinterpret_cast<const std::uint8_t*>(body.data()), body.size()}};
  req.streams = true;
  h::Resp r = h::app_router().handle(req, session);
  reply_bytes = r.body.size();
  if (r.rest) {
    // As the window's socket writer takes the parts.
    h::Bytes scratch;
    while (const auto part = r.rest->next_span(scratch)) reply_bytes += part->size();
    r.rest.reset();
  }
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: session_edit FILE [LETTERS]\n");
    return 2;
  }
  const std::string file = argv[1];
  const int letters = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10;
  const int pastes = argc > 3 ? std::max(1, std::atoi(argv[3])) : 1;
  const int enters = argc > 4 ? std::max(0, std::atoi(argv[4])) : 0;
  std::ifstream in(file, std::ios::binary);
  const std::vector<std::uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
  std::string upload = "--B\r\nContent-Disposition: form-data; name=\"file\"; filename=\"edit.docx\"\r\n\r\n";
  upload.append(bytes.begin(), bytes.end());
  upload += "\r\n--B--\r\n";

  zaza_vezuzo::Session session;
  auto t0 = std::chrono::steady_clock::now();
  if (send(session, "POST", "/render", "multipart/form-data; boundary=B", upload).status != 200) return 1;
  const double open_ms = since(t0);
  std::uint64_t pages = 0;
  std::vector<std::string> base;
  {
    auto s = session.lock();
    pages = s->page_count;
    base = s->cur_text;
  }
  // A paragraph with text in the middle of the document.
  std::size_t target = base.size() / 2;
  while (target + 1 < base.size() && base[target].size() < 40) ++target;
  std::vector<std::string> cur = base;
  struct Took {
    double ms = 0, cpu = 0, thread_cpu = 0;
  };
  auto edit = [&]() {
    const std::string body = nlohmann::json{{"ops", router_app::window_ops(base, cur)}}.dump();
    const auto t = std::chrono::steady_clock::now();
    const double c = cpu_ms();
    const double tc = cpu_ms(CLOCK_THREAD_CPUTIME_ID);
    const int status = send(session, "POST", "/edit", "application/json", body).status;
    Took took{since(t), cpu_ms() - c, cpu_ms(CLOCK_THREAD_CPUTIME_ID) - tc};
    if (status != 200) std::exit(1);
    return took;
  };
  cur[target].insert(0, "x");
  const Took first = edit();
  std::vector<double> typed, typed_cpu;
  for (int k = 0; k < letters; ++k) {
    cur[target].insert(1 + k, "a");
    const Took t = edit();
    typed.push_back(t.ms);
    typed_cpu.push_back(t.cpu);
  }
  const auto count = h::last_edit_count(*session.lock());
  const std::size_t letter_bytes = reply_bytes;
  std::size_t cut = 20;
  while (cut > 0 && (cur[target][cut] & 0xC0) == 0x80) --cut;
  cur.insert(cur.begin() + static_cast<std::ptrdiff_t>(target) + 1, cur[target].substr(cut));
  cur[target].resize(cut);
  const Took enter = edit();
  // About a page: eight paragraphs of five lines.
  std::string line;
  for (int k = 0; k < 5; ++k) line += "Pasted text of a page, line after line, into the middle of the report. ";
  const std::vector<std::string> entered = cur;
  std::vector<double> paste_ms, paste_cpu;
  for (int k = 0; k < pastes; ++k) {
    if (k > 0) {
      cur = entered;
      edit();
    }
    // Text of its own each time, so that no paste finds its paragraphs shaped already.
    const std::string text = k == 0 ? line : std::to_string(k) + " " + line;
    cur[target + 1].insert(0, text);
    cur.insert(cur.begin() + static_cast<std::ptrdiff_t>(target) + 1, 7, text);
    const Took t = edit();
    paste_ms.push_back(t.ms);
    paste_cpu.push_back(t.cpu);
  }
  const auto paste_count = h::last_edit_count(*session.lock());
  std::sort(paste_ms.begin(), paste_ms.end());
  std::sort(paste_cpu.begin(), paste_cpu.end());
  const Took paste{paste_ms[paste_ms.size() / 2], paste_cpu[paste_cpu.size() / 2]};
  // The Enter again once nothing else runs beside it: taken back to the text before it each time.
  std::vector<double> again_ms, again_cpu;
  if (enters > 0) {
    std::vector<std::string> before_enter = entered;
    before_enter[target] += before_enter[target + 1];
    before_enter.erase(before_enter.begin() + static_cast<std::ptrdiff_t>(target) + 1);
    cur = before_enter;
    edit();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    for (int k = 0; k < enters; ++k) {
      cur = entered;
      const Took t = edit();
      again_ms.push_back(t.ms);
      again_cpu.push_back(t.thread_cpu);
      cur = before_enter;
      edit();
    }
    std::sort(again_ms.begin(), again_ms.end());
    std::sort(again_cpu.begin(), again_cpu.end());
  }
  // The description alone, written and read as after an edit: what an edit costs besides
  // loading, replaying and laying out.
  t0 = std::chrono::steady_clock::now();
  send(session, "GET", "/state", "", "");
  const double state_ms = since(t0);
  std::sort(typed.begin(), typed.end());
  std::sort(typed_cpu.begin(), typed_cpu.end());
  const nlohmann::json out = {{"file", file.substr(file.find_last_of('/') + 1)},
                              {"pages", pages},
                              {"openMs", open_ms},
                              {"firstEditMs", first.ms},
                              {"letterMedianMs", typed[typed.size() / 2]},
                              {"letterLeastMs", typed.front()},
                              {"letterCpuMs", typed_cpu[typed_cpu.size() / 2]},
                              {"enterMs", enter.ms},
                              {"enterCpuMs", enter.cpu},
                              {"enterAgainMs", again_ms.empty() ? 0.0 : again_ms[again_ms.size() / 2]},
                              {"enterAgainThreadCpuMs", again_cpu.empty() ? 0.0 : again_cpu[again_cpu.size() / 2]},
                              {"pasteMs", paste.ms},
                              {"pasteCpuMs", paste.cpu},
                              {"stateMs", state_ms},
                              {"replyBytes", letter_bytes},
                              {"letterPagesLaidOut", count ? count->pages : 0},
                              {"letterParasShaped", count ? count->paras : 0},
                              {"pastePagesLaidOut", paste_count ? paste_count->pages : 0},
                              {"pasteParasShaped", paste_count ? paste_count->paras : 0},
                              {"pasteJsonKept", paste_count ? paste_count->json_kept : 0}};
  std::printf("%s\n", out.dump().c_str());
  return 0;
}
