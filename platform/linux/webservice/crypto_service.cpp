#include "qv_webservice/crypto_service.h"

#include <string>

#include "hux/string_convert.h"

int IE2ECryptoService::ParseUrlQuery(const Hux::CStringA& text, QueryMap& out) {
  std::string query(text.c_str(), static_cast<size_t>(text.GetLength()));
  const size_t hash = query.find('#');
  if (hash != std::string::npos) query.erase(hash);
  const size_t mark = query.find('?');
  if (mark != std::string::npos) {
    query.erase(0, mark + 1);
  } else if (query.find("://") != std::string::npos) {
    return 0;  // a URL without a query
  }
  int read = 0;
  size_t start = 0;
  while (start <= query.size()) {
    size_t end = query.find('&', start);
    if (end == std::string::npos) end = query.size();
    const std::string pair = query.substr(start, end - start);
    const size_t eq = pair.find('=');
    const std::string key = Hux::UrlDecode(pair.substr(0, eq));
    if (!key.empty()) {
      const std::string value = eq == std::string::npos ? std::string() : Hux::UrlDecode(pair.substr(eq + 1));
      out[Hux::CStringA(key.c_str(), static_cast<int>(key.size()))] =
          Hux::CStringA(value.c_str(), static_cast<int>(value.size()));
      ++read;
    }
    start = end + 1;
  }
  return read > 0 ? 1 : 0;
}
