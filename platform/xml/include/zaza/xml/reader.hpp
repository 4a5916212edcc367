// A zero-copy XML pull reader over a string_view: events with their byte spans, names as written,
// attributes read on demand, and entity or character references as events of their own.
//
// We wrote this reader ourselves on purpose: the document readers count byte positions before
// and after every event, splice part XML by span, see each reference separately from the text
// around it, and need a lenient mode for stored markup; expat and libxml2 give none of these.
//
// What the reader does not do: it resolves no namespaces (Namespaces, namespaces.hpp, does that
// over its events), expands no DTD entities, checks no character classes and no UTF-8 (text,
// names and values are raw bytes; "]]>" in text passes), and keeps no tree. It reads fragments
// as well as documents: several top-level elements and text outside them are fine. It never
// allocates per event; only its stack of open elements grows, and it is reused.
//
// Modes:
//  - Strict: an end tag must name the innermost open element; every element must be closed by
//    the end of input; start tags are checked in full when they are read (attribute syntax,
//    white space between attributes, no '<' in values, well-formed references in values); '&'
//    in text must start a well-formed reference; "--" may not occur inside a comment; the XML
//    declaration only at the very start and a DOCTYPE only before the first element.
//  - Lenient: an end tag closes the innermost open element whatever name it carries; elements
//    still open at the end of input are not an error; a start tag only has to reach its '>'
//    (quoted values may hold '>'), its attributes are read when asked for and a malformed one (no
//    '=', no quoted value) is skipped by the attribute iterator; an '&' that does not start a
//    well-formed reference is text; a comment ends at the first "-->"; the declaration and a
//    DOCTYPE may come anywhere.
// In both modes these are errors: an end tag with no open element; broken markup ('<' not
// followed by a name, '/', '!' or '?'; "<!" not starting a comment, CDATA section or DOCTYPE);
// input that ends inside a tag, comment, CDATA section, processing instruction or declaration
// (and, strict, inside a reference). The first error stops the reader for good: next() returns
// nothing from then on and error() says what and where.
// Not errors in either mode: a repeated attribute name (the iterator gives each occurrence and
// find() the first, which is what the document readers take; stopping there would lose the rest
// of the part over a harmless slip), unknown entity names and out-of-range character references
// (they come as reference events and the caller decides; ref_char() gives nothing for them).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zaza::xml {

enum class Mode : std::uint8_t { Strict, Lenient };

enum class Kind : std::uint8_t {
  Start,    // <name attributes>
  End,      // </name>
  Empty,    // <name attributes/>
  Text,     // character data between markup, as written (white space only included)
  Ref,      // &name; or &#digits; or &#xhex;
  CData,    // <![CDATA[content]]>
  Comment,  // <!--content-->
  PI,       // <?target content?>
  Decl,     // <?xml content?>, the XML declaration
  DocType,  // <!DOCTYPE content>, not expanded
};

// Byte offsets into the read text: begin inclusive, end exclusive.
struct Span {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::size_t size() const { return end - begin; }
  bool operator==(const Span&) const = default;
};

// The part of a qualified name before its first ':' (empty without one), and the rest.
std::string_view prefix_of(std::string_view qname);
std::string_view local_of(std::string_view qname);

// The character of a reference name: "lt", "gt", "amp", "apos", "quot", "#65", "#x41". Nothing for
// any other name and for character references to 0, a surrogate or beyond U+10FFFF.
std::optional<char32_t> ref_char(std::string_view name);

// Text with its references decoded (the five predefined entities and character references).
// Without any '&' the text itself comes back and scratch is untouched; otherwise the decoded text
// is written into scratch (replacing what it held) and a view of it returned. Nothing when a
// reference is malformed or ref_char() refuses it.
std::optional<std::string_view> unescape(std::string_view raw, std::string& scratch);
// The same, appending to out; false (out then holds a partial result) on a bad reference.
bool unescape_append(std::string_view raw, std::string& out);

// One attribute of a start tag, as written.
struct Attr {
  std::string_view name;  // qualified name as written
  std::string_view raw;   // the value between the quotes, not decoded
  char quote = '"';

  std::string_view prefix() const { return prefix_of(name); }
  std::string_view local() const { return local_of(name); }
  // The value with references decoded (see unescape()).
  std::optional<std::string_view> value(std::string& scratch) const;
  // The value normalised as XML 1.0 does for CDATA attributes: references decoded, and each
  // literal TAB, LF and CR (a CR LF pair counts once) becomes a space; a reference to one of
  // those characters keeps it.
  std::optional<std::string_view> normalized(std::string& scratch) const;
};

