/*
 * Turns a launch link into a LaunchParameters record. ParseLaunchText checks the raw text and
 * picks a parser by scheme: app links name an action and carry their data in the query, while web
 * links are either the sign-in callback or a meeting path. Both parsers share the query splitting,
 * which decodes values after the split. They fill a local record, which reaches the caller only on
 * success.
 */
#include "qv_webservice/launch_text.h"

#include <cctype>
#include <string>
#include <string_view>

#include "hux/number.h"
#include "hux/string_convert.h"

namespace QV_webservice {
namespace {

// The prefix must already be in lower case, because only the text is folded.
bool StartsWithNoCase(std::string_view text, std::string_view lowerPrefix) {
  if (text.size() < lowerPrefix.size()) return false;
  for (size_t i = 0; i < lowerPrefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != lowerPrefix[i]) return false;
  }
  return true;
}

bool EqualsNoCase(std::string_view a, std::string_view lowerB) {
  return a.size() == lowerB.size() && StartsWithNoCase(a, lowerB);
}

// Keys are matched exactly, including case, and several spellings can share one index, such as
// "confno" and "conf.no". An unknown key gives -1, and the caller ignores it.
int WideIndexOf(std::string_view key) {
  static const struct {
    const char* key;
    int index;
  } kKeys[] = {{"cid", kLaunchMeetingId},        {"confid", kLaunchMeetingId},  {"conf.no", kLaunchMeetingNumber},
               {"confno", kLaunchMeetingNumber}, {"kc", kLaunchSwitches},       {"pwd", kLaunchPassword},
               {"pk", kLaunchPanelistKey},       {"tk", kLaunchWebinarToken},   {"stype", kLaunchLoginTypeText},
               {"sid", kLaunchSessionId},        {"token", kLaunchToken},       {"rtoken", kLaunchRefreshToken},
               {"uid", kLaunchUserId},           {"uname", kLaunchUserName},    {"mcv", kLaunchClientVersion},
               {"browser", kLaunchBrowserText},  {"share", kLaunchShareTarget}, {"from", kLaunchSource},
               {"launchtype", kLaunchTypeText}};
  for (const auto& k : kKeys) {
    if (key == k.key) return k.index;
  }
  return -1;
}

int NarrowIndexOf(std::string_view key) {
  // Both names fill the same slot, so if a link has both, the later one stays.
  if (key == "code" || key == "token") return kLaunchNarrowCode;
  if (key == "error") return kLaunchNarrowError;
  if (key == "error_code") return kLaunchNarrowErrorCode;
  if (key == "state") return kLaunchNarrowState;
  return -1;
}

// Calls take(key, decoded value) for each "key=value" of the query.
template <typename Take>
void ForEachPair(std::string_view query, Take take) {
  while (!query.empty()) {
    const size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    const size_t eq = pair.find('=');
    // Pairs without "=" or with an empty key are skipped. The key is passed on undecoded, so a
    // percent-encoded key name matches nothing.
    if (eq == std::string_view::npos || eq == 0) continue;
    take(pair.substr(0, eq), Hux::UrlDecode(pair.substr(eq + 1)));
  }
}

// The query of a link: what follows '?' up to a fragment, which is the page's own and never a parameter.
std::string_view QueryOf(std::string_view rest) {
  rest = rest.substr(0, rest.find('#'));
  const size_t q = rest.find('?');
  return q == std::string_view::npos ? std::string_view() : rest.substr(q + 1);
}

// For "join?confno=123&pwd=x" the action "join" gives type 2, and the query fills the number and
// the password. An unknown action refuses the link.
int ParseAppLink(std::string_view rest, LaunchParameters& record) {
  const std::string_view action = rest.substr(0, rest.find_first_of("?#"));
  int type = 0;
  if (EqualsNoCase(action, "start")) {
    type = 1;
  } else if (EqualsNoCase(action, "join")) {
    type = 2;
  } else if (EqualsNoCase(action, "schedule")) {
    type = 3;
  } else if (EqualsNoCase(action, "profile")) {
    type = 6;
  } else {
    return 0;
  }
  record.values[kLaunchValueType] = type;
  // The lambda cannot return from this function, so it leaves a flag. A link without a meeting
  // number is accepted, but one bad number refuses it, even if a good one follows.
  bool badNumber = false;
  ForEachPair(QueryOf(rest), [&record, &badNumber](std::string_view key, const std::string& value) {
    if (key == "domain") {
      record.narrowTexts[kLaunchNarrowDomain] = value;
    } else if (int index = WideIndexOf(key); index >= 0) {
      record.texts[index] = Hux::Utf8ToUtf16(value);
      if (index == kLaunchMeetingNumber && !IsMeetingNumberText(record.texts[index].view())) badNumber = true;
    }
  });
  return badNumber ? 0 : 1;
}

// The type comes from the path: "host/j/123" gives 2 for join and "host/s/123" gives 1 for start,
// the same types as the app link actions.
int ParseWebLink(std::string_view rest, LaunchParameters& record) {
  const std::string_view query = QueryOf(rest);
  rest = rest.substr(0, rest.find_first_of("?#"));
  const size_t authorityEnd = rest.find_first_of("/?#");
  const std::string_view authority = rest.substr(0, authorityEnd);
  if (authority.empty()) return 0;
  const std::string_view path = authorityEnd == std::string_view::npos ? std::string_view() : rest.substr(authorityEnd);
  // A user part or a port makes the authority another host than it looks like.
  const bool plainHost = authority.find_first_of("@:%\\") == std::string_view::npos;

  // The callback is tested before the meeting path, as its path has its own fixed form. The host
  // is compared without regard to case, the path exactly.
  if (plainHost && EqualsNoCase(authority, kSignInCallbackHost) && path == kSignInCallbackPath) {
    record.values[kLaunchValueType] = 8;
    record.narrowTexts[kLaunchNarrowDomain] = std::string(authority);
    ForEachPair(query, [&record](std::string_view key, const std::string& value) {
      if (int index = NarrowIndexOf(key); index >= 0) record.narrowTexts[index] = value;
    });
    return 1;
  }
  // Four characters is the shortest meeting path, "/j/" and one digit. This length check must come
  // first, as the indexing after it relies on it.
  if (!plainHost || path.size() < 4 || path[0] != '/' || path[2] != '/' || (path[1] != 'j' && path[1] != 's')) return 0;
  // Everything after the third character must be the number, so "/j/123/" is refused for its
  // trailing slash.
  const Hux::CStringW number(Hux::Utf8ToUtf16(path.substr(3)));
  if (!IsMeetingNumberText(number.view())) return 0;
  record.values[kLaunchValueType] = path[1] == 'j' ? 2 : 1;
  record.texts[kLaunchMeetingNumber] = number;
  record.narrowTexts[kLaunchNarrowDomain] = std::string(authority);
  ForEachPair(query, [&record](std::string_view key, const std::string& value) {
    if (key == "pwd") record.texts[kLaunchPassword] = Hux::Utf8ToUtf16(value);
  });
  return 1;
}

}  // namespace

