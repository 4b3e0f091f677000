/*
 * Reads, edits and writes INI text, and moves it between memory and disk. Parse turns text into
 * sections of lines, Get, Set and Remove work on those lines, and Serialize writes them back, so
 * comments in a file edited by hand survive an update. Escape and Unescape are a pair: Parse must
 * split the escaped text at the same places, and Unescape must restore it. ReadSmallFile and
 * WriteFileAtomically handle the file itself, with a bounded read and a replacement through a
 * temporary file.
 */
#include "ini_document.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "hux/data_dir.h"
#include "hux/string_convert.h"

namespace hux_internal {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// Position of the first `ch` that is not escaped, or npos.
size_t FindUnescaped(std::string_view s, char ch, size_t from = 0) {
  for (size_t i = from; i < s.size(); ++i) {
    // A backslash takes the next character with it: in `a\=b=c` the search for = stops at index 4.
    if (s[i] == '\\' && i + 1 < s.size()) {
      ++i;
    } else if (s[i] == ch) {
      return i;
    }
  }
  return std::string_view::npos;
}

// Over the whole texts: a name may hold U+0000, which a C string would cut short.
bool SameName(const Hux::CStringW& a, const Hux::CStringW& b) {
  const std::u16string_view x = a.view(), y = b.view();
  if (x.size() != y.size()) return false;
  for (size_t i = 0; i < x.size(); ++i) {
    char16_t p = x[i], q = y[i];
    // Only A to Z are folded, whatever the locale; other letters must match exactly.
    if (p >= u'A' && p <= u'Z') p = static_cast<char16_t>(p - u'A' + u'a');
    if (q >= u'A' && q <= u'Z') q = static_cast<char16_t>(q - u'A' + u'a');
    if (p != q) return false;
  }
  return true;
}

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

}  // namespace

// Works on UTF-8 bytes, which is enough since the bytes of multi-byte characters are 0x80 or above
// and match no case below. What gets escaped depends on the part: the key `a=b` becomes `a\=b`,
// while the same text as a value stays as it is.
std::string IniDocument::Escape(const Hux::CStringW& text, Part part) {
  std::string in = Hux::Utf16ToUtf8(text.view());
  std::string out;
  out.reserve(in.size() + 8);
  for (size_t i = 0; i < in.size(); ++i) {
    char c = in[i];
    // Parse trims blanks at both ends before unescaping, so only a blank at an edge needs an
    // escape. A single character is both edges.
    bool edge = i == 0 || i + 1 == in.size();
    switch (c) {
      case '\\':
        out += "\\\\";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\0':
        out += "\\0";
        continue;
      default:
        break;
    }
    if (edge && c == ' ') {
      out += "\\s";
    } else if (edge && c == '\t') {
      // An = would end the key early, and a leading [, ; or # would turn the line into a header or
      // a comment.
      out += "\\t";
    } else if (part == Part::kKey && (c == '=' || c == '[' || (i == 0 && (c == ';' || c == '#')))) {
      out += '\\';
      out += c;
    } else if (part == Part::kSection && c == ']') {
      out += "\\]";
    } else {
      out += c;
    }
  }
  return out;
}

Hux::CStringW IniDocument::Unescape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\\' && i + 1 < text.size()) {
      char n = text[i + 1];
      char mapped = 0;
      // A separate flag is needed because `mapped` is 0 for the valid escape \0 too.
      bool known = true;
      switch (n) {
        case '\\':
          mapped = '\\';
          break;
        case 'n':
          mapped = '\n';
          break;
        case 'r':
          mapped = '\r';
          break;
        case 't':
          mapped = '\t';
          break;
        case 's':
          mapped = ' ';
          break;
        case '0':
          mapped = '\0';
          break;
        case '=':
        case '[':
        case ']':
        case ';':
        case '#':
          mapped = n;
          break;
        default:
          known = false;
      }
      // An unknown escape (a Windows path in a file written by hand) stays as it stands.
      if (known) {
        out += mapped;
        ++i;
        continue;
      }
    }
    out += c;
  }
  return Hux::CStringW(Hux::Utf8ToUtf16(out));
}

IniDocument IniDocument::Parse(std::string_view text) {
  IniDocument doc;
  if (text.substr(0, 3) == kByteOrderMark) text.remove_prefix(3);
  Section* current = nullptr;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view raw = text.substr(pos, end - pos);
    pos = end + 1;
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    std::string_view line = Trim(raw);
    if (line.empty()) continue;
    if (line[0] == '[') {
      size_t close = FindUnescaped(line, ']', 1);
      if (close != std::string_view::npos) {
        Hux::CStringW name = Unescape(Trim(line.substr(1, close - 1)));
        // A repeated header continues the first section of that name, so Serialize merges the two.
        current = doc.Find(name);
        if (!current) {
          doc.sections_.push_back({name, true, {}});
          current = &doc.sections_.back();
        }
        continue;
      }
    }
    // Lines before the first header go into a section without one; Find skips it, so its keys stay
    // in the file but cannot be read through Get.
    if (!current) {
      doc.sections_.push_back({Hux::CStringW(), false, {}});
      current = &doc.sections_.back();
    }
    // A [ line that reaches this point has no closing bracket and is kept as raw text, as is a
    // line without =.
    size_t eq =
        (line[0] == ';' || line[0] == '#' || line[0] == '[') ? std::string_view::npos : FindUnescaped(line, '=');
    Line l;
    if (eq == std::string_view::npos) {
      l.comment = true;
      l.raw = std::string(line);
    } else {
      l.key = Unescape(Trim(line.substr(0, eq)));
      l.value = Unescape(Trim(line.substr(eq + 1)));
    }
    current->lines.push_back(std::move(l));
  }
  return doc;
}

