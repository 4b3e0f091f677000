#pragma once
// The crypto service the web-service module hands out (main operation 34). Only the operations the module
// calls so far are declared; the rest of the service arrives with end-to-end encryption.

#include <map>

#include "hux/cstring.h"
#include "hux/export.h"

class HUX_API IE2ECryptoService {
 public:
  using QueryMap = std::map<Hux::CStringA, Hux::CStringA>;

  // Reads the query of a URL or a bare query ("a=1&b=x%20y") into out, values percent-decoded ("+" is a
  // blank); a later key overwrites an earlier one. 1 when at least one entry was read.
  virtual int ParseUrlQuery(const Hux::CStringA& text, QueryMap& out);  // 49

 protected:
  ~IE2ECryptoService() = default;
};