bool IsMeetingNumberText(std::u16string_view text) {
  // The largest int64_t has 19 digits, so a longer text is refused before conversion.
  if (text.empty() || text.size() > 19) return false;
  for (char16_t c : text) {
    if (c < u'0' || c > u'9') return false;
  }
  int64_t value = 0;
  // Digits alone are not enough: "0" and "000" pass the loop but are refused here.
  return Hux::StringToInt64(Hux::CStringW(text), &value) && value > 0;
}

int ParseLaunchText(const Hux::CStringW& text, LaunchParameters* out) {
  if (!out) return 0;
  const std::string utf8 = Hux::Utf16ToUtf8(text.view());
  if (utf8.size() > kMaxLaunchTextBytes) return 0;
  for (char c : utf8) {
    // Refuses spaces and control characters; an encoded "%20" passes, as decoding happens later.
    // The cast matters where char is signed: without it the bytes of non-ASCII characters would be
    // negative and refused too.
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return 0;
  }
  LaunchParameters record;
  int parsed = 0;
  if (StartsWithNoCase(utf8, "kchat://")) {
    // Both scheme prefixes are eight characters long, hence the same offset in the two branches.
    parsed = ParseAppLink(std::string_view(utf8).substr(8), record);
  } else if (StartsWithNoCase(utf8, "https://")) {
    parsed = ParseWebLink(std::string_view(utf8).substr(8), record);
  }
  if (parsed) *out = std::move(record);
  return parsed;
}

}  // namespace QV_webservice
