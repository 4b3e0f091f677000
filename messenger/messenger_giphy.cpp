// GIF search and look-up through the web service, the GIF picture cache with joined downloads, the hot
// list and GIF messages.

#include <algorithm>
#include <memory>

#include "hux/file.h"
#include "hux/log.h"
#include "hux/number.h"
#include "hux/string_convert.h"
#include "messenger/giphy_requests.h"
#include "messenger_store/messager_util.h"
#include "messenger/messenger.h"
#include "messenger/messenger_ui_sink.h"
#include "messenger_files/file_paths.h"
#include "messenger_store/buddy_interfaces.h"
#include "messenger_store/kelu_message.h"
#include "qv_webservice/web_service_api.h"

namespace ns_kelu_messager {

namespace {

constexpr char16_t kGiphyFolder[] = u"giphy";
constexpr char16_t kLargeSuffix[] = u"_BigPic";
constexpr char16_t kHotGiphyBody[] = u"Hot Giphy";
constexpr int kMessageTypeGiphy = 12;
constexpr int kResultBadRequest = 5;
constexpr int kResultNoMessage = 3;
// Shares its value with kResultNotLoggedIn, so a caller of SendGiphyRecord cannot tell from 1
// alone whether the GIF went out and was not stored or was never sent.
constexpr int kResultNotStored = 1;
constexpr int kResultNotLoggedIn = 1;
// The renditions of a reply item, in the order of GiphyInfo's renditions.
// The most ids one look-up asks for.
constexpr size_t kMaxGifIdsPerLookUp = 50;
// ConvertGiphyItem indexes this array by the slot number of GiphyInfo's renditions, so it needs at
// least as many names as there are slots, and reordering it would put URLs into the wrong slots.
constexpr const char* kRenditionNames[] = {"fixed_height_small", "fixed_width_small", "fixed_height"};

}  // namespace

// Does not withdraw running downloads from the web service. A completion that arrives later finds
// no record, and OnGiphyPictureDownloaded returns 0 for it.
void CKeluMessenger::ResetGiphyState() {
  giphyData_.Reset();
  giphyDownloads_->Clear();
}

// ---- searches and look-ups

int CKeluMessenger::SearchGiphy(const GiphySearchRecord& search, Hux::CStringW* requestId) {
  // Loads the cached GIF data before the text is checked, so even an empty search leaves it
  // loaded.
  giphyData_.EnsureLoaded();
  if (search.searchText.IsEmpty()) return 0;
  QV_webservice::IWebServiceIface9* service = host_ ? host_->GetWebRequestService() : nullptr;
  if (!service) return 0;
  // Held by a unique_ptr until the service accepts it, so a refused request is freed on return.
  // The reply comes back to OnGiphySearchReply, which takes ownership again.
  auto request = std::make_unique<MyGetGiphyRequest>(
      QV_webservice::HandleCallback::Bind(this, &CKeluMessenger::OnGiphySearchReply));
  request->searchText = search.searchText;
  request->serviceText = search.serviceText;
  request->numberText = Hux::CStringW(Hux::FromUtf8(std::to_string(search.number).c_str()));
  request->rating = Hux::CStringW(u"g");
  if (!service->SubmitRequest(request.get())) return 0;
  // The id is read after submission and before the request is given up, because the pointer is
  // gone after release.
  if (requestId) *requestId = request->requestId;
  request.release();  // the web-service module owns it until its reply
  return 1;
}

int CKeluMessenger::FetchGiphyInfoById(const Hux::CStringW& text, Hux::CStringW* requestId) {
  giphyData_.EnsureLoaded();
  // The request asks for the ids the record names (comma-separated), not for the whole cache.
  std::vector<Hux::CStringW> ids;
  for (const Hux::CStringW& id : SplitCommaList(text)) {
    // The cap counts distinct ids, since duplicates never enter the list: "a,b,a" asks for two
    // ids, and of 60 different ones the first 50 are asked for.
    if (ids.size() == kMaxGifIdsPerLookUp) break;
    if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
  }
  if (ids.empty()) return 0;
  QV_webservice::IWebServiceIface9* service = host_ ? host_->GetWebRequestService() : nullptr;
  if (!service) return 0;
  auto request = std::make_unique<MyGetGiphyInfoByGiphyIDRequest>(
      QV_webservice::HandleCallback::Bind(this, &CKeluMessenger::OnGiphyInfoReply));
  request->text = text;
  request->ids = std::move(ids);
  if (!service->SubmitRequest(request.get())) return 0;
  if (requestId) *requestId = request->requestId;
  // From here the request belongs to the service until OnGiphyInfoReply deletes it.
  request.release();
  return 1;
}

// Copies a reply item into the cache's form. An item without an id leaves info untouched, and a
// rendition missing from the reply leaves its slot at the default.
void CKeluMessenger::ConvertGiphyItem(const QV_webservice::GiphyResultItem& item, GiphyInfo* info) {
  if (!info || item.id.IsEmpty()) return;
  info->gifId = item.id;
  info->secondText = item.secondText;
  for (size_t i = 0; i < info->renditions.size(); ++i) {
    auto it = item.renditions.find(Hux::CStringA(kRenditionNames[i]));
    if (it == item.renditions.end()) continue;
    info->renditions[i].url = it->second.url;
    int64_t size = 0;
    // The size arrives as text: "2048" becomes 2048, and text that is not a number becomes 0
    // without costing the rendition its URL.
    info->renditions[i].size = Hux::StringToInt64(it->second.sizeText, &size) ? size : 0;
  }
}

int CKeluMessenger::OnGiphySearchReply(MyGetGiphyRequest* reply) {
  std::unique_ptr<MyGetGiphyRequest> owned(reply);  // deleted here even without a listener
  if (!reply || !ui_) return 0;
  GiphyReplyRecord record;
  record.resultCode = reply->resultCode;
  record.requestId = reply->requestId;
  record.searchText = reply->searchText;
  record.serviceText = reply->serviceText;
  for (const QV_webservice::GiphyResultItem& item : reply->results) {
    GiphyInfo info;
    ConvertGiphyItem(item, &info);
    // The searched text becomes the GIF's tag, which OnGiphyInfoReply later finds in the cache and
    // carries on.
    info.tags.push_back(reply->searchText);
    // Must run before the move on the next line, which empties info.
    OnGiphyInfoReceived(info);
    record.infos.push_back(std::move(info));
  }
  ui_->OnGiphySearchResult(record);
  return 1;
}

// Like the search reply, it frees the request on each path and caches nothing when no UI is
// attached.
int CKeluMessenger::OnGiphyInfoReply(MyGetGiphyInfoByGiphyIDRequest* reply) {
  std::unique_ptr<MyGetGiphyInfoByGiphyIDRequest> owned(reply);
  if (!reply || !ui_) return 0;
  GiphyReplyRecord record;
  record.resultCode = reply->resultCode;
  record.requestId = reply->requestId;
  for (const QV_webservice::GiphyResultItem& item : reply->results) {
    GiphyInfo info;
    ConvertGiphyItem(item, &info);
    // The tag comes from the cached info of the same id, when there is one.
    GiphyInfo cached;
    Hux::CStringW tag;
    // Read before OnGiphyInfoReceived passes the new info to the cache. Several cached tags become
    // one comma-joined tag; an uncached GIF gets an empty one.
    if (giphyData_.Get(info.gifId, &cached)) tag = JoinWithCommas(cached.tags);
    info.tags.push_back(tag);
    OnGiphyInfoReceived(info);
    record.infos.push_back(std::move(info));
  }
  ui_->OnGiphyInfoResult(record);
  return 1;
}

int32_t CKeluMessenger::OnGiphyInfoReceived(const GiphyInfo& info) {
  giphyData_.EnsureLoaded();
  return giphyData_.AddInfo(info);
}

int CKeluMessenger::GetGiphyInfo(const Hux::CStringW& gifId, GiphyInfo* out) {
  if (gifId.IsEmpty()) return 0;
  giphyData_.EnsureLoaded();
  return giphyData_.Get(gifId, out);
}

Hux::CStringW CKeluMessenger::GetGiphyServiceString() {
  // As built: the first text of the account's policy record is its GIF service setting.
  const OptionalNarrowString& text = policy_.sub.texts[0];
  return text.present ? Hux::FromUtf8(text.text.c_str()) : Hux::CStringW();
}

// Here 0 means success and 1 means the hot list could not be prepared, the reverse of
// GetGiphyInfo. Found infos are appended to out, which is not cleared first.
int CKeluMessenger::GetHotGiphy(std::vector<GiphyInfo>* out) {
  giphyData_.EnsureLoaded();
  if (!giphyData_.PrepareHotList(GetGiphyServiceString())) return 1;
  std::vector<GiphyInfoData::HotItem> hot;
  giphyData_.GetHotList(&hot);
  for (const GiphyInfoData::HotItem& item : hot) {
    GiphyInfo info;
    // Hot items whose info is not in the cache are left out, so the result can be shorter than the
    // hot list.
    if (out && giphyData_.Get(item.first, &info)) out->push_back(std::move(info));
  }
  return 0;
}

// ---- the picture cache

Hux::CStringW CKeluMessenger::GiphyCachePath(const Hux::CStringW& gifId, int large) {
  Hux::CStringW userFolder;
  GetUserDataFolder(&userFolder);
  // An empty path tells the caller that the picture cannot be stored; RequestGiphyPicture then
  // refuses the request.
  if (userFolder.IsEmpty()) return Hux::CStringW();
  const Hux::CStringW folder = Hux::CFileName::Join(userFolder, kGiphyFolder);
  // The GIF id comes from peers and the GIF service: it names a file only as one safe component.
  Hux::CStringW name = gifId;
  // Small and large pictures of one GIF get separate files: id "abc" gives "abc.gif" and
  // "abc_BigPic.gif".
  if (large) name += kLargeSuffix;
  name += u".gif";
  const Hux::CStringW path = MakeFilePathInFolder(folder, name);
  // The folder is made only once the name was accepted, so a refused id leaves nothing on disk.
  if (!path.IsEmpty()) Hux::CFileName::CreateDirectories(folder);
  return path;
}

// Starts a download or joins one already running for the same GIF and size. The caller gets an id
// in both cases, and the UI is later answered under that id.
int CKeluMessenger::RequestGiphyPicture(const GiphyPictureRequest& picture, Hux::CStringW* requestId) {
  if (picture.gifId.IsEmpty() || picture.url.IsEmpty()) return 0;
  const Hux::CStringW path = GiphyCachePath(picture.gifId, picture.large);
  if (path.IsEmpty()) return 0;
  Hux::CStringW guid;
  // A joined caller has its own guid and text kept with the running download, so the picture is
  // not fetched twice.
  if (giphyDownloads_->Join(picture.gifId, picture.large, picture.ownText, &guid)) {
    if (requestId) *requestId = guid;
    return 1;
  }
  Hux::CStringW downloadId;
  if (!ShareFileViaWebService(picture.url, path, 0, &downloadId, 0)) return 0;
  if (requestId) *requestId = downloadId;
  GiphyDownloadRecord record;
  record.requestId = downloadId;
  // URL and path are kept with the id because OnDownloadDone is told just those two and must find
  // the request by them.
  record.url = picture.url;
  record.localPath = path;
  record.ownText = picture.ownText;
  record.gifId = picture.gifId;
  record.large = picture.large;
  giphyDownloads_->Add(downloadId, record);
  return 1;
}

int CKeluMessenger::CancelGiphyDownload(const Hux::CStringW& requestId) {
  if (requestId.IsEmpty()) return 0;
  // The web request is withdrawn only if Forget says so. The result is 1 for an unknown id too.
  if (giphyDownloads_->Forget(requestId)) CancelGiphyRequest(requestId);
  return 1;
}

int CKeluMessenger::CancelGiphyRequest(const Hux::CStringW& requestId) {
  // The download runs in the web service; it is withdrawn there. A request it hands back is ours to free.
  QV_webservice::IWebServiceIface9* service = host_ ? host_->GetWebRequestService() : nullptr;
  if (!service) return 0;
  // If the service hands nothing back, deleting the null pointer has no effect.
  delete service->CancelRequest(requestId, 1);
  return 1;
}

// Closes a download: the cache learns the file's path on success, then the UI is told for the
// starter and each joined caller. An id without a record gives 0 and no notice.
int CKeluMessenger::OnGiphyPictureDownloaded(const Hux::CStringW& requestId, int, int result) {
  if (requestId.IsEmpty()) return 0;
  GiphyDownloadRecord record;
  if (!giphyDownloads_->Take(requestId, &record)) return 0;
  const bool succeeded = result == 0;
  GiphyInfo info;
  // A failed download leaves the cached paths alone, and a GIF no longer in the cache is not added
  // again. The large picture's path lives in text4 and the small one's in text3, as
  // IsGiphyPictureCached expects.
  if (succeeded && giphyData_.Get(record.gifId, &info)) {
    (record.large ? info.text4 : info.text3) = record.localPath;
    giphyData_.UpdateInfo(info);
  }
  if (ui_) {
    GiphyPictureRecord picture{result, requestId, record.localPath, record.url, record.ownText, record.gifId};
    ui_->OnGiphyPictureReady(picture);
    for (const GiphyDownloadRecord::Waiting& waiting : record.waiting) {
      // Only the id and the caller's text differ between the notices; the result, path and URL are
      // shared, so a failure reaches the joined callers as well.
      picture.requestId = waiting.guid;
      picture.ownText = waiting.ownText;
      ui_->OnGiphyPictureReady(picture);
    }
  }
  return 1;
}

int CKeluMessenger::OnDownloadDone(const Hux::CStringW& url, const Hux::CStringW& path, int result) {
  if (url.IsEmpty()) return 0;
  const Hux::CStringW requestId = giphyDownloads_->FindByTarget(url, path);
  if (requestId.IsEmpty()) return 0;
  return OnWebDownloadDone(requestId, 0, result);
}

int CKeluMessenger::IsGiphyPictureCached(const Hux::CStringW& gifId, int large) {
  GiphyInfo info;
  if (gifId.IsEmpty()) return 0;
  giphyData_.EnsureLoaded();
  if (!giphyData_.Get(gifId, &info)) return 0;
  const Hux::CStringW& path = large ? info.text4 : info.text3;
  // A stored path is not enough: if the file was removed or is empty, the picture counts as not
  // cached.
  return !path.IsEmpty() && Hux::CFileName::GetFileSize(path) > 0 ? 1 : 0;
}

// ---- GIF messages

CKeluMessage* CKeluMessenger::NewGiphyMessage(const Hux::CStringW& sessionId) {
  // Prepares an outgoing GIF message that the caller owns until it passes it to StoreGiphyMessage.
  // The result is null when the store makes no message.
  int created = 0;
  int isGroup = 0;
  CKeluMessage* message = data_.NewMessageForSession(sessionId, &created, &isGroup);
  if (!message) return nullptr;
  // The session id is filled for groups only; in a one-to-one chat it stays empty and the receiver
  // jid alone names the chat.
  message->SetSessionId(isGroup ? sessionId : Hux::CStringW());
  message->SetReceiverJid(sessionId);
  message->SetSenderJid(GetMyJID());
  IKeluBuddyExt* myself = data_.GetMyself();
  const Hux::CStringW myName = myself ? myself->GetDisplayName() : Hux::CStringW();
  message->SetSenderName(myName);
  message->SetTime(OutgoingTime(sessionId));
  message->SetReadDirect(1);
  message->SetContentType(kMessageTypeGiphy);
  return message;
}

int CKeluMessenger::StoreGiphyMessage(CKeluMessage* message, Hux::CStringW* localId) {
  int newSession = 0;
  // Takes ownership in both outcomes: a message that cannot be saved is deleted here, so callers
  // must not touch their pointer after the call.
  if (!SaveMessage(message, &newSession, 1)) {
    delete message;
    return 0;
  }
  if (localId) *localId = message->GetLocalId();
  if (newSession) {
    RequestSessionListRefresh();
  }
  if (ui_) ui_->OnMessageSendResult(message->GetOwnerSessionId(), message->GetLocalId(), 0);
  return 1;
}

// Sends first and stores afterwards, so a GIF that was not sent leaves no message in the chat.
// Codes from the connection are returned unchanged, next to this file's own result codes.
int CKeluMessenger::SendGiphyRecord(const GiphySendRecord& send, GiphySendResult* result) {
  if (send.sessionId.IsEmpty() || send.gifId.IsEmpty()) return kResultBadRequest;
  // Frees the message on each early return below; ownership leaves only with the release into
  // StoreGiphyMessage.
  std::unique_ptr<CKeluMessage> message(NewGiphyMessage(send.sessionId));
  if (!message) return kResultNoMessage;
  message->SetFlagBit4();
  message->SetGiphyId(send.gifId);
  std::vector<Hux::CStringW> names;
  if (!message->GetSenderName().IsEmpty()) names.push_back(message->GetSenderName());
  message->SetNoticeFormat(NotificationTextOfKind(kMessageTypeGiphy), names);
  message->SetBodyText(send.body.IsEmpty() ? Hux::CStringW(kHotGiphyBody) : send.body);
  message->SetBundledMessages(send.items);
  message->SetBundleFlag(send.items.empty() ? 0 : 1);
  GiphyInfo info;
  giphyData_.EnsureLoaded();
  giphyData_.Get(send.gifId, &info);
  // Never queued for resend: a GIF that cannot go out now is not kept.
  if (!xmpp_.IsLoggedIn()) return kResultNotLoggedIn;
  const int32_t code = xmpp_.SendGiphyMessage(message.get(), &data_, info);
  if (code != 0) return code;
  message->SetState(1);
  GiphySendResult out;
  // The ids are read while the message is still held, because a failed store would delete it.
  out.sessionId = message->GetOwnerSessionId();
  out.messageId = message->GetMessageId();
  if (send.items.empty()) {
    if (!StoreGiphyMessage(message.release(), &out.localId)) return kResultNotStored;
  } else {
    for (const qvx_xmpp::BatchItem& item : send.items) {
      // With bundled items the sent message itself is not stored and is freed on return. Each item
      // becomes its own stored message, with the sender, name and time set by NewGiphyMessage
      // replaced by the item's.
      CKeluMessage* itemMessage = NewGiphyMessage(send.sessionId);
      if (!itemMessage) continue;
      itemMessage->SetBodyText(item.text);
      itemMessage->SetSenderJid(item.senderJid);
      itemMessage->SetSenderName(item.senderName);
      itemMessage->SetTime(Hux::Time::FromTimeT(item.timeSeconds));
      itemMessage->SetState(2);
      // A failed store leaves out.localId as it was, so it ends as the id of the last item stored.
      // Lost items do not change the result of 0.
      StoreGiphyMessage(itemMessage, &out.localId);
    }
  }
  if (result) *result = out;
  return 0;
}

// Sends a single GIF without body or items, so the default body text is used. localId is written
// only on success.
int CKeluMessenger::SendGiphyMessage(const Hux::CStringW& sessionId, const Hux::CStringW& gifId,
                                     Hux::CStringW* localId) {
  GiphySendRecord send;
  send.sessionId = sessionId;
  send.gifId = gifId;
  GiphySendResult result;
  const int code = SendGiphyRecord(send, &result);
  if (code == 0 && localId) *localId = result.localId;
  return code;
}

}  // namespace ns_kelu_messager
