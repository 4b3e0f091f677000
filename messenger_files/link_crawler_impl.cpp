#include "messenger_files/link_crawler_impl.h"

namespace ns_im_crawler {

LinkCrawlerImpl::LinkCrawlerImpl() = default;
LinkCrawlerImpl::~LinkCrawlerImpl() = default;

// The meta-info cache is loaded here once it exists.
void LinkCrawlerImpl::Init(const LinkCrawlerContext& context) { context_ = context; }

// No crawl request goes out yet, so there is nothing pending to cancel.
void LinkCrawlerImpl::CancelAll() { context_ = LinkCrawlerContext(); }

}  // namespace ns_im_crawler
