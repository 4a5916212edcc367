// Office Math as linear text: a small tree of the equation, then one recursive walk.
#include "docx/omml.hpp"

#include "docx/package.hpp"
#include "zaza/base/utf8.hpp"

namespace dadedi_zod::omml {
namespace {

namespace xml = zaza::xml;
namespace utf8 = zaza::base::utf8;

// Open nodes at a time, the root included: deeper elements are not read, so a hostile equation
// cannot make the walk recurse without bound.
constexpr std::size_t kMaxOpen = 64;

// Bytes as UTF-8 text, malformed sequences replaced.
std::string as_utf8(std::string_view bytes) {
  if (utf8::valid(bytes)) return std::string(bytes);
  std::string out;
  for (std::size_t i = 0; i < bytes.size();) {
    auto d = utf8::decode(bytes, i);
    utf8::append(out, d.cp);
    i += d.len;
  }
  return out;
}

// The pointer leads into `n.children`, so it holds only while that node is alive and its child
// list unchanged; null means there is no child of that name.
const Node* first(const Node& n, std::string_view name) {
  for (const Node& c : n.children) {
    if (c.name == name) return &c;
  }
  return nullptr;
}

// A missing child gives an empty list instead of an error, so a fraction with numerator "a" and no
// denominator still comes out as "a/".
Segs lin_first(const Node& n, std::string_view name, std::int8_t pos) {
  const Node* c = first(n, name);
  return c ? lin(*c, pos) : Segs{};
}

// Counts code points, not bytes: "é" as one code point takes two bytes but counts as 1, so
// `grouped` leaves it bare. A combining mark counts on its own, so an accented x made of two code
// points gets parentheses.
std::size_t char_count(const Segs& segs) {
  std::size_t n = 0;
  for (const Seg& s : segs) {
    for (std::size_t i = 0; i < s.first.size();) {
      i += utf8::decode(s.first, i).len;
      ++n;
    }
  }
  return n;
}

std::string joined(const Segs& segs) {
  std::string out;
  for (const Seg& s : segs) out += s.first;
  return out;
}

// The children named `name`, linearised in order with `sep` between them.
void join_children(Segs& out, const Node& n, std::string_view name, std::string_view sep, std::int8_t pos) {
  // Set even when a child yields no text, so an empty first cell followed by "b" gives the
  // separator and then "b", and the columns keep their places.
  bool any = false;
  for (const Node& c : n.children) {
    if (c.name != name) continue;
    if (any) push(out, sep, pos);
    any = true;
    extend(out, lin(c, pos));
  }
}

// The fallback applies when the property, its child or the m:val attribute is absent. A present
// but empty m:val is returned as it is, and `push` then drops it: that is how a delimiter ends up
// with no bracket on one side.
std::string prop_or(const Node& n, std::string_view prop, std::string_view child, std::string_view fallback) {
  auto v = prop_val(n.children, prop, child);
  return v ? *v : std::string(fallback);
}

}  // namespace

// Keeps the two rules of `Segs`: empty text is dropped, and text at the position of the last
// segment is joined to it. "a" and then "/" on the baseline make the single segment "a/".
void push(Segs& out, std::string_view text, std::int8_t pos) {
  if (text.empty()) return;
  if (!out.empty() && out.back().second == pos) {
    out.back().first += text;
  } else {
    out.emplace_back(std::string(text), pos);
  }
}

// Goes through `push` so that the seam between the two lists is merged too; plain insertion could
// leave two neighbours with the same position.
void extend(Segs& out, const Segs& more) {
  for (const Seg& s : more) push(out, s.first, s.second);
}

void grouped(Segs& out, const Segs& inner, std::int8_t pos) {
  const bool parens = char_count(inner) >= 2;
  if (parens) push(out, "(", pos);
  // On the baseline the inner segments keep their own positions, so a numerator of x with
  // subscript i stays "(x", lowered "i", ")". Inside a script everything is flattened to `pos`, as
  // there is only one level of raising or lowering.
  for (const Seg& s : inner) push(out, s.first, pos == kBaseline ? s.second : pos);
  if (parens) push(out, ")", pos);
}

std::optional<std::string> prop_val(const std::vector<Node>& children, std::string_view prop, std::string_view child) {
  for (const Node& p : children) {
    if (p.name != prop) continue;
    for (const Node& c : p.children) {
      if (c.name == child) return c.val;
    }
    // The search ends at the first child named `prop`, even when it lacks the wanted element; a
    // later one of the same name is not consulted.
    return std::nullopt;
  }
  return std::nullopt;
}

std::optional<std::string> mval(std::string_view attrs) {
  auto a = xml::Attrs(attrs).find("m:val");
  if (!a) return std::nullopt;
  return as_utf8(a->raw);
}

// Recurses through the children, handing each the position its text is to take. Scripts pass kSub
// or kSuper as absolute values, so a superscript inside a subscript is raised, not returned to the
// baseline. The depth cap in `linearize` is what bounds this recursion.
Segs lin(const Node& n, std::int8_t pos) {
  Segs out;
  const std::string_view name = n.name;
  // Property elements such as m:dPr or w:rPr print nothing themselves; the branch of their parent
  // reads the values it needs through `prop_or`.
  if (name.ends_with("Pr")) return out;
  if (name == "m:t") {
    push(out, n.text, pos);
  } else if (name == "m:f") {
    // Each side is bracketed by its own length: "a+b" over "c" gives "(a+b)/c".
    grouped(out, lin_first(n, "m:num", pos), pos);
    push(out, "/", pos);
    grouped(out, lin_first(n, "m:den", pos), pos);
  } else if (name == "m:d") {
    push(out, prop_or(n, "m:dPr", "m:begChr", "("), pos);
    join_children(out, n, "m:e", prop_or(n, "m:dPr", "m:sepChr", "\u2502"), pos);
    push(out, prop_or(n, "m:dPr", "m:endChr", ")"), pos);
  } else if (name == "m:m") {
    push(out, "[", pos);
    bool any = false;
    for (const Node& row : n.children) {
      if (row.name != "m:mr") continue;
      if (any) push(out, "; ", pos);
      any = true;
      join_children(out, row, "m:e", ", ", pos);
    }
    push(out, "]", pos);
  } else if (name == "m:rad") {
    const Segs degree = lin_first(n, "m:deg", kSuper);
    const std::string text = joined(degree);
    std::string_view sign = "\u221A";
    // Degrees 3 and 4 have a root sign of their own, which replaces the degree text. Another
    // degree is written raised before the plain sign, and an empty one adds nothing. Degree 3 over
    // "x+1" gives "∛(x+1)".
    if (text == "3") {
      sign = "\u221B";
    } else if (text == "4") {
      sign = "\u221C";
    } else {
      extend(out, degree);
    }
    push(out, sign, pos);
    grouped(out, lin_first(n, "m:e", pos), pos);
  } else if (name == "m:acc") {
    extend(out, lin_first(n, "m:e", pos));
    // A combining mark attaches to the character before it, so it must follow the base; over a
    // base of several characters it lands on the last one.
    push(out, prop_or(n, "m:accPr", "m:chr", "\u0302"), pos);
  } else if (name == "m:bar") {
    extend(out, lin_first(n, "m:e", pos));
    push(out, "\u0305", pos);
  } else if (name == "m:sSub") {
    extend(out, lin_first(n, "m:e", pos));
    extend(out, lin_first(n, "m:sub", kSub));
  } else if (name == "m:sSup") {
    extend(out, lin_first(n, "m:e", pos));
    extend(out, lin_first(n, "m:sup", kSuper));
  } else if (name == "m:sSubSup") {
    extend(out, lin_first(n, "m:e", pos));
    extend(out, lin_first(n, "m:sub", kSub));
    extend(out, lin_first(n, "m:sup", kSuper));
  } else if (name == "m:sPre") {
    extend(out, lin_first(n, "m:sub", kSub));
    extend(out, lin_first(n, "m:sup", kSuper));
    extend(out, lin_first(n, "m:e", pos));
  } else if (name == "m:nary") {
    push(out, prop_or(n, "m:naryPr", "m:chr", "\u222B"), pos);
    extend(out, lin_first(n, "m:sub", kSub));
    extend(out, lin_first(n, "m:sup", kSuper));
    push(out, " ", pos);
    extend(out, lin_first(n, "m:e", pos));
  } else if (name == "m:func") {
    extend(out, lin_first(n, "m:fName", pos));
    push(out, "\u2061 ", pos);
    extend(out, lin_first(n, "m:e", pos));
  } else if (name == "m:eqArr") {
    join_children(out, n, "m:e", " ; ", pos);
  } else if (name == "m:limLow") {
    extend(out, lin_first(n, "m:e", pos));
    extend(out, lin_first(n, "m:lim", kSub));
  } else if (name == "m:limUpp") {
    extend(out, lin_first(n, "m:e", pos));
    extend(out, lin_first(n, "m:lim", kSuper));
  } else if (name == "m:groupChr") {
    extend(out, lin_first(n, "m:e", pos));
    push(out, prop_or(n, "m:groupChrPr", "m:chr", "\u23DF"), pos);
  } else {
    // Runs, m:e, the artificial root and elements without a branch above simply pass on the text
    // of their children.
    for (const Node& c : n.children) extend(out, lin(c, pos));
  }
  return out;
}

Segs linearize(std::string_view text) {
  std::vector<Node> open;
  // The root stays open to the end, so there is always a node to receive children;
  // `close_innermost` therefore needs at least two open nodes.
  open.push_back(Node{"root", {}, {}, std::nullopt});
  // End tags still owed by elements that opened no node because the tree was at its depth cap:
  // their whole subtree is left out.
  std::size_t ignored = 0;
  bool collect = false;
  auto close_innermost = [&] {
    // Moved out before the pop, because the parent becomes `open.back()` only once the finished
    // node has left the stack.
    Node done = std::move(open.back());
    open.pop_back();
    open.back().children.push_back(std::move(done));
  };
  auto reader = docx::part_reader(text);
  while (auto ev = reader.next()) {
    switch (ev->kind) {
      case xml::Kind::Start:
        collect = false;
        // With the root counted, at most 63 nested elements open a node. Beyond that each start
        // tag raises `ignored` and its end tag lowers it, so the end tags of skipped elements
        // never close a kept node.
        if (ignored > 0 || open.size() >= kMaxOpen) {
          ++ignored;
          break;
        }
        collect = ev->name == "m:t";
        open.push_back(Node{as_utf8(ev->name), {}, {}, mval(ev->text)});
        break;
      case xml::Kind::Empty:
        // An empty element needs no place on the stack, so it is still added below a node at the
        // depth cap.
        if (ignored == 0) open.back().children.push_back(Node{as_utf8(ev->name), {}, {}, mval(ev->text)});
        break;
      case xml::Kind::End:
        collect = false;
        if (ignored > 0) {
          --ignored;
        } else if (open.size() > 1) {
          close_innermost();
        }
        break;
      case xml::Kind::Text:
      case xml::Kind::CData:
        if (collect && ignored == 0) open.back().text += as_utf8(ev->text);
        break;
      case xml::Kind::Ref:
        if (collect && ignored == 0) {
          if (auto c = ev->ref()) utf8::append(open.back().text, *c);
        }
        break;
      default:
        break;
    }
  }
  while (open.size() > 1) close_innermost();
  // By now elements left open by a read error have been folded into their parents, so only the
  // root remains and the partial equation is still printed.
  Segs out = lin(open.back(), kBaseline);
  std::erase_if(out, [](const Seg& s) { return s.first.empty(); });
  return out;
}

}  // namespace dadedi_zod::omml
