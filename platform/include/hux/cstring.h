/*
 * Holds text in a standard string and puts a signed-int, null-tolerant interface over it, shared
 * by the 8-bit and 16-bit forms. Positions and counts from callers pass through range checks or
 * Clamp before they reach the standard string, and a search that fails comes back as -1 instead of
 * npos. Null text pointers count as empty text. Formatting captures its arguments as typed values
 * and hands them to FormatAppend, which is declared in the format header. Direct writes go through
 * GetBuffer, then ReleaseBuffer, which settles the length. Equality and the hash both cover the
 * whole content, so the strings can serve as hash table keys.
 */
#pragma once
// The string class of nearly every interface: a wide form (UTF-16 code units) and an 8-bit form.

#include <algorithm>
#include <compare>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "hux/export.h"
#include "hux/format_arg.h"

namespace Hux {

// Whether two texts are the same: sizes first, then one byte compare, where the library's compare goes one code
// unit at a time, for an order equality does not need.
template <typename CharT>
inline bool SameText(std::basic_string_view<CharT> a, std::basic_string_view<CharT> b) noexcept {
  // The empty check comes before memcmp because an empty view may hold a null pointer, which
  // memcmp must not be given even for zero bytes.
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(CharT)) == 0);
}

// Zero units may sit inside the text and count towards its length. Overloads taking a bare pointer
// stop at the first zero, so text with embedded zeros must come in as a string, a view or a
// pointer with a length.
template <typename CharT>
class CStringT {
 public:
  using char_type = CharT;
  using std_string = std::basic_string<CharT>;
  using view_type = std::basic_string_view<CharT>;

  CStringT() = default;
  CStringT(const CharT* text) : s_(text ? text : EmptyText()) {}  // NOLINT: implicit like the original
  // Copies exactly `length` units, zeros included; a null pointer or a length of zero or less
  // gives an empty string.
  CStringT(const CharT* text, int length)
      : s_(text && length > 0 ? std_string(text, static_cast<size_t>(length)) : std_string()) {}
  CStringT(const std_string& s) : s_(s) {}        // NOLINT
  CStringT(std_string&& s) : s_(std::move(s)) {}  // NOLINT
  explicit CStringT(view_type v) : s_(v) {}
  CStringT(CharT ch, int repeat) : s_(repeat > 0 ? static_cast<size_t>(repeat) : 0, ch) {}

  // Length in code units.
  int GetLength() const { return static_cast<int>(s_.size()); }
  bool IsEmpty() const { return s_.empty(); }
  void Empty() { s_.clear(); }
  const CharT* c_str() const { return s_.c_str(); }
  const CharT* GetString() const { return s_.c_str(); }
  // The pointer belongs to this string and is good only until the string is changed or destroyed.
  operator const CharT*() const { return s_.c_str(); }  // NOLINT: the interfaces pass texts as pointers
  const std_string& str() const { return s_; }
  std_string& str() { return s_; }
  view_type view() const { return view_type(s_); }

  // An index outside the text, GetLength() included, answers the zero unit, so a scan may look one
  // past the end.
  CharT GetAt(int i) const { return (i >= 0 && i < GetLength()) ? s_[static_cast<size_t>(i)] : CharT(0); }
  CharT operator[](int i) const { return GetAt(i); }
  void SetAt(int i, CharT ch) {
    if (i >= 0 && i < GetLength()) s_[static_cast<size_t>(i)] = ch;
  }

  CStringT& operator=(const CharT* text) {
    s_ = text ? text : EmptyText();
    return *this;
  }
  CStringT& operator+=(const CStringT& o) {
    s_ += o.s_;
    return *this;
  }
  CStringT& operator+=(const CharT* text) {
    if (text) s_ += text;
    return *this;
  }
  CStringT& operator+=(CharT ch) {
    s_ += ch;
    return *this;
  }
  void Append(const CharT* text, int length) {
    if (text && length > 0) s_.append(text, static_cast<size_t>(length));
  }
  void AppendChar(CharT ch) { s_ += ch; }

  // printf-style formatting, type-safe: see hux/format_arg.h for the conversions. An argument may be
  // this string itself.
  template <typename... Args>
  void Format(const CharT* format, const Args&... args) {
    // Built in a separate string because the arguments are held as views: if one of them is this
    // string, writing into s_ directly would change the text while it is being read.
    std_string out;
    AppendFormatTo(out, format, args...);
    s_.swap(out);
  }
  template <typename... Args>
  void AppendFormat(const CharT* format, const Args&... args) {
    std_string out;
    AppendFormatTo(out, format, args...);
    s_ += out;
  }

