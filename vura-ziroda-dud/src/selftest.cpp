// Native half of the window's self-test; see selftest.hpp. Drives the run with a small timer.
// The main case: page report (with page 1 of the handed-over document shown) and finished
// download → a click into the page and keys typed through GTK, as a user's would arrive (one
// letter through a dead key, which the input method composes) → the page reports the text that
// arrived and exports the document to PDF through the save dialog → F10 through GTK shows the
// ribbon's key tips (and the page's File menu shows Linux keys) → Ctrl+O reaches the page's file
// input → snapshot → result. The other
// cases (ZAZA_SELFTEST_CASE) are driven by the page, which asks for clicks and keys, and end
// with its report: "damaged" (a file that cannot be opened, given on the command line, then a
// protected file whose password dialog is cancelled), "typing" (letters typed on chosen
// pages of a long document, each timed from the key to the page), "sheet" (a workbook: a
// cell typed, copied and pasted with the keyboard), "deck" (a presentation's slide show
// from its keys, and a large picture inserted), "draft" then "restored" (words typed into a
// document, found again by a second run with the same home folder), "macro" (a macro given
// through the web view's own prompt, which is answered here, changes the document) and "link"
// (Ctrl-clicks on linked shapes: only the web address reaches the desktop's browser).
#include "selftest.hpp"

#include <cairo.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "handover.hpp"
#include "open_file.hpp"
#include "zaza/base/env.hpp"
#include "zaza/base/hash.hpp"
#include "zaza/embed.hpp"

namespace zaza_vezuzo {
std::span<const zaza::EmbeddedFile> shell_scripts();
}

