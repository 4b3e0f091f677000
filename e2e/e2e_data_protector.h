#pragma once
// Protects locally stored end-to-end secrets: the data store protects a value before it is saved and
// unprotects it after reading. Within one sign-in the same input yields the same output, so a protected
// value can be found again by protecting the search value.

#include <string>

namespace ns_kelu_messager {

class IE2EDataProtector {
 public:
  // Non-zero on success; the output is written only then.
  virtual int Protect(const std::string& in, std::string* out, int mode) = 0;
  virtual int Unprotect(const std::string& in, std::string* out, int mode) = 0;

 protected:
  ~IE2EDataProtector() = default;
};

}  // namespace ns_kelu_messager
