/*
 * Compares jids in their bare form, without the resource, to tell whether a sender is the user's
 * own server or the same account as another jid. Both checks ignore letter case and refuse an
 * empty sender or first jid.
 */
#include "chat_transport/xmpp_sender_checks.h"

namespace ns_kelu_messager {

Hux::CStringW BareJid(const Hux::CStringW& jid) {
  const int slash = jid.Find(u'/');
  return slash < 0 ? jid : jid.Left(slash);
}

Hux::CStringW JidDomain(const Hux::CStringW& jid) {
  const Hux::CStringW bare = BareJid(jid);
  const int at = bare.Find(u'@');
  return at < 0 ? bare : bare.Mid(at + 1);
}

bool IsServiceJid(const Hux::CStringW& sender, const Hux::CStringW& ownJid) {
  const Hux::CStringW bare = BareJid(sender);
  Hux::CStringW server = JidDomain(ownJid);
  if (bare.IsEmpty() || server.IsEmpty() || bare.Find(u'@') >= 0) return false;
  if (bare.CompareNoCase(server.c_str()) == 0) return true;
  // The leading dot forces a match on whole labels: for chat.example, room.chat.example passes and
  // mychat.example does not.
  const Hux::CStringW suffix = Hux::CStringW(u".") + server;
  return bare.GetLength() > suffix.GetLength() && bare.Right(suffix.GetLength()).CompareNoCase(suffix.c_str()) == 0;
}

bool SameBareJid(const Hux::CStringW& a, const Hux::CStringW& b) {
  const Hux::CStringW ba = BareJid(a);
  return !ba.IsEmpty() && ba.CompareNoCase(BareJid(b).c_str()) == 0;
}

}  // namespace ns_kelu_messager