namespace zaza_vezuzo::selftest {

double epoch_ms() {
  return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

namespace {

using Clock = std::chrono::steady_clock;

struct Download {
  std::string path, error;
};

struct Run {
  std::string scenario = "main";
  GtkApplication* app = nullptr;
  WebKitWebView* webview = nullptr;
  std::string dir;
  Clock::time_point start = Clock::now();
  std::optional<nlohmann::json> page;
  std::vector<std::pair<std::string, std::string>> handed;  // name, fnv
  double handed_at = 0;  // when the first file was sent to the page, ms since the epoch
  std::vector<std::pair<std::string, std::string>> dialogs;  // folder and name each save dialog proposed
  bool open_sent = false, chooser_seen = false;
  bool english_menubar = false;  // the window shows GTK's menu bar
  std::string window_title;  // the window's title when the page reported
  bool click_sent = false, keys_sent = false, f10_sent = false;
  Clock::time_point f10_at;
  std::optional<nlohmann::json> keytips;  // whether F10 showed the ribbon's key tips
  bool focused = false;
  std::optional<nlohmann::json> typed;  // what the page saw of the typing
  std::optional<nlohmann::json> after;  // the PDF export (main case)
  std::optional<nlohmann::json> done;   // the page's last report (other cases)
  std::optional<nlohmann::json> prepared;  // the case "quit": the page's report before its last keys
  Clock::time_point quit_keys_at;          // the case "quit": when Ctrl+Q went to GTK
  std::optional<std::string> prompt_answer;  // what to answer the page's next prompt with
  // A prompt that came before the page's answer for it reached us (a loaded machine): held open
  // until the answer comes, where the web view's own dialog would wait for a user forever.
  WebKitScriptDialog* held_prompt = nullptr;
  std::optional<std::string> save_as;        // the file name to give the next save dialog
  std::vector<std::pair<std::string, std::string>> prompts;  // message and default text of each prompt
  std::vector<Download> downloads;
  std::map<std::int64_t, double> key_sent;  // key id → when it was sent, ms since the epoch
  // The case "typing": where each key's letter will show (view pixels: x, y, w, h) when a
  // benchmark sends the key from outside, and the window's own side of every letter: each key
  // press as the view got it (ms since the epoch, the X server's time of the key) and each time
  // GTK drew the view (start and end, ms since the epoch, the bounds of the area drawn, and the
  // pixels and rectangles of that area: a letter's band and a far corner share one bounds).
  std::map<std::int64_t, std::array<double, 4>> outside_at;
  std::vector<std::array<double, 2>> view_keys;
  std::vector<std::array<double, 8>> view_draws;
  std::mutex route_mu;                      // the routes report from the request worker
  int routes = 0;
  std::vector<std::string> routes_on_main;
  nlohmann::json route_times = nlohmann::json::array();  // [path, queue, began, ended]
  nlohmann::json marks = nlohmann::json::object();       // milestone → ms since the epoch
  Clock::time_point click_at;
  Clock::time_point open_at;
  bool snapshot_started = false, finished = false;
  std::vector<std::string> failures;
  int status = 1;
};
Run RUN;

std::string fnv_hex(std::span<const std::uint8_t> b) {
  return fmt::format("{:08x}", zaza::base::fnv1a32(
      std::string_view(reinterpret_cast<const char*>(b.data()), b.size())));
}

std::string script(std::string_view name) {
  for (const auto& f : shell_scripts()) {
    if (f.name == name) return std::string(reinterpret_cast<const char*>(f.bytes.data()), f.bytes.size());
  }
  return {};
}

void fail(std::string what) { RUN.failures.push_back(std::move(what)); }

std::vector<std::uint8_t> read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// When the kernel started this process, ms since the epoch (to a clock tick): the libraries'
// loading and static set-up come before any clock of ours. Null when /proc cannot tell.
nlohmann::json exec_epoch_ms() {
  std::ifstream in("/proc/self/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto close = stat.rfind(')');
  if (close == std::string::npos) return nullptr;
  // Fields after the command's name start at the state (field 3); the start time is field 22.
  std::istringstream rest(stat.substr(close + 2));
  std::string field;
  for (int i = 3; i < 22 && rest >> field; ++i) {
  }
  unsigned long long ticks = 0;
  if (!(rest >> ticks)) return nullptr;
  timespec boot{};
  if (clock_gettime(CLOCK_BOOTTIME, &boot) != 0) return nullptr;
  double age_ms = (boot.tv_sec + boot.tv_nsec / 1e9 - double(ticks) / double(sysconf(_SC_CLK_TCK))) * 1000;
  return epoch_ms() - age_ms;
}

void judge_main() {
  if (!RUN.page) return fail("the page sent no report");
  const nlohmann::json& page = *RUN.page;
  if (page.contains("error")) fail("page error: " + page["error"].dump());
  if (page.contains("checks")) {
    for (const auto& [name, c] : page["checks"].items()) {
      if (!c.value("ok", false)) fail("page check " + name + ": " + c.dump());
    }
  }
  for (const char* must : {"get", "fetchBlob", "fetchFormData", "xhrBlob", "xhrFormData", "worker"}) {
    if (!page.contains("checks") || !page["checks"].contains(must)) fail(std::string("page check missing: ") + must);
  }
  // The file handed over: the last existing one of the command line, once.
  const auto& seen = page.value("seen", nlohmann::json::array());
  if (RUN.handed.size() != 1) fail(fmt::format("the shell handed over {} files", RUN.handed.size()));
  if (seen.size() != 1) {
    fail(fmt::format("the page received {} files: {}", seen.size(), seen.dump()));
  } else if (!RUN.handed.empty()) {
    if (seen[0].value("name", "") != RUN.handed[0].first) fail("handed-over name differs: " + seen.dump());
    if (seen[0].value("fnv", "") != RUN.handed[0].second) fail("handed-over bytes differ");
  }
  // The handed-over DOCX opened through "/render" and its page 1 is shown: a Letter page with text.
  const auto& opened = page.value("opened", nlohmann::json::object());
  if (!opened.value("shown", false)) {
    fail("page 1 of the opened document is not shown: " + opened.dump());
  } else {
    if (opened.value("w", 0) != 2550 || opened.value("h", 0) != 3300) fail("page 1 has the wrong size: " + opened.dump());
    // Mostly paper, with some ink: the text is drawn, not a blank or dark image.
    if (opened.value("paper", 0.0) < 0.5 || opened.value("ink", 0.0) <= 0.0005) {
      fail("page 1 does not look like a page of text: " + opened.dump());
    }
    if (!opened.value("notice", std::string()).starts_with("đã render — ")) fail("no opened status: " + opened.dump());
    if (opened.value("title", std::string()) != RUN.handed[0].first + " — zaza office") {
      fail("the page title does not name the document: " + opened.dump());
    }
    if (RUN.window_title != RUN.handed[0].first + " — zaza office") {
      fail("the window title does not name the document: " + RUN.window_title);
    }
    // The paths of the command line that did not open are named to the user.
    bool missing_named = false;
    for (const auto& t : opened.value("toasts", nlohmann::json::array())) {
      std::string text = t.is_string() ? t.get<std::string>() : "";
      if (text.find("Không tìm thấy tệp: ") != std::string::npos &&
          text.find("Mỗi lần chỉ mở được một tệp") != std::string::npos) missing_named = true;
    }
    if (!missing_named) fail("no message about the paths not opened: " + opened.dump());
  }
  // The download: the save dialog proposed the page's name in the Downloads folder.
  const auto& dl = page.value("download", nlohmann::json::object());
  std::string want_name = dl.value("name", "");
  const auto dialog = RUN.dialogs.empty() ? std::pair<std::string, std::string>{} : RUN.dialogs[0];
  if (dialog.second != want_name) fail("save dialog proposed '" + dialog.second + "', not '" + want_name + "'");
  auto downloads = dirs_download();
  if (downloads && dialog.first != *downloads) fail("save dialog started in '" + dialog.first + "'");
  const Download first = RUN.downloads.empty() ? Download{} : RUN.downloads[0];
  if (!first.error.empty()) fail("download failed: " + first.error);
  std::vector<std::uint8_t> got = read_all(first.path);
  if (fnv_hex(got) != dl.value("fnv", "") || got.size() != dl.value("bytes", 0u)) {
    fail(fmt::format("downloaded file differs ({} bytes at '{}')", got.size(), first.path));
  }
  if (downloads && first.path != *downloads + "/" + want_name) fail("download saved at '" + first.path + "'");
  if (!RUN.chooser_seen) fail("Ctrl+O did not reach the page's file input");
  // The typing: the letters are in the model's first paragraph, the caret after them, and the
  // page picture the worker drew after them shows a changed page.
  if (!RUN.typed) {
    fail("the page did not report the typed text");
  } else {
    const auto& t = *RUN.typed;
    if (!t.value("ok", false)) fail("typing: " + t.dump());
  }
  // The typed document exported to PDF through the save dialog.
  if (!RUN.after) return fail("the page did not report the PDF export");
  const auto& after = *RUN.after;
  if (!after.value("ok", false)) fail("after typing: " + after.dump());
  const Download pdf = RUN.downloads.size() > 1 ? RUN.downloads[1] : Download{};
  if (RUN.downloads.size() < 2 || !pdf.error.empty()) {
    fail("the PDF was not saved: " + pdf.error);
  } else {
    std::vector<std::uint8_t> bytes = read_all(pdf.path);
    const std::string want = after.value("pdfName", std::string());
    if (bytes.size() < 5 || std::string(bytes.begin(), bytes.begin() + 5) != "%PDF-") {
      fail(fmt::format("the saved PDF is no PDF ({} bytes at '{}')", bytes.size(), pdf.path));
    }
    // The web view proposes the page's name with quotes and backslashes made underscores.
    std::string proposed = want;
    for (char& c : proposed) if (c == '"' || c == '\\') c = '_';
    if (downloads && pdf.path != *downloads + "/" + proposed) {
      fail("the PDF was saved at '" + pdf.path + "', not as " + proposed);
    }
  }
  if (!RUN.keytips || !RUN.keytips->value("shown", false)) {
    fail("F10 did not show the ribbon's key tips: " + (RUN.keytips ? RUN.keytips->dump() : std::string("no report")));
  }
  // One menu bar, the page's, in Vietnamese; its keys written the Linux way.
  if (RUN.keytips && (!RUN.keytips->value("menubar", false) ||
                      RUN.keytips->value("labels", nlohmann::json::array()) != nlohmann::json{"Ctrl+O", "Ctrl+S", "Ctrl+P"})) {
    fail("the page's File menu does not show Linux keys: " + RUN.keytips->dump());
  }
  if (RUN.english_menubar) fail("the window shows a menu bar of its own");
}

// A case the page drives itself: the page judged its own checks.
void judge_page_case() {
  if (!RUN.done) return fail("the page did not finish the case");
  if (!RUN.done->value("ok", false)) fail(RUN.scenario + ": " + RUN.done->dump());
}

// Each of the case's three macro prompts showed the macro's own text and default.
void judge_macro() {
  if (RUN.prompts.size() != 3) return fail(fmt::format("the page showed {} prompts", RUN.prompts.size()));
  for (const auto& [message, def] : RUN.prompts) {
    if (!message.starts_with("Macro (JavaScript, hỗ trợ await). API: zaza.doc.get(i)")) fail("prompt text: " + message);
    if (def != R"(zaza.ui.toast("Đoạn: " + zaza.doc.count()))") fail("prompt default: " + def);
  }
}

// The document saved under the name typed into the save dialog; the PDF export's dialog then
// proposes that name.
void judge_windows() {
  bool saved = false;
  for (const Download& d : RUN.downloads) saved |= d.error.empty() && d.path.ends_with("/Báo cáo đổi tên.docx");
  if (!saved) fail("the document was not saved under the name chosen in the dialog");
  if (RUN.dialogs.size() < 2 || RUN.dialogs[1].second != "Báo cáo đổi tên.pdf") {
    fail(fmt::format("the PDF export proposed {}", RUN.dialogs.size() < 2 ? std::string("nothing") : RUN.dialogs[1].second));
  }
}

void judge() {
  {
    std::lock_guard lock(RUN.route_mu);
    if (RUN.routes == 0) fail("no request reached a route");
    for (const auto& path : RUN.routes_on_main) fail("a route ran on the main loop: " + path);
  }
  if (RUN.scenario == "main") return judge_main();
  if (RUN.scenario == "macro") judge_macro();
  if (RUN.scenario == "windows") judge_windows();
  judge_page_case();
}

// The keys of " Tiếng Việt có dấu": most letters as their own keys, "ó" through the dead acute
// key and "o", which the input method composes.
std::vector<guint> typing_keys() {
  std::vector<guint> keys;
  auto text = [&keys](std::u32string_view s) {
    for (char32_t c : s) keys.push_back(gdk_unicode_to_keyval(static_cast<guint32>(c)));
  };
  text(U" Tiếng Việt c");
  keys.push_back(GDK_KEY_dead_acute);
  keys.push_back(GDK_KEY_o);
  text(U" dấu");
  return keys;
}

GdkDevice* device(bool keyboard) {
  GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
  return keyboard ? gdk_seat_get_keyboard(seat) : gdk_seat_get_pointer(seat);
}

// A button press and release at a point of the web view (its own coordinates), with the
// modifiers of `state` held.
void click_at(double x, double y, guint state = 0) {
  GdkWindow* win = gtk_widget_get_window(GTK_WIDGET(RUN.webview));
  for (GdkEventType type : {GDK_MOTION_NOTIFY, GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
    GdkEvent* ev = gdk_event_new(type);
    if (type == GDK_MOTION_NOTIFY) {
      ev->motion.window = GDK_WINDOW(g_object_ref(win));
      ev->motion.send_event = TRUE;
      ev->motion.x = x;
      ev->motion.y = y;
      ev->motion.state = state;
    } else {
      ev->button.window = GDK_WINDOW(g_object_ref(win));
      ev->button.send_event = TRUE;
      ev->button.x = x;
      ev->button.y = y;
      ev->button.button = 1;
      ev->button.state = state | (type == GDK_BUTTON_RELEASE ? GDK_BUTTON1_MASK : 0);
    }
    gdk_event_set_device(ev, device(false));
    gtk_main_do_event(ev);
    gdk_event_free(ev);
  }
}

// A key press and release through the window, so GTK's input method sees it; `state` holds the
// modifiers held with it.
void press(guint keyval, guint state = 0) {
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(RUN.webview));
  GdkWindow* win = gtk_widget_get_window(top);
  GdkKeymapKey* found = nullptr;
  gint n = 0;
  guint16 code = 0;
  if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_display_get_default()), keyval, &found, &n) && n > 0) {
    code = static_cast<guint16>(found[0].keycode);
  }
  g_free(found);
  for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
    GdkEvent* ev = gdk_event_new(type);
    ev->key.window = GDK_WINDOW(g_object_ref(win));
    ev->key.send_event = TRUE;
    ev->key.time = GDK_CURRENT_TIME;
    ev->key.keyval = keyval;
    ev->key.state = state;
    ev->key.hardware_keycode = code;
    gdk_event_set_device(ev, device(true));
    gtk_main_do_event(ev);
    gdk_event_free(ev);
  }
}

