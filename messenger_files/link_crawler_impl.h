#pragma once
// Link previews for chat messages: crawls links through the web service and sends the previews.

#include "hux/cstring.h"

namespace QV_webservice {
class IWebServiceIface9;
}
namespace ns_kelu_messager {
class CKeluMMXmppWrapper;
class IKeluMessageContainer;
}  // namespace ns_kelu_messager

namespace ns_im_crawler {

// The collaborators given by Init, none of them owned.
struct LinkCrawlerContext {
  QV_webservice::IWebServiceIface9* webRequest = nullptr;
  ns_kelu_messager::CKeluMMXmppWrapper* xmppWrapper = nullptr;
  // The sender context the XMPP wrapper's link-preview send takes.
  void* senderContext = nullptr;
  ns_kelu_messager::IKeluMessageContainer* messages = nullptr;
  Hux::CStringW ownJid;
};

class LinkCrawlerImpl {
 public:
  LinkCrawlerImpl();
  virtual ~LinkCrawlerImpl();
  LinkCrawlerImpl(const LinkCrawlerImpl&) = delete;
  LinkCrawlerImpl& operator=(const LinkCrawlerImpl&) = delete;

  void Init(const LinkCrawlerContext& context);
  // Cancels every pending request; the crawler is unusable afterwards, its cache stays.
  void CancelAll();
  bool IsUsable() const { return context_.webRequest != nullptr; }

 private:
  LinkCrawlerContext context_;
};

}  // namespace ns_im_crawler
