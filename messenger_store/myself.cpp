#include "messenger_store/myself.h"

#include "messenger_store/messager_util.h"
#include "messenger_store/kelu_buddy.h"

namespace ns_kelu_messager {

// Each read stores the application's answer, an empty one included.

Hux::CStringW CMyself::GetJid() const {
  if (util_) {
    Hux::CStringW answer;
    jid_ = util_->GetMyMessengerIdOrPhone(answer, accountKind_);
  }
  return jid_;
}

Hux::CStringW CMyself::GetEmail() const {
  if (util_) {
    Hux::CStringW answer;
    email_ = util_->GetPendingPhoneNumber(answer);
  }
  return email_;
}

Hux::CStringW CMyself::GetDisplayName() const { return JoinFirstLastName(GetFirstName(), GetLastName()); }

Hux::CStringW CMyself::GetFirstName() const {
  if (util_) {
    Hux::CStringW answer;
    firstName_ = util_->GetMyFirstName(answer);
  }
  return firstName_;
}

Hux::CStringW CMyself::GetLastName() const {
  if (util_) {
    Hux::CStringW answer;
    lastName_ = util_->GetMyLastName(answer);
  }
  return lastName_;
}

Hux::CStringW CMyself::GetScreenName() const {
  if (util_) {
    Hux::CStringW answer;
    screenName_ = util_->GetMyLoginName(answer);
  }
  return screenName_;
}

Hux::CStringW CMyself::GetLocalAvatarPath() {
  if (util_) {
    Hux::CStringW answer;
    localAvatarPath_ = util_->GetMyLocalAvatarFile(answer);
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
  if (util) return;
  jid_.Empty();
  email_.Empty();
  firstName_.Empty();
  lastName_.Empty();
  screenName_.Empty();
  localAvatarPath_.Empty();
}

}  // namespace ns_kelu_messager
