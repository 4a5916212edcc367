// The per-thread reading budget and the notice of what a capped document leaves out.
#include "layout/limits.hpp"

#include <iterator>
#include <string_view>
#include <vector>

namespace dadedi_zod::limits {

namespace {

// Tracks which reading budget is active on the thread, and words what was left out as Vietnamese
// sentences for the reader. BudgetScope installs a budget here, and note_cut and note_omitted
// write into it, doing nothing when no scope is open. The text functions don't touch this pointer:
// they work only from the counts or cut bits passed to them.
thread_local ReadBudget* CURRENT = nullptr;

}  // namespace

// Puts a dot wherever the number of digits still to come is a multiple of three: 1234567 gives
// 1.234.567, and 999 stays as it is.
std::string grouped(std::uint64_t n) {
  const std::string digits = std::to_string(n);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += '.';
    out += digits[i];
  }
  return out;
}

ReadBudget* current_budget() { return CURRENT; }

// Keeps the budget that was active before, so scopes can nest. The budget is only pointed to, so
// it must outlive the scope, and scopes must close in reverse order on the thread that opened
// them.
BudgetScope::BudgetScope(ReadBudget& budget) : previous_(CURRENT) { CURRENT = &budget; }
BudgetScope::~BudgetScope() { CURRENT = previous_; }

// Cuts are bits, so noting the same one again changes nothing, whereas omissions below are counted
// per call.
void note_cut(std::uint32_t cut) {
  if (CURRENT) CURRENT->cuts |= cut;
}

void note_omitted(Omitted what) {
  // The enum value is the index into the counts, so it must stay below Omitted::kCount.
  if (CURRENT) ++CURRENT->omitted[static_cast<std::size_t>(what)];
}

std::string omitted_text(const OmittedCounts& counts) {
  // In the order of Omitted.
  static constexpr std::string_view kNames[] = {
      "hộp chữ kiểu cũ (VML)",
      "hình vẽ kiểu cũ (VML)",
      "hình vẽ không chứa chữ",
      "hộp chữ ở đầu trang hoặc chân trang",
      "hộp chữ đặt trong dòng chữ",
      "ảnh neo ở đầu trang hoặc chân trang",
      "sơ đồ SmartArt",
      "ảnh không có dữ liệu trong tệp",
      "",  // tracked moves have their own sentence below
  };
  // Catches a name missing for a new Omitted value, but not names in the wrong order; those would
  // label the counts wrongly.
  static_assert(std::size(kNames) == static_cast<std::size_t>(Omitted::kCount));
  std::string list;
  for (std::size_t k = 0; k < counts.size(); ++k) {
    // The empty name keeps tracked moves out of this list while holding their place in the array.
    if (counts[k] == 0 || kNames[k].empty()) continue;
    if (!list.empty()) list += ", ";
    list += grouped(counts[k]) + " " + std::string(kNames[k]);
  }
  // A tracked move is shown as accepted, and a paragraph rewritten on saving is written that way:
  // said plainly, since the suggestion is then gone from the file.
  std::string tracked;
  if (const std::uint32_t n = counts[static_cast<std::size_t>(Omitted::TrackedChange)]; n > 0) {
    tracked = "Tài liệu có " + grouped(n) +
              " lần di chuyển chữ được theo dõi từ trước: trang chỉ hiển thị chữ ở chỗ mới, và đoạn văn nào "
              "được sửa sẽ được lưu với việc di chuyển đó đã chấp nhận.";
  }
  // With nothing to list, the tracked sentence stands alone, and it is itself empty when no move
  // was counted, so a document without omissions gives an empty string.
  if (list.empty()) return tracked;
  return "Một số nội dung của tài liệu chưa hiển thị được trên trang: " + list +
         ". Tệp vẫn giữ nguyên các nội dung này khi lưu." + (tracked.empty() ? "" : " " + tracked);
}