// When GTK had drawn the view with a letter the page's canvas showed at `shown` (ms since the
// epoch, to the millisecond): the end of the first draw that began then or later and covered where
// the letter shows (anywhere, for keys sent through GTK). Null when none did.
nlohmann::json view_drawn(double shown, std::map<std::int64_t, std::array<double, 4>>::const_iterator at) {
  for (const auto& d : RUN.view_draws) {
    if (d[0] < shown - 1) continue;
    if (at != RUN.outside_at.end()) {
      const auto& r = at->second;
      if (d[2] >= r[0] + r[2] || d[2] + d[4] <= r[0] || d[3] >= r[1] + r[3] || d[3] + d[5] <= r[1]) continue;
    }
    return d[1];
  }
  return nullptr;
}

void finish(const char* why) {
  if (RUN.finished) return;
  RUN.finished = true;
  if (why) fail(why);
  judge();
  nlohmann::json downloads = nlohmann::json::array();
  for (const Download& d : RUN.downloads) downloads.push_back({{"path", d.path}, {"error", d.error}});
  // Each typed letter from the moment its key went to GTK, and from the page's key-down, to the
  // page's canvas showing it (ms).
  nlohmann::json laps = nlohmann::json::array();
  if (RUN.done) {
    for (const auto& lap : RUN.done->value("laps", nlohmann::json::array())) {
      auto sent = RUN.key_sent.find(lap.value("id", std::int64_t{-1}));
      double shown = lap.value("shown", 0.0);
      laps.push_back({{"page", lap.value("page", 0)},
                      {"fromKey", sent == RUN.key_sent.end() ? nullptr : nlohmann::json(shown - sent->second)},
                      {"fromKeydown", shown - lap.value("keydown", 0.0)},
                      {"keydown", lap.value("keydown", 0.0)},
                      {"shown", shown},
                      {"stages", lap.value("stages", nlohmann::json::object())},
                      {"mailbox", lap.value("mailbox", false)},
                      {"rows", lap.value("rows", false)},
                      {"drawn", view_drawn(shown, RUN.outside_at.find(lap.value("id", std::int64_t{-1})))}});
    }
  }
  nlohmann::json view_keys = nlohmann::json::array();
  for (const auto& k : RUN.view_keys) view_keys.push_back({k[0], k[1]});
  nlohmann::json view_draws = nlohmann::json::array();
  for (const auto& d : RUN.view_draws) view_draws.push_back({d[0], d[1], d[2], d[3], d[4], d[5], d[6], d[7]});
  nlohmann::json result = {{"ok", RUN.failures.empty()},
                           {"case", RUN.scenario},
                           {"failures", RUN.failures},
                           {"page", RUN.page.value_or(nullptr)},
                           {"typed", RUN.typed.value_or(nullptr)},
                           {"after", RUN.after.value_or(nullptr)},
                           {"keytips", RUN.keytips.value_or(nullptr)},
                           {"done", RUN.done.value_or(nullptr)},
                           {"prompts", RUN.prompts},
                           {"downloads", downloads},
                           {"laps", laps},
                           {"viewKeys", view_keys},
                           {"viewDraws", view_draws},
                           {"seconds", std::chrono::duration<double>(Clock::now() - RUN.start).count()}};
  // The launch's native milestones, ms since the epoch (comparable with the page's).
  result["launch"] = {{"started", epoch_ms() - result["seconds"].get<double>() * 1000},
                      {"exec", exec_epoch_ms()},
                      {"handed", RUN.handed_at == 0 ? nlohmann::json(nullptr) : nlohmann::json(RUN.handed_at)}};
  {
    std::lock_guard lock(RUN.route_mu);
    result["launch"]["marks"] = RUN.marks;
    result["launch"]["routes"] = RUN.route_times;
  }
  if (RUN.quit_keys_at != Clock::time_point{}) {
    result["quitMs"] = std::chrono::duration<double, std::milli>(Clock::now() - RUN.quit_keys_at).count();
  }
  std::ofstream(RUN.dir + "/result.json")
      << result.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
  for (const auto& f : RUN.failures) std::fprintf(stderr, "selftest: FAIL %s\n", f.c_str());
  std::fprintf(stderr, "selftest: %s\n", RUN.failures.empty() ? "passed" : "failed");
  RUN.status = RUN.failures.empty() ? 0 : 1;
  if (RUN.scenario == "crash") {
    // The run script ends this process with SIGKILL once it finds this file: a crash, with no
    // chance for the page or the shell to write anything more.
    std::ofstream(RUN.dir + "/kill") << "now\n";
    return;
  }
  g_application_quit(G_APPLICATION(RUN.app));
}

