// Paragraph texts, their JSON, and the editor geometry JSON.
#include "edit/texts.hpp"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <tuple>
#include <type_traits>
#include <cmath>
#include <cstring>
#include <string_view>
#include <utility>

#include "docx/comments.hpp"
#include "docx/loader.hpp"
#include "zaza/base/json_num.hpp"
#include "zaza/base/json_put.hpp"
#include "zaza/base/json_str.hpp"
#include "zaza/base/num.hpp"

namespace dadedi_zod::docx {

namespace {

// Calls `f` with each paragraph that gives a text, in the order of para_texts.
template <class F>
void each_text_para(std::span<const Block> blocks, const F& f) {
  for (const Block& b : blocks) {
    if (const Para* p = b.get<Para>()) {
      if (!p->in_notes) f(*p);
    } else if (const Table* t = b.get<Table>()) {
      for (const auto& row : t->rows) {
        for (const Cell& c : row) each_text_para(c.blocks, f);
      }
    }
  }
}

void collect(std::span<const Block> blocks, std::vector<std::string>& out) {
  each_text_para(blocks, [&out](const Para& p) {
    std::string text;
    for (const StyledRun& r : p.runs) text += r.text;
    out.push_back(std::move(text));
  });
}

// How many texts collect gives for `blocks`, without making them.
std::size_t count_texts(std::span<const Block> blocks) {
  std::size_t n = 0;
  each_text_para(blocks, [&n](const Para&) { ++n; });
  return n;
}

void append_num(std::string& out, float v) {
  zaza::base::append_json_num(out, static_cast<double>(v), 1);
}

// Written in place: a long document has millions of boxes.
void append_uint(std::string& out, std::uint64_t v) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

// `key` (with its punctuation) and the number.
void append_member(std::string& out, std::string_view key, std::uint64_t v) {
  out += key;
  append_uint(out, v);
}

// Text appended to a JSON text, or to a reply's bytes.
void append_chars(std::string& out, std::string_view t) { out.append(t); }
void append_chars(std::vector<std::uint8_t>& out, std::string_view t) {
  // As bytes: an insert from char iterators copies them one at a time.
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(t.data());
  out.insert(out.end(), bytes, bytes + t.size());
}

// One box's JSON is put together in a buffer on the stack and appended at once: a move of the
// document's start rewrites the boxes of every page after it, millions of them, and member by
// member appends cost several times the writing itself. Texts and coordinates are written by the
// shared writers; a long text, or a coordinate they must round by its decimal text, goes through
// their appending forms.
template <class Out>
class BoxWriter {
 public:
  explicit BoxWriter(Out& out) : out_(out) {}
  ~BoxWriter() { flush(); }
  BoxWriter(const BoxWriter&) = delete;
  BoxWriter& operator=(const BoxWriter&) = delete;

  char* at() const { return p_; }
  void key(std::string_view k) {
    std::memcpy(p_, k.data(), k.size());
    p_ += k.size();
  }
  void uint(std::string_view k, std::uint64_t v) {
    key(k);
    p_ = std::to_chars(p_, p_ + 20, v).ptr;
  }
  void text(std::string_view k, std::string_view t) {
    key(k);
    if (t.size() <= kInlineText) {
      p_ = zaza::base::put_json_str(p_, t);
      return;
    }
    flush();
    if constexpr (std::is_same_v<Out, std::string>) {
      zaza::base::append_json_str(out_, t);
    } else {
      std::string literal;
      zaza::base::append_json_str(literal, t);
      append_chars(out_, literal);
    }
  }
  // False when the coordinate went through the appending form (it is then not in the buffer).
  bool coord(std::string_view k, float f) {
    key(k);
    if (char* end = zaza::base::put_json_num1(p_, static_cast<double>(f))) {
      p_ = end;
      return true;
    }
    flush();
    std::string number;
    append_num(number, f);
    append_chars(out_, number);
    return false;
  }
  void put(char c) { *p_++ = c; }