std::string notice_text(std::uint32_t cuts) {
  if (cuts == 0) return {};
  std::vector<std::string> why;
  if (cuts & kCutDamaged) why.push_back("tệp bị hỏng (XML sai cấu trúc), chỉ hiển thị phần đọc được trước chỗ hỏng");
  if (cuts & kCutUnreadable) why.push_back("có phần của tệp không đọc được (mã hoá ký tự hoặc dữ liệu hỏng)");
  // Shifting by 20 turns bytes into whole MB, and by 10 into KB, rounded down; the limits quoted
  // therefore follow the constants.
  if (cuts & kCutPartSize) why.push_back("có phần của tệp lớn quá " + grouped(kMaxPartBytes >> 20) + " MB nên không được đọc");
  if (cuts & kCutParagraphs) why.push_back("tài liệu có hơn " + grouped(kMaxParagraphs) + " đoạn văn");
  if (cuts & kCutText) why.push_back("tài liệu có hơn " + grouped(kMaxTextBytes >> 20) + " MB chữ");
  if (cuts & kCutParaText) why.push_back("có đoạn văn dài hơn " + grouped(kMaxParaBytes >> 10) + " KB chữ");
  if (cuts & kCutRuns) why.push_back("có đoạn văn gồm hơn " + grouped(kMaxRunsPerPara) + " đoạn định dạng");
  if (cuts & kCutMarks) why.push_back("có chữ mang hơn " + grouped(kMaxMarks) + " dấu chồng lên nhau");
  if (cuts & kCutLabel) why.push_back("có nhãn đánh số dài hơn " + grouped(kMaxLabelBytes) + " byte");
  if (cuts & kCutPages) why.push_back("tài liệu dài hơn " + grouped(kMaxPages) + " trang");
  std::string out = "Tài liệu chỉ được hiển thị một phần: ";
  for (std::size_t i = 0; i < why.size(); ++i) {
    if (i) out += "; ";
    out += why[i];
  }
  out += ". Phần vượt quá không được hiển thị; tài liệu mở ở chế độ chỉ xem để tệp gốc không bị mất nội dung khi lưu.";
  return out;
}

// Words the cuts for presentations, with its own selection of bits and a closing sentence saying
// that the hidden content is kept on saving.
std::string deck_notice_text(std::uint32_t cuts) {
  if (cuts == 0) return {};
  std::vector<std::string> why;
  if (cuts & kCutDamaged) why.push_back("tệp bị hỏng");
  if (cuts & kCutPartSize) why.push_back("có phần của tệp lớn quá " + grouped(kMaxPartBytes >> 20) + " MB nên không được đọc");
  if (cuts & kCutSlides) why.push_back("bản trình bày có hơn " + grouped(kMaxSlides) + " slide");
  if (cuts & kCutShapes) {
    // One bit covers both the deck's and the single slide's shape limit, so the reason names both,
    // joined by "hoặc" (or).
    why.push_back("bản trình bày có hơn " + grouped(kMaxShapes) + " hình, hoặc một slide có hơn " + grouped(kMaxSlideShapes) +
                  " hình");
  }
  if (cuts & kCutShapeText) why.push_back("có hình chứa hơn " + grouped(kMaxShapeTextBytes >> 10) + " KB chữ");
  // Either bit gives this one reason, so it is not repeated when both are set.
  if (cuts & (kCutText | kCutParagraphs)) why.push_back("bản trình bày có hơn " + grouped(kMaxTextBytes >> 20) + " MB chữ");
  if (cuts & kCutPictures) why.push_back("hình ảnh quá lớn hoặc quá nhiều (quá " + grouped(kMaxDeckPicturePixels / 1'000'000) + " triệu điểm ảnh)");
  if (cuts & kCutNesting) why.push_back("có nhóm hình lồng nhau quá sâu hoặc bảng quá lớn");
  // Bits without a wording here, such as kCutPages alone, would otherwise leave the sentence
  // without a reason.
  if (why.empty()) why.push_back("có phần vượt quá giới hạn");
  std::string out = "Bản trình bày chỉ được hiển thị một phần: ";
  for (std::size_t i = 0; i < why.size(); ++i) {
    if (i) out += "; ";
    out += why[i];
  }
  out += ". Phần vượt quá không được hiển thị, nhưng vẫn được giữ nguyên trong tệp khi lưu.";
  return out;
}

// Returns a reference, so callers can both read and change the count. Each thread has its own,
// starting at 0, and the reference must not be used after that thread ends.
std::uint64_t& paragraph_layouts() {
  thread_local std::uint64_t count = 0;
  return count;
}

}  // namespace dadedi_zod::limits
