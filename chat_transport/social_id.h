#pragma once
// Social-network ids inside chat jids, the picture addresses built from them, and the two buddy-list orders.

#include <functional>

#include "hux/cstring.h"

class IQVXBuddyItem;

// Reads the social-network id out of a jid: a text the account-type parser recognises is the id itself
// (isSocial 0); otherwise the id sits between the first '-' and the first '@' ("-1234@chat.example").
// 1 when an id was read.
int ParseSocialId(const Hux::CStringW& jid, Hux::CStringW& id, int& isSocial);

// Account type of a bare account text: nonzero for a social-network id given alone (digits only).
int KLParseUserAccountType(const Hux::CStringW& text);

// Picture addresses of a social-network id, always over https. Empty for an id that is not all digits, so a
// peer's text can never steer the address.
Hux::CStringW SocialPictureUrl(const Hux::CStringW& id);
Hux::CStringW KLGetUserBigPicUrl(const Hux::CStringW& id);
Hux::CStringW KLGetSmallPicUrlFromBigPicUrl(const Hux::CStringW& bigUrl);

// Unread count of the conversation with a jid (0 when none).
using UnreadCountFn = std::function<int(const Hux::CStringW& jid)>;

// a before b. Both keep a strict weak ordering; a null entry sorts after every buddy.
bool FacebookBuddyLess(const IQVXBuddyItem* a, const IQVXBuddyItem* b, const UnreadCountFn& unread);
bool GoogleBuddyLess(const IQVXBuddyItem* a, const IQVXBuddyItem* b, const UnreadCountFn& unread);