// Forward iteration over the attributes of a start tag (no allocation).
class AttrIter {
 public:
  AttrIter() = default;
  explicit AttrIter(std::string_view region) : rest_(region) { advance(); }
  const Attr& operator*() const { return cur_; }
  const Attr* operator->() const { return &cur_; }
  AttrIter& operator++() {
    advance();
    return *this;
  }
  bool operator==(const AttrIter& o) const { return done_ == o.done_ && (done_ || rest_.data() == o.rest_.data()); }

 private:
  void advance();
  std::string_view rest_;
  Attr cur_;
  bool done_ = true;
};

class Attrs {
 public:
  explicit Attrs(std::string_view region) : region_(region) {}
  AttrIter begin() const { return AttrIter(region_); }
  AttrIter end() const { return AttrIter(); }
  // The first attribute whose name as written equals name.
  std::optional<Attr> find(std::string_view name) const;

 private:
  std::string_view region_;
};

struct Event {
  Kind kind = Kind::Text;
  Span span;  // the whole event, from its first byte to just past its last
  // Start, End, Empty: the element name as written. Ref: the reference name without '&' and ';'
  // ("amp", "#x41"). PI: the target. Others: empty.
  std::string_view name;
  // Text: the raw text. CData, Comment: the content. PI, Decl, DocType: what follows the target
  // or keyword up to the closing "?>" or '>'. Start, Empty: the attribute region between the
  // name and the closing '>' or "/>". End: empty. Ref: the name.
  std::string_view text;

  std::string_view prefix() const { return prefix_of(name); }
  std::string_view local() const { return local_of(name); }
  // Attributes of Start and Empty (also the pseudo-attributes of Decl); none for other kinds.
  Attrs attrs() const {
    return Attrs(kind == Kind::Start || kind == Kind::Empty || kind == Kind::Decl ? text : std::string_view());
  }
  std::optional<Attr> attr(std::string_view qname) const { return attrs().find(qname); }
  // Ref: the character it stands for (see ref_char()).
  std::optional<char32_t> ref() const { return ref_char(name); }
  bool is_char_ref() const { return kind == Kind::Ref && !name.empty() && name[0] == '#'; }
};

struct Error {
  const char* message = "";  // short, lower-case, static
  // The byte where the fault is: the first byte that cannot belong to the construct being read;
  // when the input ends inside a construct (or an element is never closed), the offset where that
  // construct (or element's start tag) begins.
  std::size_t offset = 0;
  std::string text() const;  // "<message> at byte <offset>"
};

class Reader {
 public:
  explicit Reader(std::string_view text, Mode mode = Mode::Strict);

  // The next event; nothing at the end of input or after an error (see error()).
  std::optional<Event> next();

  // Byte position after the last event (before the first one: 0, or 3 past a UTF-8 byte order
  // mark, which belongs to no event). The spans of all events are contiguous from there.
  std::size_t pos() const { return pos_; }
  // Elements open after the last event (a Start counts itself; an Empty does not).
  std::size_t depth() const { return open_.size(); }
  // Name of the open element at level i (0 is the outermost), as written in its start tag.
  std::string_view open_name(std::size_t i) const;

  // Reads on to the end tag that closes the innermost open element (normally right after its
  // Start event) and gives the inner span: from pos() at the call to the '<' of that end tag;
  // pos() is then just past it. Nothing when no element is open, on an error, or (lenient) when
  // the input ends first.
  std::optional<Span> read_to_end();

  const std::optional<Error>& error() const { return error_; }
  std::string_view text() const { return text_; }
  Mode mode() const { return mode_; }

 private:
  struct Open {
    std::size_t begin;  // the '<' of the start tag
    std::size_t name_len;
  };
  std::optional<Event> fail(const char* message, std::size_t offset);
  std::optional<Event> read_markup();
  std::optional<Event> read_text();
  std::optional<Event> read_start();
  std::optional<Event> read_end();
  std::optional<Event> read_bang();
  std::optional<Event> read_pi();
  std::optional<Event> finish(Kind kind, std::size_t end, std::string_view name, std::string_view text);
  bool check_attributes(std::size_t from, std::size_t& gt);
  bool bad(const char* message, std::size_t offset);
  std::size_t find_lt(std::size_t from);
  std::size_t find_amp(std::size_t from);

  std::string_view text_;
  Mode mode_;
  std::size_t pos_ = 0;
  std::size_t start_ = 0;  // pos_ before any event
  std::size_t next_lt_ = 0;
  std::size_t next_amp_ = 0;
  bool seen_element_ = false;
  bool done_ = false;
  std::vector<Open> open_;
  std::optional<Error> error_;
};

}  // namespace zaza::xml
