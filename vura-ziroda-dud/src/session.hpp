// The session state of the one open document and its lock. The shell creates it empty; only the
// router's routes take the lock.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "edit/texts.hpp"
#include "layout/model.hpp"
#include "zaza/workbook/workbook.hpp"

namespace dadedi_zod::pptx {
struct SlideDeck;
}
namespace dadedi_zod {
class PageSet;
}
namespace dadedi_zod::sheet_edit {
class OpenCalc;
class RecalcCache;
}

namespace zaza_vezuzo {
namespace httpd {
struct EditLayout;
}

struct XlsxParts;

// An open workbook. Its current bytes stay in memory (no work file with a fixed name in a
// shared folder); "/download" serves them.
struct XlsxSession {
  std::vector<std::uint8_t> work;    // the workbook's bytes as last written
  // Cell edits change only the model and set this: the bytes are written from the model when
  // something reads them (a download, a draft, a format patch), so typing into one cell of a
  // large sheet does not rewrite every row of it.
  bool unwritten = false;
  std::vector<std::uint8_t> upload;  // as opened; overlays are read from these
  std::shared_ptr<zaza::workbook::Workbook> book;
  std::map<std::string, std::string> tile_vals;  // tile key → tile values JSON
  std::uint64_t sheet_count = 0;
  std::uint64_t active_sheet = 0;
  // Which sheets were recalculated as they opened, and what that left uncomputed.
  std::shared_ptr<dadedi_zod::sheet_edit::OpenCalc> calc;
  // The formulas' parsed forms and who reads what, kept from one cell edit to the next.
  std::shared_ptr<dadedi_zod::sheet_edit::RecalcCache> recalc;
  // What tiles and notices read of each sheet's part in `work` (rules, whether it has
  // sparklines), kept so that a tile does not inflate the whole part again; dropped whenever
  // `work` is written.
  mutable std::shared_ptr<XlsxParts> parts;
};
// The presentation session: the current package in memory (no work file with a fixed name in a
// shared folder; "/download" serves these bytes), its parsed deck, and earlier packages.
struct PptxSession {
  std::vector<std::uint8_t> package;
  std::shared_ptr<const dadedi_zod::pptx::SlideDeck> deck;
  std::vector<std::vector<std::uint8_t>> undo;
  std::vector<std::vector<std::uint8_t>> redo;
};

// The state of the one open document. The DOCX itself is never kept loaded: every render, edit
// and save loads it again from `doc_bytes`; its pages are painted from one layout of it.
struct AppState {
  std::string name;
  std::string kind;  // "docx", "doc", "xlsx", "pptx", "ppt"; "" before anything was opened
  // The DOCX of a word-processing session ("doc": the DOCX converted from the legacy file); for
  // the other kinds what their sessions keep there.
  std::vector<std::uint8_t> doc_bytes;
  // Slot i: the PNG of page i + 1 once rendered.
  std::vector<std::optional<std::vector<std::uint8_t>>> page_png;
  std::vector<std::string> base_text;  // paragraph texts as opened
  // The tracked changes and comments of those paragraphs (docx::review_marks_json); empty: none.
  std::string base_review;
  std::vector<std::string> cur_text;   // after the op list of the last render
  std::string ops_json;                // op list of the last render, compact JSON
  // Hit boxes and spelling marks of the last render, packed (the reply writes their JSON); shared
  // with replies still being sent, which write them after the lock is let go.
  std::shared_ptr<const dadedi_zod::docx::PackedGeom> geom;
  std::optional<XlsxSession> xlsx;
  std::optional<PptxSession> pptx;
  // The uploaded .doc while its converted view is open (what "/download" gives back).
  std::optional<std::vector<std::uint8_t>> source_bytes;
  std::optional<dadedi_zod::PageGeom> page_geom;  // of the last render
  std::uint64_t page_count = 0;
  std::uint64_t version = 0;  // render counter
  bool replay_match = false;
  // What the last render left out (a cap reached, a damaged part), in Vietnamese; "" when whole.
  std::string load_notice;
  // What the document's pages leave out by design (kinds of drawings the reader does not draw),
  // in Vietnamese; the document stays editable, as a save writes those parts back unchanged.
  std::string left_out_notice;
  // Font files the stored document's pages are drawn in besides the embedded faces (fonts of the
  // machine or the user, named "doc-" and a hexadecimal key): the page's engine takes them with
  // its font pack, so that it lays the document out in the faces these pages show.
  struct DocFont {
    std::string name;
    std::shared_ptr<const std::vector<std::uint8_t>> bytes;
  };
  std::vector<DocFont> doc_fonts;
  // The stored document laid out once, for its page images (httpd/doc_session.cpp), and the
  // pages of page_png from least to most recently served: only a few images are kept.
  std::shared_ptr<dadedi_zod::PageSet> doc_pages;
  std::vector<std::uint64_t> page_lru;
  // Page 1 painted at the width its view asks for first, when the document was opened ahead of
  // the page; served once, by that ask, while `version` and `pages` are still the session's.
  struct SizedPage {
    std::uint64_t width = 0;
    std::uint64_t version = 0;
    const dadedi_zod::PageSet* pages = nullptr;
    std::vector<std::uint8_t> png;
  };
  std::optional<SizedPage> first_sized;
  // The layout of the last render with ops (httpd/doc_session.cpp), which the next "/edit" takes
  // up so that it lays out only what the edit changed; none after a render without ops.
  std::shared_ptr<httpd::EditLayout> edit_layout;
};

// AppState behind one mutex. A route that throws while holding the lock leaves the state possibly
// half-changed ("poisoned"); the next lock starts again from an empty session instead of ending
// the process, so one bad request costs the open document, not the window.
class Session {
 public:
  class Lock {
   public:
    AppState& operator*() const { return *state_; }
    AppState* operator->() const { return state_; }
    ~Lock();
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

   private:
    friend class Session;
    Lock(Session& s);
    Session* session_;
    std::unique_lock<std::mutex> guard_;
    AppState* state_;
    int exceptions_at_entry_;
  };

  Lock lock() { return Lock(*this); }
  // True once a poisoned session was reset (for tests and traces).
  bool was_reset() const { return resets_ > 0; }

 private:
  std::mutex mu_;
  AppState state_;
  bool poisoned_ = false;
  int resets_ = 0;
};

}  // namespace zaza_vezuzo
