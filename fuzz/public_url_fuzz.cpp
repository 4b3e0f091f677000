// A URL a chat peer names for a picture (outside input): reading its host never crashes, and whatever is
// taken as fetchable has a host that is a public address or a name that is not local by its form.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "messenger_files/public_url.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using ns_im_crawler::PublicUrl;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto host = PublicUrl::Host(input);
  if (PublicUrl::IsFetchable(input)) {
    if (!host || host->host.empty()) abort();
    if (host->address && !PublicUrl::IsPublic(*host->address)) abort();
    if (!host->address && (host->host == "localhost" || PublicUrl::ParseIpv4(host->host))) abort();
  }
  // A resolver that answers loopback for every name: nothing but a public literal passes.
  const auto loopback = [](const std::string&) {
    std::vector<ns_im_crawler::HostAddress> found(1);
    found[0].bytes = {127, 0, 0, 1};
    return found;
  };
  if (PublicUrl::IsFetchableResolved(input, loopback) && !(host && host->address)) abort();
  // Links the service crawls may name hosts in other scripts: mapped, they are judged alike, in ASCII.
  if (PublicUrl::IsFetchable(input, true)) {
    const auto mapped = PublicUrl::Host(input, true);
    if (!mapped || mapped->host.empty()) abort();
    for (char c : mapped->host)
      if (static_cast<unsigned char>(c) >= 0x80) abort();
    if (mapped->address && !PublicUrl::IsPublic(*mapped->address)) abort();
    if (!mapped->address && (mapped->host == "localhost" || PublicUrl::ParseIpv4(mapped->host))) abort();
  }
  PublicUrl::ParseAddress(input);
  return 0;
}
