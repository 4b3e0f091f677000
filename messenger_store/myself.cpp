/*
 * Answers profile questions about the signed-in user by asking the application at read time and
 * keeping the last answer in a member. SetSource must supply the utility first; without one the
 * getters return what their members hold, which is empty text.
 */
#include "messenger_store/myself.h"

#include "messenger_store/kelu_buddy.h"
#include "messenger_store/messager_util.h"

namespace ns_kelu_messager {

// Each read stores the application's answer, an empty one included. The answer is asked into the kept text, emptied
// first, so that a read whose answer did not change reuses its buffer.

namespace {
// The answer may be the very string that was passed in as the buffer; the address check then skips
// copying a text onto itself.
void Keep(Hux::CStringW& kept, const Hux::CStringW& answer) {
  if (&answer != &kept) kept = answer;
}
}  // namespace

const Hux::CStringW& CMyself::JidRef() const {
  if (util_) {
    jid_.Empty();
    Keep(jid_, util_->GetMyMessengerIdOrPhone(jid_, accountKind_));
  }
  return jid_;
}

Hux::CStringW CMyself::GetEmail() const {
  if (util_) {
    email_.Empty();
    Keep(email_, util_->GetPendingPhoneNumber(email_));
  }
  return email_;
}

// Both temporaries live until the full expression ends, so the views stay valid during the join.
Hux::CStringW CMyself::GetDisplayName() const { return JoinFirstLastName(GetFirstName().view(), GetLastName().view()); }

Hux::CStringW CMyself::GetFirstName() const {
  if (util_) {
    firstName_.Empty();
    Keep(firstName_, util_->GetMyFirstName(firstName_));
  }
  return firstName_;
}

Hux::CStringW CMyself::GetLastName() const {
  if (util_) {
    lastName_.Empty();
    Keep(lastName_, util_->GetMyLastName(lastName_));
  }
  return lastName_;
}

Hux::CStringW CMyself::GetScreenName() const {
  if (util_) {
    screenName_.Empty();
    Keep(screenName_, util_->GetMyLoginName(screenName_));
  }
  return screenName_;
}

Hux::CStringW CMyself::GetLocalAvatarPath() {
  if (util_) {
    localAvatarPath_.Empty();
    Keep(localAvatarPath_, util_->GetMyLocalAvatarFile(localAvatarPath_));
  }
  return localAvatarPath_;
}

Hux::CStringW CMyself::GetProfileAvatarUrl() const {
  Hux::CStringW answer;
  if (util_) util_->GetMySmallAvatarUrl(answer);
  return answer;
}

void CMyself::SetSource(int accountKind, IKeluMessagerUtil* util) {
  accountKind_ = accountKind;
  util_ = util;
  // With a null utility the getters skip asking and return their members, so texts left here would
  // go on being shown. A new non-null utility needs no emptying, since each read empties its
  // member first.
  if (util) return;
  jid_.Empty();
  email_.Empty();
  firstName_.Empty();
  lastName_.Empty();
  screenName_.Empty();
  localAvatarPath_.Empty();
}

}  // namespace ns_kelu_messager