void on_snapshot(GObject* source, GAsyncResult* res, gpointer) {
  GError* error = nullptr;
  cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), res, &error);
  if (!surface) {
    fail(std::string("snapshot failed: ") + (error ? error->message : "?"));
    if (error) g_error_free(error);
  } else {
    std::string png = RUN.dir + "/snapshot.png";
    if (cairo_surface_write_to_png(surface, png.c_str()) != CAIRO_STATUS_SUCCESS) fail("snapshot not written");
    cairo_surface_destroy(surface);
  }
  finish(nullptr);
}

void take_snapshot() {
  if (RUN.snapshot_started) return;
  RUN.snapshot_started = true;
  webkit_web_view_get_snapshot(RUN.webview, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE,
                               nullptr, on_snapshot, nullptr);
}

// A bound on the whole run, so a page that never reports ends the test instead of hanging it.
std::chrono::seconds run_bound() {
  return std::chrono::seconds(RUN.scenario == "typing" ? 900 : 240);
}

gboolean step(gpointer) {
  if (RUN.finished) return G_SOURCE_REMOVE;
  if (Clock::now() - RUN.start > run_bound()) {
    finish("timed out");
    return G_SOURCE_REMOVE;
  }
  if (RUN.scenario != "main") {
    if (!RUN.done) return G_SOURCE_CONTINUE;
    take_snapshot();
    return G_SOURCE_REMOVE;
  }
  if (!RUN.page || RUN.downloads.empty()) return G_SOURCE_CONTINUE;
  // Typing into the page: a click where the page asks for it, keys once its input has the focus.
  const auto& at = RUN.page->value("typeAt", nlohmann::json());
  if (!RUN.click_sent) {
    RUN.click_sent = true;
    RUN.click_at = Clock::now();
    if (at.is_object()) click_at(at.value("x", 0.0), at.value("y", 0.0));
    return G_SOURCE_CONTINUE;
  }
  if (!RUN.keys_sent) {
    if (!RUN.focused && Clock::now() - RUN.click_at < std::chrono::seconds(10)) return G_SOURCE_CONTINUE;
    RUN.keys_sent = true;
    for (guint k : typing_keys()) press(k);
    return G_SOURCE_CONTINUE;
  }
  if (!RUN.typed && Clock::now() - RUN.click_at < std::chrono::seconds(60)) return G_SOURCE_CONTINUE;
  // The PDF export (a second download), which the page starts itself.
  if (RUN.typed && (!RUN.after || RUN.downloads.size() < 2) &&
      Clock::now() - RUN.click_at < std::chrono::seconds(150)) {
    return G_SOURCE_CONTINUE;
  }
  // F10 through GTK reaches the page, which shows its key tips (Escape hides them again).
  if (!RUN.f10_sent) {
    RUN.f10_sent = true;
    RUN.f10_at = Clock::now();
    press(GDK_KEY_F10);
    return G_SOURCE_CONTINUE;
  }
  if (!RUN.keytips && Clock::now() - RUN.f10_at < std::chrono::seconds(10)) return G_SOURCE_CONTINUE;
  if (!RUN.open_sent) {
    press(GDK_KEY_Escape);
    RUN.open_sent = true;
    RUN.open_at = Clock::now();
    // Ctrl+O through GTK: the window's open action takes it even with the page focused.
    press(GDK_KEY_o, GDK_CONTROL_MASK);
    GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(RUN.webview));
    RUN.english_menubar = gtk_application_get_menubar(RUN.app) != nullptr ||
                          (GTK_IS_APPLICATION_WINDOW(top) && gtk_application_window_get_show_menubar(GTK_APPLICATION_WINDOW(top)));
    return G_SOURCE_CONTINUE;
  }
  if (!RUN.chooser_seen && Clock::now() - RUN.open_at < std::chrono::seconds(5)) return G_SOURCE_CONTINUE;
  take_snapshot();
  return G_SOURCE_REMOVE;
}