 private:
  void flush() {
    append_chars(out_, {buf_, static_cast<std::size_t>(p_ - buf_)});
    p_ = buf_;
  }
  // Keys, integers and the quick coordinates of a box take under 300 bytes.
  static constexpr std::size_t kInlineText = 40;
  Out& out_;
  char buf_[300 + zaza::base::json_str_room(kInlineText)];
  char* p_ = buf_;
};

// The text from `from` to `to` kept as `kept`, when it fits.
void keep_text(PackedGeom::Repeat::Kept& kept, const char* from, const char* to) {
  const auto n = static_cast<std::size_t>(to - from);
  kept.valid = n <= sizeof kept.text;
  if (!kept.valid) return;
  std::memcpy(kept.text, from, n);
  kept.size = static_cast<std::uint8_t>(n);
}

bool same_bits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// A coordinate as the box before wrote it, else written and kept.
template <class Out>
void repeated_coord(BoxWriter<Out>& b, std::string_view k, float v, float& was, PackedGeom::Repeat::Kept& kept) {
  if (kept.valid && same_bits(was, v)) {
    b.key({kept.text, kept.size});
    return;
  }
  char* from = b.at();
  kept.valid = false;
  if (b.coord(k, v)) keep_text(kept, from, b.at());
  was = v;
}

// One box, written against `rep` (what the box before it wrote), which becomes it.
template <class Out>
void append_box(Out& out, PackedGeom::Repeat& rep, std::uint64_t page, std::uint64_t para, std::uint64_t ch,
                std::uint64_t len, std::string_view text, float x, float y, float w, float h) {
  BoxWriter<Out> b(out);
  if (rep.head.valid && rep.page == page && rep.para == para) {
    b.key({rep.head.text, rep.head.size});
  } else {
    char* from = b.at();
    b.uint("{\"pg\":", page);
    b.uint(",\"p\":", para);
    keep_text(rep.head, from, b.at());
    rep.page = page;
    rep.para = para;
  }
  b.uint(",\"ch\":", ch);
  b.uint(",\"len\":", len);
  b.text(",\"t\":", text);
  b.coord(",\"x\":", x);
  repeated_coord(b, ",\"y\":", y, rep.y, rep.top);
  b.coord(",\"w\":", w);
  repeated_coord(b, ",\"h\":", h, rep.h, rep.height);
  b.put('}');
}

void append_typo(std::string& out, const Typo& t) {
  append_member(out, "{\"p\":", t.p);
  append_member(out, ",\"ch\":", t.ch);
  append_member(out, ",\"len\":", t.len);
  out.push_back('}');
}

std::string bar_free(std::string_view v) {
  std::string out(v);
  std::replace(out.begin(), out.end(), '|', '/');
  return out;
}

std::uint64_t utf16_len(std::string_view s) {
  std::uint64_t n = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if ((c & 0xC0) != 0x80) n += c >= 0xF0 ? 2 : 1;
  }
  return n;
}

}  // namespace

