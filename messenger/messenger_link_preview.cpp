#include "hux/string_convert.h"
#include "messenger_store/messager_util.h"
#include "messenger/messenger.h"
#include "messenger_files/link_crawler_impl.h"

// Link-preview payloads go to the application's link crawler, with the peer they came from.

namespace ns_kelu_messager {

int32_t CKeluMessenger::OnLinkPreviewRecord(const Hux::CStringW& peer, const qvx_xmpp::IMMessageParam& record) {
  ns_im_crawler::LinkCrawlerImpl* crawler = host_ ? host_->GetLinkCrawlerForMessenger() : nullptr;
  if (!crawler) return 0;
  return crawler->RelayPreviewJson(record.linkRecord.text.view(), peer);
}

int32_t CKeluMessenger::OnLinkPreviewUrl(const Hux::CStringW& peer, const qvx_xmpp::IMMessageParam& record) {
  ns_im_crawler::LinkCrawlerImpl* crawler = host_ ? host_->GetLinkCrawlerForMessenger() : nullptr;
  if (!crawler) return 0;
  // In a room the record's sender is the occupant who wrote it (real jid, or the room jid with the nick).
  return crawler->HandlePreviewJson(Hux::Utf16ToUtf8(record.linkPreviewUrl.view()), peer, record.from,
                                    record.IsRoom());
}

}  // namespace ns_kelu_messager