// The modifiers a request of the page holds: "ctrl": true, or "mods": ["control", "shift"].
guint modifiers(const nlohmann::json& j) {
  guint state = j.value("ctrl", false) ? GDK_CONTROL_MASK : 0;
  for (const auto& m : j.value("mods", nlohmann::json::array())) {
    const std::string mod = m.is_string() ? m.get<std::string>() : std::string();
    if (mod == "control") state |= GDK_CONTROL_MASK;
    if (mod == "shift") state |= GDK_SHIFT_MASK;
  }
  return state;
}

// Answers a prompt with the text the page gave for it.
void answer_prompt(WebKitScriptDialog* dialog) {
  const char* message = webkit_script_dialog_get_message(dialog);
  const char* def = webkit_script_dialog_prompt_get_default_text(dialog);
  RUN.prompts.emplace_back(message ? message : "", def ? def : "");
  webkit_script_dialog_prompt_set_text(dialog, RUN.prompt_answer->c_str());
  RUN.prompt_answer.reset();
}

// What the page asks of the native side: a click at a point of the view, or a key typed through
// GTK (a character, or a key by its name such as "Escape"), either with the modifiers the request
// holds; a key's id times it.
void on_command(const nlohmann::json& j) {
  const std::string cmd = j.value("cmd", std::string());
  if (cmd == "prompt") {
    RUN.prompt_answer = j.value("text", std::string());
    if (WebKitScriptDialog* held = std::exchange(RUN.held_prompt, nullptr)) {
      answer_prompt(held);
      webkit_script_dialog_close(held);
      webkit_script_dialog_unref(held);
    }
  } else if (cmd == "saveAs") {
    RUN.save_as = j.value("name", std::string());
  } else if (cmd == "click") {
    click_at(j.value("x", 0.0), j.value("y", 0.0), modifiers(j));
  } else if (cmd == "open") {
    // A file handed to the page as the desktop hands over a file opened with the application.
    auto path = zaza::base::env_text("ZAZA_SELFTEST_OPEN");
    if (!path || path->empty()) return fail("the page asked for a file, but the run gave none");
    open_path_in_editor(RUN.webview, *path);
  } else if (cmd == "outside") {
    // A key to come from outside the process (a benchmark's XTEST key into the X server): the
    // rectangle of the view where its letter will show, in the screen's pixels, is told on
    // standard output for the benchmark to watch.
    GtkWidget* view = GTK_WIDGET(RUN.webview);
    GtkWidget* top = gtk_widget_get_toplevel(view);
    int tx = 0, ty = 0, ox = 0, oy = 0;
    gtk_widget_translate_coordinates(view, top, static_cast<int>(j.value("x", 0.0)), static_cast<int>(j.value("y", 0.0)), &tx, &ty);
    gdk_window_get_origin(gtk_widget_get_window(top), &ox, &oy);
    RUN.outside_at[j.value("id", std::int64_t{0})] = {j.value("x", 0.0), j.value("y", 0.0), j.value("w", 0.0), j.value("h", 0.0)};
    std::printf("selftest: outside key %lld at %d %d %d %d\n", static_cast<long long>(j.value("id", std::int64_t{0})),
                ox + tx, oy + ty, static_cast<int>(j.value("w", 0.0)), static_cast<int>(j.value("h", 0.0)));
    std::fflush(stdout);
  } else if (cmd == "key") {
    if (j.value("quit", false)) RUN.quit_keys_at = Clock::now();
    guint keyval = 0;
    if (j.contains("name")) {
      keyval = gdk_keyval_from_name(j.value("name", std::string()).c_str());
    } else {
      const std::string text = j.value("text", std::string());
      gunichar c = text.empty() ? 0 : g_utf8_get_char_validated(text.c_str(), static_cast<gssize>(text.size()));
      if (c != static_cast<gunichar>(-1) && c != static_cast<gunichar>(-2)) keyval = gdk_unicode_to_keyval(c);
    }
    if (keyval == 0 || keyval == GDK_KEY_VoidSymbol) return fail("the page asked for an unknown key: " + j.dump());
    if (j.contains("id")) RUN.key_sent[j.value("id", std::int64_t{0})] = epoch_ms();
    press(keyval, modifiers(j));
  }
}