std::string review_marks_json(const std::vector<Block>& blocks, const std::vector<CommentInfo>& comments) {
  // The paragraphs of para_texts, in its order.
  const std::vector<const Para*> paras = body_paragraphs(blocks);
  std::set<std::int32_t> used;
  std::string out = "{\"marks\":[";
  bool first = true;
  auto mark_text = [](const std::optional<DirectFmt::Revision>& v) {
    if (!v || (v->kind != 'i' && v->kind != 'd')) return std::string();
    return std::string(1, v->kind) + "|" + bar_free(v->author) + "|" + bar_free(v->date);
  };
  auto str_or_null = [&](const std::string& v) {
    if (v.empty()) out += "null";
    else zaza::base::append_json_str(out, v);
  };
  for (std::size_t p = 0; p < paras.size(); ++p) {
    std::uint64_t at = 0;
    // A mark: the revision, the comment, the insertion under a deletion and the other comments
    // (ids joined by spaces); the last two are written only when a run has them.
    struct Mark {
      std::uint64_t start = 0, len = 0;
      std::string rev;
      std::optional<std::int32_t> cmt;
      std::string revi, more;
      bool same(const Mark& o) const { return rev == o.rev && cmt == o.cmt && revi == o.revi && more == o.more; }
    };
    std::optional<Mark> open;
    auto flush = [&] {
      if (!open) return;
      out += first ? "[" : ",[";
      first = false;
      out += std::to_string(p) + "," + std::to_string(open->start) + "," + std::to_string(open->len) + ",";
      str_or_null(open->rev);
      out += ",";
      str_or_null(open->cmt ? std::to_string(*open->cmt) : std::string());
      if (!open->revi.empty() || !open->more.empty()) {
        out += ",";
        str_or_null(open->revi);
        out += ",";
        str_or_null(open->more);
      }
      out += "]";
      open.reset();
    };
    for (const StyledRun& r : paras[p]->runs) {
      Mark m;
      m.start = at;
      m.len = utf16_len(r.text);
      m.rev = mark_text(r.fmt.revision);
      if (m.rev.starts_with("d|")) m.revi = mark_text(r.fmt.insertion);
      if (m.revi.starts_with("d|")) m.revi.clear();
      m.cmt = r.fmt.comment;
      if (m.cmt) used.insert(*m.cmt);
      for (const std::int32_t c : r.fmt.more_comments) {
        if (c == m.cmt) continue;
        used.insert(c);
        if (!m.more.empty()) m.more += " ";
        m.more += std::to_string(c);
      }
      if (open && open->same(m) && open->start + open->len == at) {
        open->len += m.len;
      } else {
        flush();
        if (m.len > 0 && (!m.rev.empty() || m.cmt || !m.more.empty())) open = std::move(m);
      }
      at += utf16_len(r.text);
    }
    flush();
  }
  out += "],\"comments\":{";
  std::map<std::int32_t, std::string> texts = folded_comment_texts(comments);
  first = true;
  for (const CommentInfo& c : comments) {
    if (c.parent || !used.count(c.id) || !texts.count(c.id)) continue;
    if (!first) out += ",";
    first = false;
    zaza::base::append_json_str(out, std::to_string(c.id));
    out += ":{\"author\":";
    zaza::base::append_json_str(out, c.author);
    out += ",\"initials\":";
    zaza::base::append_json_str(out, c.initials);
    out += ",\"date\":";
    zaza::base::append_json_str(out, c.date);
    out += ",\"text\":";
    zaza::base::append_json_str(out, texts[c.id]);
    out += c.done ? ",\"done\":true}" : ",\"done\":false}";
    texts.erase(c.id);  // a repeated id keeps its first definition
  }
  out += "}}";
  return out;
}

std::vector<std::string> para_texts(const std::vector<Block>& blocks) {
  std::vector<std::string> out;
  collect(blocks, out);
  return out;
}

std::optional<TextsSplice> para_texts_edited(std::vector<std::string>& was, const BodyEdit& edit,
                                             const std::vector<Block>& now, std::vector<std::string>& out) {
  if (edit.head + edit.tail > now.size()) return std::nullopt;
  const std::span<const Block> all(now);
  const std::size_t was_mid = count_texts(edit.before);
  // The texts before the change, counted from the nearer end of the body.
  std::size_t first = 0;
  if (edit.head <= edit.tail) {
    first = count_texts(all.first(edit.head));
  } else {
    const std::size_t after = count_texts(all.last(edit.tail));
    if (after + was_mid > was.size()) return std::nullopt;
    first = was.size() - after - was_mid;
  }
  if (first + was_mid > was.size()) return std::nullopt;
  std::vector<std::string> mid;
  collect(all.subspan(edit.head, now.size() - edit.head - edit.tail), mid);
  out.clear();
  out.reserve(was.size() - was_mid + mid.size());
  std::move(was.begin(), was.begin() + static_cast<std::ptrdiff_t>(first), std::back_inserter(out));
  std::move(mid.begin(), mid.end(), std::back_inserter(out));
  std::move(was.begin() + static_cast<std::ptrdiff_t>(first + was_mid), was.end(), std::back_inserter(out));
  was.clear();
  return TextsSplice{first, was_mid, mid.size()};
}

std::string texts_json(const std::vector<std::string>& texts) {
  std::string out = "[";
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i) out.push_back(',');
    zaza::base::append_json_str(out, texts[i]);
  }
  out.push_back(']');
  return out;
}

std::string geom_json(const std::vector<ClusterBox>& boxes, const std::vector<Typo>& typos) {
  std::string out;
  const std::span<const ClusterBox> all(boxes);
  append_geom_json(out, std::span(&all, 1), typos);
  return out;
}