  int Compare(const CharT* other) const { return Sign(view().compare(view_type(other ? other : EmptyText()))); }
  // ASCII-only case folding: every case-free comparison is on ASCII texts (hex, keywords, jids).
  int CompareNoCase(const CharT* other) const {
    view_type a = view(), b(other ? other : EmptyText());
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
      CharT x = FoldAscii(a[i]), y = FoldAscii(b[i]);
      if (x != y) return x < y ? -1 : 1;
    }
    // With the common part equal, the shorter text sorts first: "AB" against "abc" gives -1.
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
  }

  // A negative start searches from the beginning, while a start past the end finds nothing.
  int Find(CharT ch, int start = 0) const { return Pos(s_.find(ch, Clamp(start))); }
  int Find(const CharT* sub, int start = 0) const {
    if (!sub) return -1;
    // Unlike the single-character search, a start outside 0..GetLength() is answered with -1 and
    // not clamped.
    if (start < 0 || start > GetLength()) return -1;
    return Pos(s_.find(sub, static_cast<size_t>(start)));
  }
  int ReverseFind(CharT ch) const { return Pos(s_.rfind(ch)); }

  CStringT Left(int n) const { return CStringT(s_.substr(0, Clamp(n))); }
  CStringT Right(int n) const {
    // Clamp keeps k within the size, so the subtraction cannot wrap: Right(3) of "hello" starts at
    // 2, and Right(9) gives the whole text.
    size_t k = Clamp(n);
    return CStringT(s_.substr(s_.size() - k));
  }
  CStringT Mid(int first) const { return CStringT(s_.substr(Clamp(first))); }
  CStringT Mid(int first, int count) const {
    size_t f = Clamp(first);
    // f never exceeds the size, so substr cannot throw, and it cuts a count that runs past the
    // end: Mid(3, 10) of "hello" is "lo".
    return CStringT(s_.substr(f, count > 0 ? static_cast<size_t>(count) : 0));
  }

  CStringT& MakeLower() {
    for (auto& c : s_)
      if (c >= CharT('A') && c <= CharT('Z')) c = static_cast<CharT>(c - CharT('A') + CharT('a'));
    return *this;
  }
  CStringT& MakeUpper() {
    for (auto& c : s_)
      if (c >= CharT('a') && c <= CharT('z')) c = static_cast<CharT>(c - CharT('a') + CharT('A'));
    return *this;
  }
  CStringT& TrimLeft() {
    size_t i = 0;
    while (i < s_.size() && IsSpace(s_[i])) ++i;
    s_.erase(0, i);
    return *this;
  }
  CStringT& TrimRight() {
    size_t n = s_.size();
    while (n > 0 && IsSpace(s_[n - 1])) --n;
    s_.resize(n);
    return *this;
  }
  // Trimming the tail first leaves fewer units to move when the front is erased.
  CStringT& Trim() { return TrimRight().TrimLeft(); }

  // Replaces every occurrence; answers the count.
  int Replace(const CharT* from, const CharT* to) {
    // An empty pattern would match at every position and the loop below would not end.
    if (!from || !*from) return 0;
    view_type f(from), t(to ? to : EmptyText());
    int count = 0;
    size_t pos = 0;
    while ((pos = s_.find(f, pos)) != std_string::npos) {
      s_.replace(pos, f.size(), t);
      // Continues after the inserted text, so a replacement containing the pattern is not searched
      // again: "a" to "aa" in "aba" gives "aabaa" and a count of 2.
      pos += t.size();
      ++count;
    }
    return count;
  }
  int Replace(CharT from, CharT to) {
    int count = 0;
    for (auto& c : s_)
      if (c == from) {
        c = to;
        ++count;
      }
    return count;
  }
  int Remove(CharT ch) {
    size_t before = s_.size();
    s_.erase(std::remove(s_.begin(), s_.end(), ch), s_.end());
    return static_cast<int>(before - s_.size());
  }

  // Buffer access: room for n units plus a terminator; ReleaseBuffer sets the length
  // (-1: up to the first zero unit).
  CharT* GetBuffer(int n) {
    // Only grows, keeping the present text and filling the added units with zeros. Until
    // ReleaseBuffer is called, GetLength() reports the enlarged size.
    if (n > GetLength()) s_.resize(static_cast<size_t>(n));
    return s_.data();
  }
  CharT* GetBufferSetLength(int n) {
    s_.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return s_.data();
  }
  void ReleaseBuffer(int length = -1) {
    if (length < 0) {
      // The zeros that GetBuffer added end a shorter text here; when there is no zero unit at all,
      // the length stays as it is.
      size_t z = s_.find(CharT(0));
      if (z != std_string::npos) s_.resize(z);
    } else {
      // Can shorten but not extend: a length above the current size is cut to it.
      s_.resize(std::min(static_cast<size_t>(length), s_.size()));
    }
  }

  friend CStringT operator+(const CStringT& a, const CStringT& b) { return CStringT(a.s_ + b.s_); }
  friend CStringT operator+(const CStringT& a, const CharT* b) { return CStringT(a.s_ + (b ? b : EmptyText())); }
  friend CStringT operator+(const CharT* a, const CStringT& b) { return CStringT((a ? a : EmptyText()) + b.s_); }
  friend CStringT operator+(const CStringT& a, CharT b) { return CStringT(a.s_ + b); }

  friend bool operator==(const CStringT& a, const CStringT& b) { return SameText(a.view(), b.view()); }
  friend bool operator==(const CStringT& a, const CharT* b) { return a.view() == view_type(b ? b : EmptyText()); }
  friend bool operator!=(const CStringT& a, const CStringT& b) { return !(a == b); }
  friend bool operator!=(const CStringT& a, const CharT* b) { return !(a == b); }
  friend bool operator<(const CStringT& a, const CStringT& b) { return a.s_ < b.s_; }
  // Without it std::pair and std::tuple of strings would order by the converted pointers.
  friend auto operator<=>(const CStringT& a, const CStringT& b) { return a.s_ <=> b.s_; }

 private:
  template <typename... Args>
  static void AppendFormatTo(std_string& out, const CharT* format, const Args&... args) {
    // The extra empty argument keeps the array from having zero elements when no arguments are
    // passed; the count given to FormatAppend leaves it out.
    const format_internal::FormatArg list[] = {format_internal::MakeFormatArg(args)..., format_internal::FormatArg()};
    format_internal::FormatAppend(out, format ? format : EmptyText(), list, sizeof...(Args));
  }
  // One terminated empty text for either character type, where a literal would have to be written
  // for each.
  static const CharT* EmptyText() {
    static const CharT kEmpty[1] = {CharT(0)};
    return kEmpty;
  }
  static int Sign(int c) { return c < 0 ? -1 : (c > 0 ? 1 : 0); }
  static CharT FoldAscii(CharT c) {
    return (c >= CharT('A') && c <= CharT('Z')) ? static_cast<CharT>(c - CharT('A') + CharT('a')) : c;
  }
  static bool IsSpace(CharT c) {
    return c == CharT(' ') || c == CharT('\t') || c == CharT('\r') || c == CharT('\n') || c == CharT('\v') ||
           c == CharT('\f');
  }
  // Brings a caller's position or count into 0..size, so the result is always a valid substr
  // start.
  size_t Clamp(int n) const {
    if (n <= 0) return 0;
    return std::min(static_cast<size_t>(n), s_.size());
  }
  static int Pos(size_t p) { return p == std_string::npos ? -1 : static_cast<int>(p); }

  std_string s_;
};

using CStringW = CStringT<char16_t>;
using CStringA = CStringT<char>;

}  // namespace Hux

// Hashes the content as std::basic_string does, so strings that compare equal hash equal, which
// unordered containers require.
template <typename CharT>
struct std::hash<Hux::CStringT<CharT>> {
  size_t operator()(const Hux::CStringT<CharT>& s) const noexcept {
    return std::hash<std::basic_string<CharT>>()(s.str());
  }
};

#if defined(__GLIBCXX__)
// As for std::basic_string: hashing a text is not cheap, so hash tables keep each key's hash beside it
// instead of hashing every key again while walking a bucket.
template <typename CharT>
struct std::__is_fast_hash<std::hash<Hux::CStringT<CharT>>> : std::false_type {};
#endif