void on_message(WebKitUserContentManager*, WebKitJavascriptResult* js, gpointer) {
  JSCValue* value = webkit_javascript_result_get_js_value(js);
  char* text = jsc_value_to_string(value);
  nlohmann::json j = nlohmann::json::parse(text ? text : "null", nullptr, false);
  g_free(text);
  if (j.is_object() && j.contains("cmd")) return on_command(j);
  // Later messages of the page tell how the typing went.
  const std::string phase = j.is_object() ? j.value("phase", std::string()) : std::string();
  if (phase == "focused") {
    RUN.focused = true;
    return;
  }
  if (phase == "typed") {
    RUN.typed = j;
    return;
  }
  if (phase == "after") {
    RUN.after = j;
    return;
  }
  if (phase == "keytips") {
    RUN.keytips = j;
    return;
  }
  if (phase == "done") {
    RUN.done = j;
    return;
  }
  if (phase == "prepared") {
    RUN.prepared = j;
    return;
  }
  RUN.page = j.is_discarded() ? nlohmann::json{{"error", "unreadable report"}} : j;
  if (GtkWindow* w = gtk_application_get_active_window(RUN.app)) {
    const char* title = gtk_window_get_title(w);
    RUN.window_title = title ? title : "";
  }
}

// A prompt of the page answered as a user would, with the text the page gives for it (before or,
// held open, after the prompt shows); other dialogs keep the web view's own handling.
gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer) {
  if (webkit_script_dialog_get_dialog_type(dialog) != WEBKIT_SCRIPT_DIALOG_PROMPT) return FALSE;
  if (RUN.prompt_answer) {
    answer_prompt(dialog);
  } else if (!RUN.held_prompt) {
    RUN.held_prompt = webkit_script_dialog_ref(dialog);
  } else {
    return FALSE;
  }
  return TRUE;
}