void append_geom_json(std::string& out, std::span<const std::span<const ClusterBox>> parts,
                      const std::vector<Typo>& typos) {
  std::size_t n = 0;
  for (const auto& part : parts) n += part.size();
  out.reserve(out.size() + n * 96 + typos.size() * 40 + 32);  // a box takes about 80 bytes
  out += "{\"boxes\":[";
  bool first = true;
  PackedGeom::Repeat rep;
  for (const auto& part : parts) {
    for (const ClusterBox& b : part) {
      if (!first) out.push_back(',');
      first = false;
      append_box(out, rep, b.page, b.para, b.ch, b.len, b.text, b.x, b.y, b.w, b.h);
    }
  }
  out += "],\"typos\":[";
  for (std::size_t i = 0; i < typos.size(); ++i) {
    if (i) out.push_back(',');
    append_typo(out, typos[i]);
  }
  out += "]}";
}

namespace {

// What a packed box says besides its text and width, each bit a field that is not the one
// implied by the box before it.
enum : std::uint8_t {
  kPage = 1,
  kPara = 2,
  kCh = 4,   // implied: the previous box's ch + len
  kLen = 8,
  kX = 16,   // implied: the previous box's x + w, bit for bit
  kY = 32,
  kH = 64,
};

void put_varint(std::vector<std::uint8_t>& out, std::uint64_t v) {
  while (v >= 0x80) {
    out.push_back(static_cast<std::uint8_t>(v | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<std::uint8_t>(v));
}

std::uint64_t get_varint(const std::uint8_t*& p) {
  std::uint64_t v = 0;
  for (int shift = 0;; shift += 7) {
    const std::uint8_t b = *p++;
    v |= static_cast<std::uint64_t>(b & 0x7F) << shift;
    if (!(b & 0x80)) return v;
  }
}

void put_float(std::vector<std::uint8_t>& out, float v) {
  std::uint8_t b[4];
  std::memcpy(b, &v, 4);
  out.insert(out.end(), b, b + 4);
}

float get_float(const std::uint8_t*& p) {
  float v;
  std::memcpy(&v, p, 4);
  p += 4;
  return v;
}

// Counted for every box packed, four numbers and four coordinates each: by comparisons, not
// divisions.
std::size_t digits(std::uint64_t v) {
  std::size_t n = 1;
  for (; v >= 10000; v /= 10000) n += 4;
  return n + (v >= 10) + (v >= 100) + (v >= 1000);
}

// A coordinate written with one decimal: sign, integer digits, point and decimal, and one digit
// more for a carry.
std::size_t coord_bytes(float v) {
  // Most coordinates are within a page: under 10 000 points, a quick count of the digits.
  const float a = std::fabs(v);
  if (a < 10000.0f) return 5 + (a >= 10.0f) + (a >= 100.0f) + (a >= 1000.0f);
  const double d = std::isfinite(v) ? static_cast<double>(a) : 0.0;
  return (d < 1e18 ? digits(static_cast<std::uint64_t>(d)) : 40) + 4;
}

// The JSON of one box is at most this many bytes (an upper estimate).
std::size_t box_json_bytes(std::uint64_t page, std::uint64_t para, std::uint64_t ch, std::uint64_t len,
                           std::size_t text, float x, float y, float w, float h) {
  // Keys, quotes and punctuation take 53 bytes; a byte of text takes at most 6 in JSON.
  return 53 + digits(page) + digits(para) + digits(ch) + digits(len) + 6 * text + coord_bytes(x) + coord_bytes(y) +
         coord_bytes(w) + coord_bytes(h);
}

// Pages and paragraphs are written as their distance from the box before (zigzag), so that the
// boxes after an edit that moved them all by as much keep their bytes.
std::uint64_t zigzag(std::uint64_t now, std::uint64_t before) {
  const auto d = static_cast<std::int64_t>(now - before);
  return (static_cast<std::uint64_t>(d) << 1) ^ static_cast<std::uint64_t>(d >> 63);
}

std::uint64_t unzigzag(std::uint64_t z, std::uint64_t before) {
  return before + ((z >> 1) ^ (~(z & 1) + 1));
}

// The misspelt word at `p`, written against `last` (PackedGeom::finish).
Typo read_typo(const std::uint8_t*& p, const Typo& last) {
  Typo t;
  const bool same_para = get_varint(p) == 0;
  t.p = same_para ? last.p : get_varint(p);
  t.ch = get_varint(p) + (same_para ? last.ch + last.len : 0);
  t.len = get_varint(p);
  return t;
}

}  // namespace

PackedGeom::PackedGeom(const std::vector<ClusterBox>& boxes, const std::vector<Typo>& typos) {
  boxes_.reserve(boxes.size() * 8);
  add(boxes);
  finish(typos);
}

void PackedGeom::add(std::span<const ClusterBox> boxes) {
  Last prev = last_;
  for (const ClusterBox& b : boxes) {
    if (box_count_ % kMarkEvery == 0) marks_.push_back({box_count_, boxes_.size(), prev, json_estimate_});
    ++box_count_;
    std::uint8_t flags = 0;
    if (b.page != prev.page) flags |= kPage;
    if (b.para != prev.para) flags |= kPara;
    if (b.ch != prev.ch + prev.len) flags |= kCh;
    if (b.len != prev.len) flags |= kLen;
    if (!same_bits(b.x, prev.x + prev.w)) flags |= kX;
    if (!same_bits(b.y, prev.y)) flags |= kY;
    if (!same_bits(b.h, prev.h)) flags |= kH;
    boxes_.push_back(flags);
    if (flags & kPage) put_varint(boxes_, zigzag(b.page, prev.page));
    if (flags & kPara) put_varint(boxes_, zigzag(b.para, prev.para));
    if (flags & kCh) put_varint(boxes_, b.ch);
    if (flags & kLen) put_varint(boxes_, b.len);
    if (flags & kX) put_float(boxes_, b.x);
    if (flags & kY) put_float(boxes_, b.y);
    if (flags & kH) put_float(boxes_, b.h);
    put_float(boxes_, b.w);
    put_varint(boxes_, b.text.size());
    boxes_.insert(boxes_.end(), b.text.begin(), b.text.end());
    json_estimate_ += box_json_bytes(b.page, b.para, b.ch, b.len, b.text.size(), b.x, b.y, b.w, b.h);
    prev = {b.page, b.para, b.ch, b.len, b.x, b.y, b.w, b.h};
  }
  last_ = prev;
}

std::string_view PackedGeom::read_box(const std::uint8_t*& p, Last& l) {
  // Fields a box leaves out are those implied by the box before it.
  const std::uint8_t flags = *p++;
  l.ch += l.len;
  l.x += l.w;
  if (flags & kPage) l.page = unzigzag(get_varint(p), l.page);
  if (flags & kPara) l.para = unzigzag(get_varint(p), l.para);
  if (flags & kCh) l.ch = get_varint(p);
  if (flags & kLen) l.len = get_varint(p);
  if (flags & kX) l.x = get_float(p);
  if (flags & kY) l.y = get_float(p);
  if (flags & kH) l.h = get_float(p);
  l.w = get_float(p);
  const std::size_t n = get_varint(p);
  const std::string_view text(reinterpret_cast<const char*>(p), n);
  p += n;
  return text;
}

PackedGeom::Found PackedGeom::find(std::size_t index, bool json) const {
  // The last mark at or before the box; the boxes from there are read.
  auto m = std::upper_bound(marks_.begin(), marks_.end(), index, [](std::size_t i, const Mark& k) { return i < k.box; });
  Found f;
  std::size_t box = 0;
  if (m != marks_.begin()) {
    --m;
    f = {m->at, m->before, m->json};
    box = m->box;
  }
  const std::uint8_t* p = boxes_.data() + f.at;
  if (!json) {
    f.json = 0;
    for (; box < index && box < box_count_; ++box) read_box(p, f.before);
  }
  for (; box < index && box < box_count_; ++box) {
    const std::string_view text = read_box(p, f.before);
    const Last& b = f.before;
    f.json += box_json_bytes(b.page, b.para, b.ch, b.len, text.size(), b.x, b.y, b.w, b.h);
  }
  f.at = static_cast<std::size_t>(p - boxes_.data());
  return f;
}

bool PackedGeom::Reader::read(std::size_t first, std::size_t n, std::vector<ClusterBox>& out) {
  const PackedGeom& g = *geom_;
  if (first > g.box_count_ || n > g.box_count_ - first) return false;
  // Going on from the last range costs the boxes between; finding it costs those after its mark.
  if (!p_ || first < next_ || first - next_ > first % kMarkEvery) {
    const Found f = g.find(first, false);
    p_ = g.boxes_.data() + f.at;
    last_ = f.before;
    next_ = first;
  }
  for (; next_ < first; ++next_) read_box(p_, last_);
  out.reserve(out.size() + n);
  for (; n > 0; --n, ++next_) {
    const std::string_view text = read_box(p_, last_);
    out.push_back(ClusterBox{std::string(text), last_.page, last_.para, last_.ch, last_.len, last_.x, last_.y, last_.w,
                             last_.h});
  }
  return true;
}

PackedGeom PackedGeom::first_boxes(const PackedGeom& from, std::size_t n, std::size_t bytes) {
  n = std::min(n, from.box_count_);
  const Found f = from.find(n);
  PackedGeom out;
  out.boxes_.reserve(std::max(bytes, f.at));
  out.boxes_.assign(from.boxes_.begin(), from.boxes_.begin() + static_cast<std::ptrdiff_t>(f.at));
  for (const Mark& m : from.marks_) {
    if (m.box < n) out.marks_.push_back(m);
  }
  out.box_count_ = n;
  out.json_estimate_ = f.json;
  out.last_ = f.before;
  return out;
}

void PackedGeom::add_moved(const PackedGeom& from, std::size_t first, std::int64_t dpage, std::int64_t dpara) {
  if (first >= from.box_count_) return;
  const auto move = [dpage, dpara](Last l) {
    l.page += static_cast<std::uint64_t>(dpage);
    l.para += static_cast<std::uint64_t>(dpara);
    return l;
  };
  // The first box is written against this geometry's last one.
  const Found f = from.find(first);
  const std::uint8_t* p = from.boxes_.data() + f.at;
  Last l = f.before;
  const std::string_view text = read_box(p, l);
  const std::size_t from_json = f.json + box_json_bytes(l.page, l.para, l.ch, l.len, text.size(), l.x, l.y, l.w, l.h);
  const Last moved = move(l);
  add(std::span<const ClusterBox>(std::vector<ClusterBox>{
      ClusterBox{std::string(text), moved.page, moved.para, moved.ch, moved.len, moved.x, moved.y, moved.w, moved.h}}));
  // The others as they are. Moved pages and paragraphs may take a digit more each in JSON.
  const std::size_t tail_at = static_cast<std::size_t>(p - from.boxes_.data());
  const std::size_t base_at = boxes_.size(), base_box = box_count_, base_json = json_estimate_;
  const std::size_t slack = (dpage != 0 ? 20 : 0) + (dpara != 0 ? 20 : 0);
  boxes_.insert(boxes_.end(), from.boxes_.begin() + static_cast<std::ptrdiff_t>(tail_at), from.boxes_.end());
  for (const Mark& m : from.marks_) {
    if (m.box <= first) continue;
    const std::size_t k = m.box - first - 1;
    marks_.push_back({base_box + k, base_at + (m.at - tail_at), move(m.before), base_json + (m.json - from_json) + slack * k});
  }
  const std::size_t tail = from.box_count_ - first - 1;
  box_count_ += tail;
  json_estimate_ = base_json + (from.json_estimate_ - from_json) + slack * tail;
  last_ = move(from.last_);
}

PackedGeom PackedGeom::spliced(PackedGeom&& from, std::size_t n, const PackedGeom& made, const Tail* tail) {
  n = std::min(n, from.box_count_);
  const Found f = from.find(n);
  // The boxes made, written against the last one kept, and the first of the tail against them.
  PackedGeom mid;
  mid.box_count_ = n;
  mid.json_estimate_ = f.json;
  mid.last_ = f.before;
  mid.add_moved(made, 0, 0, 0);
  const bool has_tail = tail && tail->first < from.box_count_;
  const auto move = [tail](Last l) {
    l.page += static_cast<std::uint64_t>(tail->dpage);
    l.para += static_cast<std::uint64_t>(tail->dpara);
    return l;
  };
  std::size_t tail_at = from.boxes_.size(), from_json = 0;
  if (has_tail) {
    const Found g = from.find(tail->first);
    const std::uint8_t* p = from.boxes_.data() + g.at;
    Last l = g.before;
    const std::string_view text = read_box(p, l);
    from_json = g.json + box_json_bytes(l.page, l.para, l.ch, l.len, text.size(), l.x, l.y, l.w, l.h);
    const Last moved = move(l);
    mid.add(std::span<const ClusterBox>(std::vector<ClusterBox>{
        ClusterBox{std::string(text), moved.page, moved.para, moved.ch, moved.len, moved.x, moved.y, moved.w, moved.h}}));
    tail_at = static_cast<std::size_t>(p - from.boxes_.data());
  }
  // The bytes: those before the boxes made stay, the tail's move to their place after them.
  std::vector<std::uint8_t>& bytes = from.boxes_;
  const std::size_t tail_bytes = bytes.size() - tail_at;
  if (f.at + mid.boxes_.size() + tail_bytes > bytes.capacity()) {
    // No room: put together in new memory, with room for the edits after it to grow in place.
    const std::size_t room = from.packed_bytes() + made.packed_bytes();
    PackedGeom out = first_boxes(from, n, room + room / 64 + 64);
    out.add_moved(made, 0, 0, 0);
    if (has_tail) out.add_moved(from, tail->first, tail->dpage, tail->dpara);
    return out;
  }
  const std::size_t base_at = f.at + mid.boxes_.size();
  std::vector<Mark> marks;
  marks.reserve(from.marks_.size() + mid.marks_.size());
  for (const Mark& m : from.marks_) {
    if (m.box < n) marks.push_back(m);
  }
  for (const Mark& m : mid.marks_) marks.push_back({m.box, m.at + f.at, m.before, m.json});
  PackedGeom out;
  out.box_count_ = mid.box_count_;
  out.json_estimate_ = mid.json_estimate_;
  out.last_ = mid.last_;
  if (has_tail) {
    const std::size_t base_box = mid.box_count_, base_json = mid.json_estimate_;
    const std::size_t slack = (tail->dpage != 0 ? 20 : 0) + (tail->dpara != 0 ? 20 : 0);
    for (const Mark& m : from.marks_) {
      if (m.box <= tail->first) continue;
      const std::size_t k = m.box - tail->first - 1;
      marks.push_back({base_box + k, base_at + (m.at - tail_at), move(m.before), base_json + (m.json - from_json) + slack * k});
    }
    const std::size_t rest = from.box_count_ - tail->first - 1;
    out.box_count_ = base_box + rest;
    out.json_estimate_ = base_json + (from.json_estimate_ - from_json) + slack * rest;
    out.last_ = move(from.last_);
  }
  if (base_at > tail_at) {
    bytes.resize(base_at + tail_bytes);
    std::memmove(bytes.data() + base_at, bytes.data() + tail_at, tail_bytes);
  } else if (base_at < tail_at) {
    std::memmove(bytes.data() + base_at, bytes.data() + tail_at, tail_bytes);
    bytes.resize(base_at + tail_bytes);
  }
  if (!mid.boxes_.empty()) std::memcpy(bytes.data() + f.at, mid.boxes_.data(), mid.boxes_.size());
  out.boxes_ = std::move(bytes);
  out.marks_ = std::move(marks);
  return out;
}

void PackedGeom::finish(const std::vector<Typo>& typos) {
  // Shrinking copies the whole buffer: one reserved for about what it holds is kept as it is.
  if (boxes_.capacity() - boxes_.size() > boxes_.size() / 8) boxes_.shrink_to_fit();
  typo_count_ = typos.size();
  Typo last;
  for (const Typo& t : typos) {
    // Misspelt words come in text order: a word in the same paragraph is kept as its distance
    // from the end of the one before.
    const bool same_para = t.p == last.p && t.ch >= last.ch + last.len;
    put_varint(typos_, same_para ? 0 : 1);
    if (!same_para) put_varint(typos_, t.p);
    put_varint(typos_, same_para ? t.ch - (last.ch + last.len) : t.ch);
    put_varint(typos_, t.len);
    typos_json_ += 20 + digits(t.p) + digits(t.ch) + digits(t.len);
    last = t;
  }
  typos_.shrink_to_fit();
}

void PackedGeom::append_json(std::vector<std::uint8_t>& out) const {
  JsonParts parts(*this);
  while (parts.next(out)) {
  }
}

void PackedGeom::append_boxes_json(std::string& out, std::size_t first, std::size_t last,
                                   std::vector<std::uint32_t>* starts) const {
  if (std::min(last, box_count_) <= first) return;
  const Found f = find(first, false);
  append_boxes_json(out, Place{first, f.at, f.before}, last, starts);
}

std::vector<PackedGeom::Place> PackedGeom::places(std::size_t first, std::size_t last, std::size_t step) const {
  std::vector<Place> out;
  last = std::min(last, box_count_);
  if (first >= last || step == 0) return out;
  out.reserve((last - first) / step + 1);
  const Found f = find(first, false);
  const std::uint8_t* p = boxes_.data() + f.at;
  Last l = f.before;
  for (std::size_t box = first; box < last; ++box) {
    if ((box - first) % step == 0) out.push_back({box, static_cast<std::size_t>(p - boxes_.data()), l});
    read_box(p, l);
  }
  return out;
}

void PackedGeom::append_boxes_json(std::string& out, const Place& from, std::size_t last,
                                   std::vector<std::uint32_t>* starts) const {
  last = std::min(last, box_count_);
  if (from.box >= last || from.at > boxes_.size()) return;
  const std::uint8_t* p = boxes_.data() + from.at;
  Last l = from.before;
  Repeat rep;
  for (std::size_t i = from.box; i < last; ++i) {
    const std::string_view text = read_box(p, l);
    if (i != from.box) out.push_back(',');
    if (starts) starts->push_back(static_cast<std::uint32_t>(out.size()));
    append_box(out, rep, l.page, l.para, l.ch, l.len, text, l.x, l.y, l.w, l.h);
  }
}

void PackedGeom::append_typos_json(std::string& out) const {
  const std::uint8_t* p = typos_.data();
  Typo last;
  for (std::size_t i = 0; i < typo_count_; ++i) {
    const Typo t = read_typo(p, last);
    if (i) out.push_back(',');
    append_typo(out, t);
    last = t;
  }
}

template <class Out>
bool PackedGeom::JsonParts::next_to(Out& out, std::size_t part) {
  if (stage_ == Stage::Done) return false;
  const std::size_t stop = out.size() + part;
  if (stage_ == Stage::Start) {
    append_chars(out, "{\"boxes\":[");
    p_ = geom_->boxes_.data();
    stage_ = Stage::Boxes;
  }
  if (stage_ == Stage::Boxes) {
    for (; i_ < geom_->box_count_; ++i_) {
      if (out.size() >= stop) return true;
      Last l{page_, para_, ch_, len_, x_, y_, w_, h_};
      const std::string_view text = read_box(p_, l);
      page_ = l.page, para_ = l.para, ch_ = l.ch, len_ = l.len;
      x_ = l.x, y_ = l.y, w_ = l.w, h_ = l.h;
      if (i_) out.push_back(',');
      append_box(out, repeat_, page_, para_, ch_, len_, text, x_, y_, w_, h_);
    }
    append_chars(out, "],\"typos\":[");
    p_ = geom_->typos_.data();
    i_ = 0;
    stage_ = Stage::Typos;
  }
  for (; i_ < geom_->typo_count_; ++i_) {
    if (out.size() >= stop) return true;
    const Typo t = read_typo(p_, typo_);
    std::string json = i_ ? "," : "";
    append_typo(json, t);
    append_chars(out, json);
    typo_ = t;
  }
  append_chars(out, "]}");
  stage_ = Stage::Done;
  return true;
}

bool PackedGeom::JsonParts::next(std::string& out, std::size_t part) { return next_to(out, part); }

bool PackedGeom::JsonParts::next(std::vector<std::uint8_t>& out, std::size_t part) { return next_to(out, part); }

}  // namespace dadedi_zod::docx
