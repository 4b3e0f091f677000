#pragma once
// Link previews for chat messages: asks the web service to crawl the links of the user's own messages,
// takes the previews that arrive over chat into the meta-info cache, passes them on to the chat partner,
// and downloads their pictures on demand.
//
// Previews are cached per message: the cache key is the chat's session id, the message and the link. A
// preview is taken only from the message's writer, in the chat it came through: a chat member can neither
// name another chat nor put its page over a link someone else wrote.

#include <functional>
#include <memory>
#include <set>
#include <string_view>
#include <vector>

#include "hux/cstring.h"
#include "messenger_files/link_meta_info_cache.h"
#include "messenger_files/public_url.h"
#include "qv_webservice/base_request.h"

namespace QV_webservice {
class IWebServiceIface9;

class CrawlLinkRequest : public BaseRequest {
 public:
  CrawlLinkRequest() : BaseRequest(kRequestCrawlLink, 0) {}
  Hux::CStringW sessionId;
  Hux::CStringW messageId;
  Hux::CStringW ownJid;
  std::vector<Hux::CStringW> jids;
  std::vector<Hux::CStringW> links;
};

class DownloadByUrlRequest : public BaseRequest {
 public:
  static constexpr int32_t kKindImage = 1;
  static constexpr int32_t kKindFavicon = 3;
  DownloadByUrlRequest() : BaseRequest(kRequestDownloadByUrl, 0) {}
  int32_t kind = 0;
  Hux::CStringW link;
  Hux::CStringW url;
  Hux::CStringW localPath;
};
}  // namespace QV_webservice

namespace ns_kelu_messager {
class CKeluMMXmppWrapper;
class IKeluBuddyContainer;
class IKeluMessageContainer;
}  // namespace ns_kelu_messager

namespace ns_im_crawler {

struct LinkPreviewDocument;

struct LinkCrawlKey {
  Hux::CStringW sessionId;
  Hux::CStringW messageId;
};

struct LinkCrawlTarget {
  Hux::CStringW sessionId;
  Hux::CStringW messageId;  // the message's GUID
  std::vector<Hux::CStringW> links;
  bool IsValid() const { return !sessionId.IsEmpty() && !messageId.IsEmpty() && !links.empty(); }
};

struct LinkCrawlResult {
  int32_t resultCode = 0;  // 0: previews arrived; else the failed crawl request's code
  LinkCrawlKey key;
  std::vector<LinkMetaInfo> previews;
};

class LinkCrawlerSink {
 public:
  virtual ~LinkCrawlerSink() = default;
  virtual void Reserved() {}
  virtual void OnCrawlResult(const LinkCrawlResult& result) = 0;
  virtual void OnImageDownloaded(int32_t result, const Hux::CStringW& requestId) = 0;
  virtual void OnFaviconDownloaded(int32_t result, const Hux::CStringW& requestId) = 0;
};

// The collaborators given by Init, none of them owned.
struct LinkCrawlerContext {
  QV_webservice::IWebServiceIface9* webRequest = nullptr;
  ns_kelu_messager::CKeluMMXmppWrapper* xmppWrapper = nullptr;
  // The sender context the XMPP wrapper's link-preview send takes.
  ns_kelu_messager::IKeluBuddyContainer* senderContext = nullptr;
  ns_kelu_messager::IKeluMessageContainer* messages = nullptr;
  Hux::CStringW ownJid;
  // Sends a link-preview text to a jid in place of the wrapper (a host without a chat connection, tests);
  // 1 when sent.
  std::function<int32_t(const Hux::CStringW& target, const Hux::CStringW& text)> sendPreview;
  // Pictures on loopback or private addresses are fetched only when set (a local test server).
  bool allowPrivateAddresses = false;
  // Resolves a picture's host name before it is fetched (the system's resolver when empty).
  HostResolver resolveHost;
};

class LinkCrawler {
 public:
  virtual ~LinkCrawler() = default;
  virtual void SetSink(LinkCrawlerSink* sink) = 0;
  virtual int CrawlLink(const LinkCrawlTarget& target, Hux::CStringW& requestId) = 0;
  virtual int GetCachedMeta(const LinkCrawlKey& key, const Hux::CStringW& link, LinkMetaInfo* out) = 0;
  virtual int SendPreviews(const LinkCrawlKey& key, const std::vector<LinkMetaInfo>& previews,
                           const Hux::CStringW& targetJid) = 0;
  virtual int GetImageState(const LinkCrawlKey& key, const Hux::CStringW& link) = 0;
  virtual int GetFaviconState(const LinkCrawlKey& key, const Hux::CStringW& link) = 0;
  virtual int DownloadImage(const LinkCrawlKey& key, const LinkMetaInfo& meta, const Hux::CStringW& localPath,
                            Hux::CStringW& requestId) = 0;
  virtual int DownloadFavicon(const LinkCrawlKey& key, const LinkMetaInfo& meta, const Hux::CStringW& localPath,
                              Hux::CStringW& requestId) = 0;
  virtual void CancelAll() = 0;
};

class LinkCrawlerImpl : public LinkCrawler {
 public:
  LinkCrawlerImpl();
  ~LinkCrawlerImpl() override;
  LinkCrawlerImpl(const LinkCrawlerImpl&) = delete;
  LinkCrawlerImpl& operator=(const LinkCrawlerImpl&) = delete;