gboolean on_file_chooser(WebKitWebView*, WebKitFileChooserRequest* request, gpointer) {
  RUN.chooser_seen = true;
  webkit_file_chooser_request_cancel(request);
  return TRUE;
}

// Answers the save dialog as a user would: accept what it proposes.
gboolean answer_save_dialog(gpointer) {
  GList* windows = gtk_window_list_toplevels();
  GtkWidget* dialog = nullptr;
  for (GList* l = windows; l; l = l->next) {
    if (GTK_IS_FILE_CHOOSER_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data))) {
      dialog = GTK_WIDGET(l->data);
    }
  }
  g_list_free(windows);
  if (!dialog) return RUN.finished ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
  char* folder = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(dialog));
  char* name = gtk_file_chooser_get_current_name(GTK_FILE_CHOOSER(dialog));
  RUN.dialogs.emplace_back(folder ? folder : "", name ? name : "");
  g_free(folder);
  g_free(name);
  // A user who types another name into the dialog.
  if (RUN.save_as) gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), std::exchange(RUN.save_as, std::nullopt)->c_str());
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  return G_SOURCE_REMOVE;
}

}  // namespace

void quitting() {
  if (RUN.scenario != "quit" || RUN.finished) return;
  // The page's report from before its last keys and Ctrl+Q: the next run finds the words.
  RUN.done = RUN.prepared;
  if (RUN.quit_keys_at == Clock::time_point{}) fail("the window closed before the page sent Ctrl+Q");
  finish(nullptr);
}

std::optional<std::string> out_dir() {
  auto dir = zaza::base::env_text("ZAZA_SELFTEST");
  if (!dir || dir->empty()) return std::nullopt;
  return dir;
}

int exit_status() { return RUN.status; }

