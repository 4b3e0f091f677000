#pragma once
// Plain HTTP/1.1 over TCP for the web-service stand-in's synchronous requests (UPnP gateways on the local
// network speak nothing else). One request per connection; answers are bounded in size and time.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace hux_test {

constexpr size_t kMaxHttpAnswer = 256 * 1024;

struct HttpUrl {
  std::string host;
  uint16_t port = 80;
  std::string path = "/";
};

// "http://host[:port][/path]"; false for anything else (other schemes, bad ports, line breaks).
bool ParseHttpUrl(std::string_view url, HttpUrl& out);

// A whole answer as read until the peer closed: status line, headers, then the body by Content-Length,
// chunks or the rest. False when malformed, cut short or over kMaxHttpAnswer.
bool ParseHttpAnswer(std::string_view bytes, int& status, std::string& body);

// GET without header lines and body, else POST. True when a 2xx answer came within timeoutMs.
bool SendHttpRequest(const std::string& url, const std::vector<std::string>& headerLines, const std::string& body,
                     std::string& answerBody, int timeoutMs = 2000);

}  // namespace hux_test
