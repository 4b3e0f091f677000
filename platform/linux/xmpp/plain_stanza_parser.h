#pragma once
// A parser of the plain stanza the codec mostly decodes (elements, quoted attributes, text, the five named
// entities and numeric character references), giving exactly the nodes TinyXML gives for the same text with
// white space kept: the same names, attribute values and text nodes (a text of white space only is dropped, a
// kept one holds the white space before it). It answers only where it reads the text as TinyXML does and
// refuses the rest, which the codec then parses with TinyXML: comments, character data, processing
// instructions and other "<!" or "<?" markup, unquoted or repeated attributes, names with bytes past ASCII,
// references it does not know or writes unusually, control characters but tab, LF and CR, U+FEFF, U+FFFE and
// U+FFFF (TinyXML skips them as white space between nodes), anything after the root element but white space,
// and everything that is not well-formed.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qvx_xmpp {

struct PlainAttribute {
  std::string_view name;
  std::string_view value;
  PlainAttribute* next;
};

struct PlainText {
  std::string_view text;
  PlainText* next;
};

struct PlainElement {
  std::string_view name;
  PlainAttribute* attributes;  // in the order written
  PlainElement* firstChild;
  PlainElement* next;
  PlainText* texts;  // the text nodes TinyXML keeps, in order
};

class PlainStanzaParser {
 public:
  // The stanza's root element, or null when the parser leaves the stanza to TinyXML. The tree, its names and
  // its values point into `stanza` and into the parser: valid while both are and until the next Parse.
  const PlainElement* Parse(std::string_view stanza);
  // Frees what a large stanza needed beyond what a small one does.
  void Release();

 private:
  // Nodes in blocks, so that each keeps its address while more are added; blocks are reused from stanza to
  // stanza.
  template <typename Node>
  class Pool {
   public:
    Node* Add() {
      const size_t block = used_ / kBlockNodes;
      if (block == blocks_.size()) blocks_.push_back(std::make_unique<Node[]>(kBlockNodes));
      return &blocks_[block][used_++ % kBlockNodes];
    }
    void Clear() { used_ = 0; }
    void Release() {
      if (blocks_.size() > kKeptBlocks) blocks_.resize(kKeptBlocks);
    }

   private:
    static constexpr size_t kBlockNodes = 64;
    static constexpr size_t kKeptBlocks = 2;
    std::vector<std::unique_ptr<Node[]>> blocks_;
    size_t used_ = 0;
  };

  class Chars;
  PlainElement* ReadStartTag(const char*& p, bool* closed);
  bool ReadText(const char*& p, std::string_view* text, bool* blank);
  bool ReadValue(const char*& p, char quote, std::string_view* value);

  const char* end_ = nullptr;
  Pool<PlainElement> elements_;
  Pool<PlainAttribute> attributes_;
  Pool<PlainText> texts_;
  // Decoded texts and values: never longer than what they decode, so the whole stanza's fit in its size and
  // the buffer is never moved while views point into it.
  std::unique_ptr<char[]> decoded_;
  size_t decodedSize_ = 0;
  char* decodedEnd_ = nullptr;
};

// The reader's view of the tree (beside the TinyXML and libstrophe views in the codec).
struct PlainTree {
  using E = const PlainElement*;
  static std::string_view Name(E e) { return e->name; }
  static E Element(E e, std::string_view name) {
    while (e && e->name != name) e = e->next;
    return e;
  }
  static E First(E e) { return e ? e->firstChild : nullptr; }
  static E First(E e, const char* name) { return e ? Element(e->firstChild, name) : nullptr; }
  static E Next(E e) { return e->next; }
  static E Next(E e, const char* name) { return Element(e->next, name); }
  static const PlainAttribute* FindAttr(E e, std::string_view name) {
    if (!e) return nullptr;
    const PlainAttribute* a = e->attributes;
    while (a && a->name != name) a = a->next;
    return a;
  }
  static std::string_view Attr(E e, const char* name) {
    const PlainAttribute* a = FindAttr(e, name);
    return a ? a->value : std::string_view();
  }
  template <typename F>
  static void ForEachAttr(E e, F&& f) {
    for (const PlainAttribute* a = e->attributes; a; a = a->next) f(a->name, a->value);
  }
  static bool SingleText(E e, std::string_view* text) {
    if (e->firstChild || !e->texts || e->texts->next) return false;
    *text = e->texts->text;
    return true;
  }
  static std::string Text(E e) {
    std::string text;
    for (const PlainText* t = e->texts; t; t = t->next) text += t->text;
    return text;
  }
};

}  // namespace qvx_xmpp