namespace {

// The page half of the self-test, told its case, runs in every page the view loads; its watch on
// the files handed over runs from the document's start, after the start-up script.
void add_page_half(WebKitUserContentManager* content, const nlohmann::json& the_case) {
  WebKitUserScript* watch = webkit_user_script_new(script("handwatch.js").c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, watch);
  webkit_user_script_unref(watch);
  std::string page_js = "window.__zazaSelftestCase = " + the_case.dump() + ";\n" + script("firstpage.js") + "\n" +
                        script("selftest.js");
  WebKitUserScript* s = webkit_user_script_new(page_js.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, s);
  webkit_user_script_unref(s);
}

// The typing's window side: key presses as they reach the view (before WebKit sends them to its
// web process) and GTK's draws of the view (the web process's frames put on the window).
constexpr std::size_t kViewRecordsMax = 100000;
gboolean on_view_key(GtkWidget*, GdkEventKey* key, gpointer) {
  if (RUN.view_keys.size() < kViewRecordsMax) RUN.view_keys.push_back({epoch_ms(), static_cast<double>(key->time)});
  return FALSE;
}
gboolean on_view_draw(GtkWidget*, cairo_t* cr, gpointer) {
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
  double pixels = 0, rects = 0;
  if (cairo_rectangle_list_t* list = cairo_copy_clip_rectangle_list(cr)) {
    if (list->status == CAIRO_STATUS_SUCCESS) {
      for (int i = 0; i < list->num_rectangles; i++) pixels += list->rectangles[i].width * list->rectangles[i].height;
      rects = list->num_rectangles;
    }
    cairo_rectangle_list_destroy(list);
  }
  if (RUN.view_draws.size() < kViewRecordsMax) {
    RUN.view_draws.push_back({epoch_ms(), 0, x1, y1, x2 - x1, y2 - y1, pixels, rects});
  }
  return FALSE;
}
gboolean on_view_drawn(GtkWidget*, cairo_t*, gpointer) {
  if (!RUN.view_draws.empty() && RUN.view_draws.back()[1] == 0) RUN.view_draws.back()[1] = epoch_ms();
  return FALSE;
}
void watch_view(WebKitWebView* webview) {
  g_signal_connect(webview, "key-press-event", G_CALLBACK(on_view_key), nullptr);
  g_signal_connect(webview, "draw", G_CALLBACK(on_view_draw), nullptr);
  g_signal_connect_after(webview, "draw", G_CALLBACK(on_view_drawn), nullptr);
}

}  // namespace

void attach(GtkApplication* app, WebKitWebView* webview, WebKitUserContentManager* content) {
  RUN.app = app;
  std::ofstream(out_dir().value_or(".") + "/pid") << getpid() << "\n";
  RUN.webview = webview;
  RUN.dir = out_dir().value_or(".");
  RUN.scenario = zaza::base::env_text("ZAZA_SELFTEST_CASE").value_or("main");
  if (RUN.scenario.empty()) RUN.scenario = "main";
  // The page half learns its case, and for "typing" the pages (from 1), the letters per page,
  // how many seconds the window stays open afterwards and whether the keys come from outside
  // (ZAZA_SELFTEST_OUTSIDE=1: a benchmark sends them into the X server), and whether each
  // letter also probes the page's thread with chains of tasks (ZAZA_SELFTEST_PROBE=1).
  nlohmann::json the_case = {{"name", RUN.scenario},
                             {"pages", zaza::base::env_text("ZAZA_SELFTEST_PAGES").value_or("1")},
                             {"letters", zaza::base::env_i64("ZAZA_SELFTEST_LETTERS", 20)},
                             {"linger", zaza::base::env_i64("ZAZA_SELFTEST_LINGER", 0)},
                             {"outside", zaza::base::env_i64("ZAZA_SELFTEST_OUTSIDE", 0) != 0},
                             {"probe", zaza::base::env_i64("ZAZA_SELFTEST_PROBE", 0) != 0}};
  add_page_half(content, the_case);
  g_signal_connect(content, "script-message-received::zazaSelftest", G_CALLBACK(on_message), nullptr);
  webkit_user_content_manager_register_script_message_handler(content, "zazaSelftest");
  if (RUN.scenario == "typing") watch_view(webview);
  g_signal_connect(webview, "run-file-chooser", G_CALLBACK(on_file_chooser), nullptr);
  g_signal_connect(webview, "script-dialog", G_CALLBACK(on_script_dialog), nullptr);
  g_timeout_add(100, step, nullptr);
}

void window_opened(WebKitWebView*, WebKitUserContentManager* content) {
  // The page half runs there as the case "peer": it answers the first window's questions.
  add_page_half(content, {{"name", "peer"}});
}

void handed_over(const std::string& name, std::span<const std::uint8_t> bytes) {
  RUN.handed.emplace_back(name, fnv_hex(bytes));
  if (RUN.handed_at == 0) RUN.handed_at = epoch_ms();
}

void save_dialog_shown(GtkFileChooserNative*) { g_timeout_add(200, answer_save_dialog, nullptr); }

void download_done(const std::string& path, const std::string& error) {
  RUN.downloads.push_back({path, error});
}

void route_ran(const std::string& path, bool on_main_thread) {
  std::lock_guard lock(RUN.route_mu);
  ++RUN.routes;
  if (on_main_thread) RUN.routes_on_main.push_back(path);
}

void route_done(const std::string& path, bool documents, double began_ms) {
  const double now = epoch_ms();
  std::lock_guard lock(RUN.route_mu);
  // The first few hundred are the start's; a long run's later ones are of no interest here.
  if (RUN.route_times.size() < 400) RUN.route_times.push_back({path, documents ? "doc" : "files", began_ms, now});
}

void mark(const char* what) {
  const double now = epoch_ms();
  std::lock_guard lock(RUN.route_mu);
  if (!RUN.marks.contains(what)) RUN.marks[what] = now;
}

}  // namespace zaza_vezuzo::selftest
