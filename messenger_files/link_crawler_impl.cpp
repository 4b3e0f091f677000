/*
 * Runs the life of a link preview from crawl request to downloaded picture. CrawlLink only asks
 * for the crawl; the previews come back later as JSON through HandlePreviewJson or
 * RelayPreviewJson, and TakeDocument puts them into the cache and tells the sink. Pictures are
 * fetched separately, and OnDownloadDone writes their local path into the cached entry. Requests
 * in flight are tracked by id in pending_, which lets CancelAll take them back. Init has to come
 * first, and again after CancelAll, since the collaborators are held in context_.
 */
#include "messenger_files/link_crawler_impl.h"

#include <algorithm>
#include <string>

#include "messenger_files/file_size_by_path.h"
#include "chat_transport/mm_xmpp_wrapper.h"
#include "chat_transport/xmpp_sender_checks.h"
#include "hux/log.h"
#include "hux/string_convert.h"
#include "messenger_files/link_preview_json.h"
#include "messenger_store/containers.h"
#include "messenger_store/kelu_message.h"
#include "qv_webservice/web_service_api.h"

namespace ns_im_crawler {

using QV_webservice::CrawlLinkRequest;
using QV_webservice::DownloadByUrlRequest;
using QV_webservice::HandleCallback;

// Ties a crawl request to its crawler through a raw owner pointer, so the crawler must still exist
// when the reply arrives.
class LinkCrawlerImpl::MyCrawlLinkRequest : public CrawlLinkRequest {
 public:
  explicit MyCrawlLinkRequest(LinkCrawlerImpl* owner)
      : callback(HandleCallback::Bind(owner, &LinkCrawlerImpl::OnCrawlDone)) {}
  int OnRequestDone() override { return ReplyThrough(callback); }
  HandleCallback callback;
};

// Works like the crawl request, but also carries the cache key, because the reply has to find the
// entry the picture belongs to.
class LinkCrawlerImpl::MyDownloadRequest : public DownloadByUrlRequest {
 public:
  explicit MyDownloadRequest(LinkCrawlerImpl* owner)
      : callback(HandleCallback::Bind(owner, &LinkCrawlerImpl::OnDownloadDone)) {}
  int OnRequestDone() override { return ReplyThrough(callback); }
  HandleCallback callback;
  LinkCrawlKey key;  // the chat (and room message) whose cached preview takes the local path
};

LinkCrawlerImpl::LinkCrawlerImpl() : cache_(std::make_unique<LinkMetaInfoCacheImpl>()) {}

LinkCrawlerImpl::~LinkCrawlerImpl() {
  // Requests still in flight would call back into a freed crawler.
  CancelAll();
}

// The context's pointers are kept as they are. The web service must stay valid until CancelAll has
// run, which the destructor also calls and which still uses it.
void LinkCrawlerImpl::Init(const LinkCrawlerContext& context) {
  context_ = context;
  cache_->Load();
}

Hux::CStringW LinkCrawlerImpl::NormalizeLink(const Hux::CStringW& link) {
  const std::u16string_view v = link.view();
  if (v.starts_with(u"http://") || v.starts_with(u"https://")) return link;
  return Hux::CStringW(u"http://") + link;
}

bool LinkCrawlerImpl::IsGroupSession(const Hux::CStringW& sessionId) {
  return sessionId.view().find(u"@conference") != std::u16string_view::npos;
}

bool LinkCrawlerImpl::IsFetchableUrl(const Hux::CStringW& url, bool allowPrivateAddresses) {
  // The service crawls on its side: names in other scripts are its to read.
  const std::string u = Hux::Utf16ToUtf8(url.view());
  // With private addresses allowed, it is enough that a host can be read from the URL.
  if (allowPrivateAddresses) return PublicUrl::Host(u, true).has_value();
  return PublicUrl::IsFetchable(u, true);
}

// Stricter than IsFetchableUrl, because here the client itself connects. When private addresses
// are allowed, no resolver is passed and the host only has to be readable.
bool LinkCrawlerImpl::IsFetchableResolved(const Hux::CStringW& url) const {
  if (context_.allowPrivateAddresses) return PublicUrl::Host(Hux::Utf16ToUtf8(url.view())).has_value();
  const std::string u = Hux::Utf16ToUtf8(url.view());
  return PublicUrl::IsFetchableResolved(u, context_.resolveHost ? context_.resolveHost : PublicUrl::ResolveWithSystem);
}

// The separator keeps the parts apart: without it, session "ab" with message "c" and session "a"
// with message "bc" would give the same key. The link must already be normalized, or lookups will
// miss.
Hux::CStringW LinkCrawlerImpl::CacheKey(const LinkCrawlKey& key, const Hux::CStringW& normalizedLink) {
  const Hux::CStringW cut(u"\x1f");
  return key.sessionId + cut + key.messageId + cut + normalizedLink;
}

// Compares the full sender jid with the own jid, without reducing either to its bare form. Without
// a message store, or for an unknown message, the answer is false, so nothing is crawled or sent.
bool LinkCrawlerImpl::IsOwnMessage(const Hux::CStringW& sessionId, const Hux::CStringW& messageId) const {
  if (!context_.messages) return false;
  ns_kelu_messager::CKeluMessage* message = context_.messages->GetOrLoadMessage(sessionId, messageId);
  return message && message->GetSenderJid() == context_.ownJid;
}

// Decides whether a preview may be taken. Missing data of any kind means no: no store, no author,
// no message id or no stored message.
bool LinkCrawlerImpl::IsWrittenBy(const LinkCrawlKey& key, const Hux::CStringW& author, bool room) const {
  if (!context_.messages || author.IsEmpty() || key.messageId.IsEmpty()) return false;
  ns_kelu_messager::CKeluMessage* message = context_.messages->GetOrLoadMessage(key.sessionId, key.messageId);
  if (!message) return false;
  const Hux::CStringW writer = message->GetSenderJid();
  // An occupant the room names by nick shares the room's bare jid with every other: only the room's own road
  // tells them apart.
  if (!room) return writer.Find(u'/') < 0 && ns_kelu_messager::SameBareJid(writer, author);
  // An occupant known only by nick is the room's jid with that nick: the nick decides.
  if (ns_kelu_messager::SameBareJid(writer, key.sessionId)) {
    const int w = writer.Find(u'/');
    const int a = author.Find(u'/');
    return w > 0 && a > 0 && ns_kelu_messager::SameBareJid(author, key.sessionId) &&
           writer.GetLength() > w + 1 && writer.Mid(w + 1) == author.Mid(a + 1);
  }
  // The writer is stored under a real jid here, so the bare jids are compared and the device part
  // does not matter.
  return ns_kelu_messager::SameBareJid(writer, author);
}

// The callback, when set, takes precedence over the wrapper, and its result is returned unchanged.
// With neither, the answer is 0.
int32_t LinkCrawlerImpl::SendPreviewText(const Hux::CStringW& target, const Hux::CStringW& text) {
  if (context_.sendPreview) return context_.sendPreview(target, text);
  if (!context_.xmppWrapper) return 0;
  // The wrapper answers 3 for a room it cannot reach: only 1 is a send.
  return context_.xmppWrapper->SendLinkPreview(target, text, context_.senderContext, nullptr) == 1 ? 1 : 0;
}

// Returns 1 once the request is handed over, which says nothing about the crawl's outcome.
// requestId is written only in that case.
int LinkCrawlerImpl::CrawlLink(const LinkCrawlTarget& target, Hux::CStringW& requestId) {
  if (!target.IsValid() || !context_.webRequest) return 0;
  if (!IsOwnMessage(target.sessionId, target.messageId)) return 0;
  auto request = std::make_unique<MyCrawlLinkRequest>(this);
  request->sessionId = target.sessionId;
  request->messageId = target.messageId;
  request->ownJid = context_.ownJid;
  request->jids = {context_.ownJid};
  for (const Hux::CStringW& link : target.links) {
    const Hux::CStringW normalized = NormalizeLink(link);
    // A link that may not be crawled is left out without failing the rest; the call gives up only
    // when none remains.
    if (IsFetchableUrl(normalized, context_.allowPrivateAddresses)) request->links.push_back(normalized);
  }
  if (request->links.empty()) return 0;
  // Ownership is released only after a successful submit, so a refused request is freed here by
  // the unique_ptr.
  if (!context_.webRequest->SubmitRequest(request.get())) return 0;
  MyCrawlLinkRequest* sent = request.release();  // the web service holds it until its reply
  requestId = sent->requestId;
  pending_.insert(sent->requestId);
  return 1;
}

// Takes the request back from the web service and frees it on return.
int LinkCrawlerImpl::OnCrawlDone(MyCrawlLinkRequest* request) {
  std::unique_ptr<MyCrawlLinkRequest> owned(request);
  // Success is not reported here, because the previews themselves arrive over chat and reach the
  // sink through TakeDocument. A failure result carries just the code; its key and previews stay
  // empty.
  if (request->resultCode != 0 && sink_) {
    LinkCrawlResult result;
    result.resultCode = request->resultCode;
    sink_->OnCrawlResult(result);
  }
  // The id is removed after the sink was told, so PendingCount still includes this request during
  // the callback.
  pending_.erase(request->requestId);
  return 1;
}

int LinkCrawlerImpl::GetCachedMeta(const LinkCrawlKey& key, const Hux::CStringW& link, LinkMetaInfo* out) {
  return cache_->Get(CacheKey(key, NormalizeLink(link)), out);
}

// Sends previews the caller already has; it neither reads nor changes the cache.
int LinkCrawlerImpl::SendPreviews(const LinkCrawlKey& key, const std::vector<LinkMetaInfo>& previews,
                                  const Hux::CStringW& targetJid) {
  if (!CanSendPreview() || targetJid.IsEmpty() || previews.empty() || key.sessionId.IsEmpty() ||
      key.messageId.IsEmpty() || !IsOwnMessage(key.sessionId, key.messageId))
    return 0;
  LinkPreviewDocument doc;
  // In a one-to-one chat the partner knows the conversation by this user's jid, so that is the
  // session named in the document. A room has the same name for everyone.
  doc.sessionId = IsGroupSession(key.sessionId) ? key.sessionId : context_.ownJid;
  doc.messageGuid = key.messageId;
  doc.previews = previews;
  size_t written = 0;
  const std::string json = BuildLinkPreviewJson(doc, &written);
  if (json.empty()) return 0;
  // Cutting the list to kMaxPreviewsPerMessage is expected and gives no warning; only a shortfall
  // below that limit, or below a shorter list, is logged.
  if (written < std::min(previews.size(), kMaxPreviewsPerMessage))
    Hux::LogWarning("crawler", "sent %zu of %zu previews: the rest would pass the partner's bound", written,
                    previews.size());
  return SendPreviewText(targetJid, Hux::CStringW(Hux::Utf8ToUtf16(json)));
}

// The caller must have settled the session id and checked the writer, because entries are stored
// under doc.sessionId without further checks.
void LinkCrawlerImpl::TakeDocument(const LinkPreviewDocument& doc) {
  LinkCrawlResult result;
  result.key = {doc.sessionId, doc.messageGuid};
  for (const LinkMetaInfo& meta : doc.previews) {
    // Only the message's writer gets here, so its latest preview stands; a picture already downloaded
    // stays while the preview names the same one.
    const Hux::CStringW key = CacheKey(result.key, NormalizeLink(meta.link));
    LinkMetaInfo cached;
    if (cache_->Get(key, &cached)) {
      LinkMetaInfo taken = meta;
      // A local path is kept only while it still belongs to the named picture: if the new preview
      // has another image URL, the old path is not carried over and PictureState can ask for a new
      // download.
      if (taken.imageUrl == cached.imageUrl) taken.imageLocalPath = cached.imageLocalPath;
      if (taken.faviconUrl == cached.faviconUrl) taken.faviconLocalPath = cached.faviconLocalPath;
      // This path is carried over without comparing a URL.
      taken.secondLocalPath = cached.secondLocalPath;
      cache_->Update(key, taken);
    } else {
      cache_->Add(key, meta);
    }
    // The sink gets the preview as it arrived. Local paths kept from the earlier entry are found
    // in the cache, through GetCachedMeta.
    result.previews.push_back(meta);
  }
  // Called once per document after the cache is filled, so the sink can look up the entries right
  // away. The result code is still its default 0.
  if (sink_) sink_->OnCrawlResult(result);
}

int LinkCrawlerImpl::HandlePreviewJson(std::string_view text, const Hux::CStringW& chat, const Hux::CStringW& author,
                                       bool room) {
  LinkPreviewDocument doc;
  if (!ParseLinkPreviewJson(text, &doc)) return 0;
  // The chat is the one the payload came through, never one the document names; and a preview belongs to
  // the message's writer alone, or any chat member could put a page of its own over someone else's link.
  doc.sessionId = ns_kelu_messager::BareJid(chat);
  if (doc.sessionId.IsEmpty()) return 0;
  // The lookup uses the session id set above, so the message has to be found in the chat the
  // payload came through.
  if (!IsWrittenBy({doc.sessionId, doc.messageGuid}, author, room)) {
    Hux::LogWarning("crawler", "refused a preview from another sender than the message's writer");
    return 0;
  }
  TakeDocument(doc);
  return 1;
}

int LinkCrawlerImpl::RelayPreviewJson(std::string_view text, const Hux::CStringW& sender, size_t* sentPreviews) {
  // Cleared first, so that each early return below leaves a count of 0.
  if (sentPreviews) *sentPreviews = 0;
  if (!CanSendPreview()) return 0;
  // Only previews of the user's own message, handed over by the service or the user's own account, are
  // passed on: a peer cannot make this client speak into a chat of the peer's choosing.
  if (!ns_kelu_messager::IsServiceJid(sender, context_.ownJid) &&
      !ns_kelu_messager::SameBareJid(sender, context_.ownJid))
    return 0;
  LinkPreviewDocument doc;
  if (!ParseLinkPreviewJson(text, &doc)) return 0;
  // Unlike in HandlePreviewJson, the chat named by the document is used here, since the payload
  // comes from the service or an own device and not through that chat. The message must then be
  // the user's own.
  if (doc.sessionId.IsEmpty() || !IsOwnMessage(doc.sessionId, doc.messageGuid)) return 0;
  // Has to run before the session id is changed below, or the previews would be cached under the
  // own jid. It also means they stay cached when the send fails.
  TakeDocument(doc);
  // Keeps the real chat before the swap. With own jid "me@host" and chat "bob@host", the text goes
  // to "bob@host" while the document inside names "me@host".
  const Hux::CStringW target = doc.sessionId;
  if (!IsGroupSession(doc.sessionId)) doc.sessionId = context_.ownJid;
  size_t written = 0;
  const std::string json = BuildLinkPreviewJson(doc, &written);
  if (json.empty()) return 0;
  if (written < doc.previews.size())
    Hux::LogWarning("crawler", "relayed %zu of %zu previews: the rest would pass the partner's bound", written,
                    doc.previews.size());
  const int32_t result = SendPreviewText(target, Hux::CStringW(Hux::Utf8ToUtf16(json)));
  // The count is reported only for a result of exactly 1; other results are returned with the
  // count still 0.
  if (result == 1 && sentPreviews) *sentPreviews = written;
  return result;
}

// Answers 1 when the picture still has to be fetched and 0 when it is on disk. An unknown link
// also gives 1.
int LinkCrawlerImpl::PictureState(const LinkCrawlKey& key, const Hux::CStringW& link, bool favicon) {
  if (!cache_) return 0;
  LinkMetaInfo meta;
  if (!cache_->Get(CacheKey(key, NormalizeLink(link)), &meta)) return 1;
  const Hux::CStringW& path = favicon ? meta.faviconLocalPath : meta.imageLocalPath;
  // The file is checked as well as the path, so a picture deleted from disk, or one left with 0
  // bytes, is asked for again.
  if (path.IsEmpty() || GetFileSizeByPath(path) < 1) return 1;
  return 0;
}

int LinkCrawlerImpl::GetImageState(const LinkCrawlKey& key, const Hux::CStringW& link) {
  return PictureState(key, link, false);
}

int LinkCrawlerImpl::GetFaviconState(const LinkCrawlKey& key, const Hux::CStringW& link) {
  return PictureState(key, link, true);
}

// Shared by both picture kinds. The cache is not touched here: the local path travels with the
// request and is recorded only once the download has succeeded.
int LinkCrawlerImpl::Download(int32_t kind, const LinkCrawlKey& key, const LinkMetaInfo& meta,
                              const Hux::CStringW& url, const Hux::CStringW& localPath, Hux::CStringW& requestId) {
  if (url.IsEmpty() || localPath.IsEmpty() || !context_.webRequest) return 0;
  // The picture is fetched by this client: a name is checked by what it resolves to.
  if (!IsFetchableResolved(url)) return 0;
  auto request = std::make_unique<MyDownloadRequest>(this);
  request->kind = kind;
  // The page's link, not the picture's URL, is what the cache key is built from when the reply
  // comes.
  request->link = meta.link;
  request->url = url;
  request->localPath = localPath;
  request->key = key;
  // The handover follows CrawlLink: the request is freed here if refused, and otherwise belongs to
  // the web service until its reply or its cancellation.
  if (!context_.webRequest->SubmitRequest(request.get())) return 0;
  MyDownloadRequest* sent = request.release();
  requestId = sent->requestId;
  pending_.insert(sent->requestId);
  return 1;
}

int LinkCrawlerImpl::DownloadImage(const LinkCrawlKey& key, const LinkMetaInfo& meta, const Hux::CStringW& localPath,
                                   Hux::CStringW& requestId) {
  return Download(DownloadByUrlRequest::kKindImage, key, meta, meta.imageUrl, localPath, requestId);
}

int LinkCrawlerImpl::DownloadFavicon(const LinkCrawlKey& key, const LinkMetaInfo& meta,
                                     const Hux::CStringW& localPath, Hux::CStringW& requestId) {
  return Download(DownloadByUrlRequest::kKindFavicon, key, meta, meta.faviconUrl, localPath, requestId);
}

// Takes ownership of the finished request, so its fields stay readable until the end of the
// method.
int LinkCrawlerImpl::OnDownloadDone(MyDownloadRequest* request) {
  std::unique_ptr<MyDownloadRequest> owned(request);
  if (request->resultCode == 0 && cache_) {
    const Hux::CStringW key = CacheKey(request->key, NormalizeLink(request->link));
    LinkMetaInfo meta;
    // The entry is read again at this point, so a preview that arrived during the download keeps
    // its newer fields and just one path is changed. If there is no entry, no path is recorded,
    // but the sink is still told.
    if (cache_->Get(key, &meta)) {
      (request->kind == DownloadByUrlRequest::kKindImage ? meta.imageLocalPath : meta.faviconLocalPath) =
          request->localPath;
      cache_->Update(key, meta);
    }
  }
  // The sink hears about failures too, through the result code. On success the cache has been
  // updated before, so GetImageState or GetFaviconState can be asked from the callback.
  if (sink_) {
    if (request->kind == DownloadByUrlRequest::kKindImage)
      sink_->OnImageDownloaded(request->resultCode, request->requestId);
    if (request->kind == DownloadByUrlRequest::kKindFavicon)
      sink_->OnFaviconDownloaded(request->resultCode, request->requestId);
  }
  pending_.erase(request->requestId);
  return 1;
}

// Can be called repeatedly: a second call finds no web service and no pending ids.
void LinkCrawlerImpl::CancelAll() {
  if (context_.webRequest) {
    for (const Hux::CStringW& id : pending_) {
      // Cancelling hands the request object back, and it is deleted here. pending_ must not change
      // while this loop walks it.
      delete context_.webRequest->CancelRequest(id, 0);
    }
  }
  pending_.clear();
  const Hux::CStringW ownJid = context_.ownJid;
  // Resetting the whole context drops the collaborators, so later crawls, downloads and sends
  // return 0 until Init is called again.
  context_ = LinkCrawlerContext();
  context_.ownJid = ownJid;
  // The sink is dropped too and has to be set again, as Init does not restore it.
  sink_ = nullptr;
}

}  // namespace ns_im_crawler