  // Stores the collaborators, then loads the cache.
  void Init(const LinkCrawlerContext& context);
  bool IsUsable() const { return context_.webRequest != nullptr; }

  void SetSink(LinkCrawlerSink* sink) override { sink_ = sink; }
  int CrawlLink(const LinkCrawlTarget& target, Hux::CStringW& requestId) override;
  int GetCachedMeta(const LinkCrawlKey& key, const Hux::CStringW& link, LinkMetaInfo* out) override;
  int SendPreviews(const LinkCrawlKey& key, const std::vector<LinkMetaInfo>& previews,
                   const Hux::CStringW& targetJid) override;
  int GetImageState(const LinkCrawlKey& key, const Hux::CStringW& link) override;
  int GetFaviconState(const LinkCrawlKey& key, const Hux::CStringW& link) override;
  int DownloadImage(const LinkCrawlKey& key, const LinkMetaInfo& meta, const Hux::CStringW& localPath,
                    Hux::CStringW& requestId) override;
  int DownloadFavicon(const LinkCrawlKey& key, const LinkMetaInfo& meta, const Hux::CStringW& localPath,
                      Hux::CStringW& requestId) override;
  // Cancels every pending request; the crawler is unusable afterwards, its cache and own jid stay.
  void CancelAll() override;

  // A preview document that came through `chat` (a one-to-one peer, or a room when `room`) from `author`
  // (UTF-8 JSON). It is taken for the chat it came through, whatever its "sessionId" says, and only for a
  // stored message `author` wrote: in a room the occupant (real jid, or the room jid with its nick); in a
  // one-to-one chat the peer for the peer's messages and the user's own account (another device) for the
  // user's. The service's previews come by RelayPreviewJson. A taken preview replaces the one cached for
  // that message and link. 1 when taken.
  int HandlePreviewJson(std::string_view text, const Hux::CStringW& chat, const Hux::CStringW& author, bool room);
  // The previews of one of the user's own messages, from the service (or the user's other device): stored,
  // then passed on to that message's chat as the user's own preview message. 1 when sent; `sentPreviews`
  // gets how many went out (the first ones of the list that fit the partner's bound).
  int RelayPreviewJson(std::string_view text, const Hux::CStringW& sender, size_t* sentPreviews = nullptr);

  // "http://" in front of a link that starts with neither "http://" nor "https://" (exact case).
  static Hux::CStringW NormalizeLink(const Hux::CStringW& link);
  static bool IsGroupSession(const Hux::CStringW& sessionId);
  // A link may be crawled by the service: http or https, and a host that is no loopback, private or
  // link-local address in any spelling unless those are allowed. Names are checked by their form only, and
  // may be in other scripts than Latin.
  static bool IsFetchableUrl(const Hux::CStringW& url, bool allowPrivateAddresses);
  // A picture this client may fetch: as IsFetchableUrl with ASCII names only, and every address a name
  // resolves to is public (unless private ones are allowed).
  bool IsFetchableResolved(const Hux::CStringW& url) const;
  // The chat, the message and the link.
  static Hux::CStringW CacheKey(const LinkCrawlKey& key, const Hux::CStringW& normalizedLink);

  size_t PendingCount() const { return pending_.size(); }

 private:
  class MyCrawlLinkRequest;
  class MyDownloadRequest;

  bool IsOwnMessage(const Hux::CStringW& sessionId, const Hux::CStringW& messageId) const;
  // The message was stored as written by `author`.
  bool IsWrittenBy(const LinkCrawlKey& key, const Hux::CStringW& author, bool room) const;
  bool CanSendPreview() const { return context_.xmppWrapper || context_.sendPreview; }
  int32_t SendPreviewText(const Hux::CStringW& target, const Hux::CStringW& text);
  // Stores the document's previews under its (already checked) session, each replacing the one cached, and
  // tells the sink.
  void TakeDocument(const LinkPreviewDocument& doc);
  int PictureState(const LinkCrawlKey& key, const Hux::CStringW& link, bool favicon);
  int Download(int32_t kind, const LinkCrawlKey& key, const LinkMetaInfo& meta, const Hux::CStringW& url,
               const Hux::CStringW& localPath, Hux::CStringW& requestId);
  int OnCrawlDone(MyCrawlLinkRequest* request);
  int OnDownloadDone(MyDownloadRequest* request);

  std::unique_ptr<LinkMetaInfoCache> cache_;
  LinkCrawlerSink* sink_ = nullptr;  // not owned
  LinkCrawlerContext context_;
  std::set<Hux::CStringW> pending_;
};

}  // namespace ns_im_crawler
