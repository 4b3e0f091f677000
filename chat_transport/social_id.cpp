/*
 * Reads social-network ids out of chat jids, builds picture addresses from them and orders the two
 * buddy lists. One digits-only test decides both whether a bare text is an id and whether an
 * address is built at all. The orders give each buddy a small key, compare display names when the
 * keys are equal, and settle null entries first.
 */
#include "chat_transport/social_id.h"

#include <tuple>

#include "chat_transport/buddy_item.h"

namespace {

constexpr const char16_t* kPictureHost = u"https://graph.facebook.com/";

bool AllDigits(const Hux::CStringW& text) {
  // Without this an empty text would pass the loop and count as an id.
  if (text.IsEmpty()) return false;
  for (char16_t c : text.view())
    if (c < u'0' || c > u'9') return false;
  return true;
}

// Orders are keys compared in turn, so the comparison stays a strict weak ordering whatever the entries.
int CompareNames(const IQVXBuddyItem* a, const IQVXBuddyItem* b) {
  return a->GetDisplayName().CompareNoCase(b->GetDisplayName());
}

bool NullsLast(const IQVXBuddyItem* a, const IQVXBuddyItem* b, bool* decided) {
  *decided = !a || !b;
  // Two nulls give false both ways, so they rank as equal.
  return a && !b;
}

}  // namespace

int KLParseUserAccountType(const Hux::CStringW& text) { return AllDigits(text) ? 1 : 0; }

int ParseSocialId(const Hux::CStringW& jid, Hux::CStringW& id, int& isSocial) {
  isSocial = 0;
  if (KLParseUserAccountType(jid) != 0) {
    id = jid;
    return 1;
  }
  isSocial = 1;
  const int dash = jid.Find(u'-');
  const int at = jid.Find(u'@');
  if (dash < 0 || at < 0 || at <= dash) return 0;
  id = jid.Mid(dash + 1, at - dash - 1);
  return 1;
}

Hux::CStringW SocialPictureUrl(const Hux::CStringW& id) {
  if (!AllDigits(id)) return Hux::CStringW();
  return Hux::CStringW(kPictureHost) + id + u"/picture";
}

Hux::CStringW KLGetUserBigPicUrl(const Hux::CStringW& id) {
  Hux::CStringW url = SocialPictureUrl(id);
  return url.IsEmpty() ? url : url + u"?type=large";
}

Hux::CStringW KLGetSmallPicUrlFromBigPicUrl(const Hux::CStringW& bigUrl) {
  Hux::CStringW url = bigUrl;
  url.Replace(u"?type=large", u"?type=small");
  return url;
}

bool FacebookBuddyLess(const IQVXBuddyItem* a, const IQVXBuddyItem* b, const UnreadCountFn& unread) {
  bool decided = false;
  const bool nulls = NullsLast(a, b, &decided);
  if (decided) return nulls;
  // Unread conversations come first, then online buddies, then the rest.
  auto group = [&](const IQVXBuddyItem* x) { return unread(x->GetJid()) > 0 ? 0 : (x->IsOnline() ? 1 : 2); };
  const int ga = group(a), gb = group(b);
  if (ga != gb) return ga < gb;
  return CompareNames(a, b) < 0;
}

bool GoogleBuddyLess(const IQVXBuddyItem* a, const IQVXBuddyItem* b, const UnreadCountFn& unread) {
  bool decided = false;
  const bool nulls = NullsLast(a, b, &decided);
  if (decided) return nulls;
  // Subscription outranks unread: a buddy above 3 with nothing unread has (0, 1, ...) and precedes
  // one not above 3 with unread messages at (1, 0, 0, 0). Among unread buddies the online state is
  // zeroed, so names decide.
  auto key = [&](const IQVXBuddyItem* x) {
    const bool hasUnread = unread(x->GetJid()) > 0;
    const int subscribed = x->IsSubscriptionAbove3() ? 0 : 1;
    if (hasUnread) return std::make_tuple(subscribed, 0, 0, 0);
    return std::make_tuple(subscribed, 1, x->IsOnline() ? 0 : 1, x->GetPresence() == 0 ? 0 : 1);
  };
  const auto ka = key(a), kb = key(b);
  if (ka != kb) return ka < kb;
  return CompareNames(a, b) < 0;
}
