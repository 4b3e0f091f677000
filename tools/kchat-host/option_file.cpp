#include "tools/kchat-host/option_file.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <vector>

OptionFileRead ReadOptionFile(const std::string& path, size_t maxBytes, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return OptionFileRead::kCannotRead;
  text->assign(maxBytes + 1, '\0');
  in.read(text->data(), static_cast<std::streamsize>(text->size()));
  if (in.bad()) return OptionFileRead::kCannotRead;
  text->resize(static_cast<size_t>(in.gcount()));
  return text->size() > maxBytes ? OptionFileRead::kTooLarge : OptionFileRead::kRead;
}

int CountTrustFileCertificates(const std::string& path, std::string* error) {
  std::string text;
  switch (ReadOptionFile(path, kMaxTrustFileBytes, &text)) {
    case OptionFileRead::kCannotRead:
      *error = "cannot read " + path;
      return 0;
    case OptionFileRead::kTooLarge:
      *error = path + " is larger than 4 MiB";
      return 0;
    case OptionFileRead::kRead:
      break;
  }
  BIO* bio = BIO_new_mem_buf(text.data(), static_cast<int>(text.size()));
  int count = 0;
  while (bio) {
    X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    if (!cert) break;
    X509_free(cert);
    ++count;
  }
  BIO_free(bio);
  ERR_clear_error();
  if (count == 0) *error = path + " holds no PEM certificate";
  return count;
}

bool CanWriteIn(const std::string& folder) {
  std::string name = folder + "/.kchat-write-check.XXXXXX";
  std::vector<char> path(name.begin(), name.end());
  path.push_back('\0');
  const int fd = mkstemp(path.data());
  if (fd < 0) return false;
  close(fd);
  unlink(path.data());
  return true;
}
