/*
 * Indexes file names by their letter and digit runs so that entries can be found by part of a
 * name. AddEntry gives each distinct token a number, its position in tokenTable, and the other
 * maps refer to tokens by that number. A search goes from a character to token numbers, then to
 * entry ids, then to entries. Removal undoes these links and frees numbers for reuse, so all the
 * containers of Body have to change together.
 */
#include "messenger_files/file_search_index.h"

namespace ns_kelu_messager {
namespace {

bool IsAsciiLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }
bool IsAsciiDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

std::set<char16_t> DistinctChars(const Hux::CStringW& token) {
  return std::set<char16_t>(token.str().begin(), token.str().end());
}

}  // namespace

// "Report2024_final.PDF" gives "Report", "2024", "final" and "PDF". Repeated runs are appended
// again, so callers must cope with duplicates.
void Tokenize(const Hux::CStringW& text, std::vector<Hux::CStringW>& tokens) {
  const std::u16string& s = text.str();
  size_t p = 0;
  while (p < s.size()) {
    // The kind of the first character decides which test extends the run, so a change from letters
    // to digits ends a token even without a separator.
    bool (*same)(char16_t) = nullptr;
    if (IsAsciiLetter(s[p])) {
      same = IsAsciiLetter;
    } else if (IsAsciiDigit(s[p])) {
      same = IsAsciiDigit;
    } else {
      ++p;
      continue;
    }
    size_t end = p;
    while (end < s.size() && same(s[end])) ++end;
    tokens.emplace_back(s.substr(p, end - p));
    p = end;
  }
}

FileSearchIndex::FileSearchIndex() : body_(std::make_unique<Body>()) {}
FileSearchIndex::~FileSearchIndex() = default;

int32_t FileSearchIndex::FindToken(const Hux::CStringW& token) const {
  if (!body_) return -1;
  auto it = body_->tokenMap.find(token);
  return it == body_->tokenMap.end() ? -1 : it->second;
}

void FileSearchIndex::FindEntriesByName(const Hux::CStringW& text, std::vector<FileContentEntry>& out) const {
  if (!body_) return;
  std::vector<Hux::CStringW> wanted;
  Tokenize(text, wanted);
  if (wanted.empty()) return;
  std::set<EntryId> found;
  bool first = true;
  for (Hux::CStringW part : wanted) {
    part.MakeLower();
    // Tokens holding the part's first character in either case, then the whole part.
    std::set<EntryId> users;
    // Tokenize yields no empty token, so the first character exists. A stored token can contain
    // the part only if it holds this character in one of its cases, which narrows the candidates
    // before the text comparison.
    const char16_t lower = part[0];
    const char16_t upper = (lower >= u'a' && lower <= u'z') ? static_cast<char16_t>(lower - u'a' + u'A') : lower;
    for (char16_t c : {lower, upper}) {
      auto holders = body_->charMap.find(c);
      if (holders == body_->charMap.end()) continue;
      for (int32_t index : holders->second) {
        // Lowered on a copy, since the table keeps the original case that tokenMap uses as its
        // key.
        Hux::CStringW token = body_->tokenTable[static_cast<size_t>(index)];
        if (token.MakeLower().Find(part.c_str()) < 0) continue;
        auto entries = body_->tokenEntries.find(index);
        if (entries != body_->tokenEntries.end()) users.insert(entries->second.begin(), entries->second.end());
      }
    }
    // The first part seeds the result and each later one narrows it: "rep 20" finds "Report2024"
    // but not "Report1999".
    if (first) {
      found = std::move(users);
      first = false;
    } else {
      std::set<EntryId> both;
      for (const EntryId& id : found) {
        if (users.count(id)) both.insert(id);
      }
      found = std::move(both);
    }
  }
  // Every id in tokenEntries also has to be in entries, or at() would throw. Results are appended;
  // out is not cleared.
  for (const EntryId& id : found) out.push_back(body_->entries.at(id));
}

int32_t FileSearchIndex::TakeTokenIndex(const Hux::CStringW& token) {
  auto known = body_->tokenMap.find(token);
  if (known != body_->tokenMap.end()) return known->second;
  int32_t index;
  // The lowest freed number is used before the table grows: with three slots and number 1 free, a
  // new token gets 1, not 3.
  if (!body_->freeIndexes.empty()) {
    index = *body_->freeIndexes.begin();
    body_->freeIndexes.erase(body_->freeIndexes.begin());
    body_->tokenTable[static_cast<size_t>(index)] = token;
  } else {
    index = static_cast<int32_t>(body_->tokenTable.size());
    body_->tokenTable.push_back(token);
  }
  body_->tokenMap.emplace(token, index);
  return index;
}

// Call this only when no entry uses the token any more. The token must not refer to the map's own
// key or the table slot, because both are wiped here while its text is still needed.
void FileSearchIndex::ReleaseToken(int32_t index, const Hux::CStringW& token) {
  body_->freeIndexes.insert(index);
  body_->tokenMap.erase(token);
  body_->tokenEntries.erase(index);
  for (char16_t c : DistinctChars(token)) {
    auto it = body_->charMap.find(c);
    if (it == body_->charMap.end()) continue;
    it->second.erase(index);
    if (it->second.empty()) body_->charMap.erase(it);
  }
  // The table slot keeps no stale text for a reader.
  body_->tokenTable[static_cast<size_t>(index)].Empty();
}

int FileSearchIndex::AddEntry(const FileContentEntry& entry) {
  if (!body_) return 0;
  if (body_->entries.count(entry.id)) return 1;
  body_->entries.emplace(entry.id, entry);
  std::vector<Hux::CStringW> tokens;
  Tokenize(entry.name, tokens);
  for (const Hux::CStringW& token : tokens) {
    const int32_t index = TakeTokenIndex(token);
    body_->tokenEntries[index].insert(entry.id);
    for (char16_t c : DistinctChars(token)) body_->charMap[c].insert(index);
  }
  return 1;
}

int FileSearchIndex::RemoveEntry(const FileContentEntry& entry) {
  if (!body_) return 0;
  auto stored = body_->entries.find(entry.id);
  if (stored == body_->entries.end()) return 0;
  std::vector<Hux::CStringW> tokens;
  // The stored name is split, not the caller's, because the links were built from it; only the id
  // of the argument matters.
  Tokenize(stored->second.name, tokens);
  // Copied before the erase, which ends the life of the stored key.
  const EntryId id = stored->first;
  body_->entries.erase(stored);
  for (const Hux::CStringW& token : tokens) {
    auto known = body_->tokenMap.find(token);
    // A name such as "a1a" lists "a" twice; the first pass may already have released it, so the
    // second finds nothing to do.
    if (known == body_->tokenMap.end()) continue;
    const int32_t index = known->second;
    auto users = body_->tokenEntries.find(index);
    if (users != body_->tokenEntries.end()) {
      users->second.erase(id);
      if (!users->second.empty()) continue;
    }
    ReleaseToken(index, token);
  }
  return 1;
}

int FileSearchIndex::UpdateEntry(const FileContentEntry& entry) {
  if (!body_) return 0;
  auto stored = body_->entries.find(entry.id);
  if (stored == body_->entries.end()) return 0;
  if (stored->second == entry) return 1;
  // Removing and adding again rebuilds the token links, which a plain overwrite of the entry would
  // leave pointing at the old name.
  if (!RemoveEntry(entry)) return 0;
  return AddEntry(entry);
}

void FileSearchIndex::Clear() {
  // The body is emptied in place, so a pointer from GetBody stays valid, though references into
  // its containers do not.
  if (body_) *body_ = Body();
}

}  // namespace ns_kelu_messager