std::string IniDocument::Serialize() const {
  std::string out;
  for (const auto& s : sections_) {
    if (s.header) {
      if (!out.empty()) out += '\n';
      out += '[' + Escape(s.name, Part::kSection) + "]\n";
    }
    for (const auto& l : s.lines) {
      out += l.comment ? l.raw : Escape(l.key, Part::kKey) + '=' + Escape(l.value, Part::kValue);
      // The reader takes one '\r' before a line break as part of the break: a comment ending in one
      // gets another, or the next read loses it (and a comment of a lone '\r' would vanish).
      out += l.comment && !l.raw.empty() && l.raw.back() == '\r' ? "\r\n" : "\n";
    }
  }
  // The reader drops a byte-order mark at the very start; one that begins the first line is kept by
  // writing a mark of the file's own in front of it.
  if (out.compare(0, kByteOrderMark.size(), kByteOrderMark) == 0) out.insert(0, kByteOrderMark);
  return out;
}

IniDocument::Section* IniDocument::Find(const Hux::CStringW& name) {
  for (auto& s : sections_)
    if (s.header && SameName(s.name, name)) return &s;
  return nullptr;
}

const IniDocument::Section* IniDocument::Find(const Hux::CStringW& name) const {
  return const_cast<IniDocument*>(this)->Find(name);
}

bool IniDocument::Get(const Hux::CStringW& section, const Hux::CStringW& key, Hux::CStringW& value) const {
  const Section* s = Find(section);
  if (!s) return false;
  for (const auto& l : s->lines) {
    // With duplicate keys the first line wins, and Set changes that same line.
    if (!l.comment && SameName(l.key, key)) {
      value = l.value;
      return true;
    }
  }
  return false;
}

void IniDocument::Set(const Hux::CStringW& section, const Hux::CStringW& key, const Hux::CStringW& value) {
  // Adding may move the sections in memory, so Find comes after it; it cannot return null here.
  AddSection(section);
  Section* s = Find(section);
  for (auto& l : s->lines) {
    if (!l.comment && SameName(l.key, key)) {
      l.value = value;
      return;
    }
  }
  Line l;
  l.key = key;
  l.value = value;
  s->lines.push_back(std::move(l));
}

bool IniDocument::Remove(const Hux::CStringW& section, const Hux::CStringW& key) {
  Section* s = Find(section);
  if (!s) return false;
  for (auto it = s->lines.begin(); it != s->lines.end(); ++it) {
    if (!it->comment && SameName(it->key, key)) {
      s->lines.erase(it);
      return true;
    }
  }
  return false;
}

bool IniDocument::HasSection(const Hux::CStringW& section) const { return Find(section) != nullptr; }

void IniDocument::AddSection(const Hux::CStringW& section) {
  if (!Find(section)) sections_.push_back({section, true, {}});
}

// Returns true for a missing file, with empty text and `missing` set, so callers can start from an
// empty document. Other failures return false, and `text` may then hold a partial read.
bool ReadSmallFile(const std::string& path, std::string& text, bool& missing) {
  text.clear();
  missing = false;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    missing = errno == ENOENT;
    return missing;
  }
  struct stat st {};
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<size_t>(st.st_size) <= kMaxIniFileBytes;
  if (ok) {
    char buf[8192];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof(buf))) != 0) {
      if (n < 0 && errno == EINTR) continue;
      // The size is checked again while reading, as the file can grow after fstat.
      if (n < 0 || text.size() + static_cast<size_t>(n) > kMaxIniFileBytes) {
        ok = false;
        break;
      }
      text.append(buf, static_cast<size_t>(n));
    }
  }
  ::close(fd);
  return ok;
}

bool WriteFileAtomically(const std::string& path, std::string_view content) {
  std::string target = path;
  struct stat st {};
  bool exists = lstat(path.c_str(), &st) == 0;
  // Renaming onto a link would replace the link itself, so its target is resolved and replaced
  // instead. A dangling link fails here.
  if (exists && S_ISLNK(st.st_mode)) {
    char resolved[PATH_MAX];
    if (!realpath(path.c_str(), resolved)) return false;
    target = resolved;
    exists = stat(target.c_str(), &st) == 0;
  }
  // Placed beside the target, since rename does not work across file systems.
  std::string tmp = target + ".tmp.XXXXXX";
  int fd = mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) return false;
  // mkostemp creates the file with mode 0600; the mode of an existing file is carried over.
  bool ok = !exists || fchmod(fd, st.st_mode & 07777) == 0;
  const char* p = content.data();
  size_t left = content.size();
  while (ok && left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      ok = false;
    else {
      p += n;
      left -= static_cast<size_t>(n);
    }
  }
  // The calls stand before `ok` so that they run after a failed write too; without the close the
  // descriptor would leak.
  ok = fsync(fd) == 0 && ok;
  ok = ::close(fd) == 0 && ok;
  // With the content synced first, the name shows either the old file or the complete new one.
  if (ok) ok = rename(tmp.c_str(), target.c_str()) == 0;
  if (!ok) unlink(tmp.c_str());
  return ok;
}

}  // namespace hux_internal
