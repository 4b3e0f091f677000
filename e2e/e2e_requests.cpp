/*
 * Fills certificate queries with users and their devices, and converts key-cipher texts to and
 * from their parts. A user must be added before SetUserDevices can store anything for it.
 */
#include "e2e/e2e_requests.h"

#include <algorithm>
#include <charconv>
#include <string_view>
#include <vector>

#include "hux/string_convert.h"

namespace ns_kelu_messager {

// Adding a jid again resets its entry, dropping devices and version already stored.
void CActiveCertQueryRequest::AddUser(const Hux::CStringW& jid) { users[jid] = UserEntry(); }

void CActiveCertQueryRequest::AddUsers(const std::vector<Hux::CStringW>& jids) {
  for (const Hux::CStringW& jid : jids) AddUser(jid);
}

void CActiveCertQueryRequest::SetUserDevices(const Hux::CStringA& jid, const Hux::CStringA& version,
                                             const E2EDeviceMap& devices) {
  auto it = users.find(Hux::CStringW(Hux::Utf8ToUtf16(jid.view())));
  if (it == users.end()) return;
  it->second.devices = devices;
  it->second.version = Hux::CStringW(Hux::Utf8ToUtf16(version.view()));
}

bool ParseKeyCipher(const Hux::CStringA& text, KeyCipherText* out) {
  constexpr size_t kMaxTimeDigits = 19;
  std::string_view rest = text.view();
  const size_t colons = static_cast<size_t>(std::count(rest.begin(), rest.end(), ':'));
  if (colons != 1 && colons != 3) return false;
  std::vector<std::string_view> parts;
  for (size_t colon = rest.find(':'); colon != std::string_view::npos; colon = rest.find(':')) {
    parts.push_back(rest.substr(0, colon));
    rest.remove_prefix(colon + 1);
  }
  // The text after the last colon may be empty, so "a:b:5:" yields four parts with an empty owner.
  parts.push_back(rest);
  if (parts[0].empty() || parts[1].empty()) return false;
  KeyCipherText parsed;
  parsed.first = Hux::CStringA(std::string(parts[0]));
  parsed.second = Hux::CStringA(std::string(parts[1]));
  if (parts.size() == 4) {
    const std::string_view digits = parts[2];
    int64_t micros = 0;
    // Refusing a leading 0 leaves one spelling for each time and also rules out 0 itself.
    if (digits.empty() || digits.size() > kMaxTimeDigits || digits.front() == '0' ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return false;
    // Nineteen digits can still exceed int64_t, as 9999999999999999999 does; from_chars then
    // reports an error.
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), micros);
    if (ec != std::errc() || end != digits.data() + digits.size() || micros <= 0) return false;
    parsed.keyTime = Hux::Time::FromInternalValue(micros);
    parsed.owner = Hux::CStringA(std::string(parts[3]));
  }
  // Written only after every check has passed, so a refused text leaves the output unchanged; a
  // null out just validates.
  if (out) *out = std::move(parsed);
  return true;
}

Hux::CStringA FormatKeyCipher(const KeyCipherText& parts) {
  if (parts.first.IsEmpty() || parts.second.IsEmpty()) return Hux::CStringA();
  Hux::CStringA text = parts.first + ":" + parts.second;
  // Without a time the owner is dropped too. Parts "a" and "b" give "a:b"; with time 5 and no
  // owner, "a:b:5:".
  if (parts.keyTime.is_null()) return text;
  return text + ":" + Hux::CStringA(std::to_string(parts.keyTime.ToInternalValue())) + ":" + parts.owner;
}

}  // namespace ns_kelu_messager
