#include "qv_webservice/crypto_service.h"

#include <string>

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A "%" not followed by two hex digits stays as written.
std::string Decode(const std::string& in) {
  std::string out;
  out.reserve(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] == '+') {
      out += ' ';
    } else if (in[i] == '%' && i + 2 < in.size() && HexValue(in[i + 1]) >= 0 && HexValue(in[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(in[i + 1]) * 16 + HexValue(in[i + 2]));
      i += 2;
    } else {
      out += in[i];
    }
  }
  return out;
}

}  // namespace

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
    const std::string key = Decode(pair.substr(0, eq));
    if (!key.empty()) {
      const std::string value = eq == std::string::npos ? std::string() : Decode(pair.substr(eq + 1));
      out[Hux::CStringA(key.c_str(), static_cast<int>(key.size()))] =
          Hux::CStringA(value.c_str(), static_cast<int>(value.size()));
      ++read;
    }
    start = end + 1;
  }
  return read > 0 ? 1 : 0;
}
