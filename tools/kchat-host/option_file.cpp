#include "tools/kchat-host/option_file.h"

#include <fcntl.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

OptionFileRead ReadOptionFile(const std::string& path, size_t maxBytes, std::string* text) {
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return OptionFileRead::kCannotRead;
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    return OptionFileRead::kNotRegularFile;
  }
  // One byte past the bound is enough to refuse it, also when the file grows while it is read.
  text->assign(maxBytes + 1, '\0');
  size_t have = 0;
  while (have < text->size()) {
    const ssize_t n = read(fd, text->data() + have, text->size() - have);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      close(fd);
      return OptionFileRead::kCannotRead;
    }
    if (n == 0) break;
    have += static_cast<size_t>(n);
  }
  close(fd);
  text->resize(have);
  return have > maxBytes ? OptionFileRead::kTooLarge : OptionFileRead::kRead;
}

std::string OptionFileProblem(OptionFileRead read, const std::string& bound) {
  switch (read) {
    case OptionFileRead::kCannotRead:
      return "cannot be read";
    case OptionFileRead::kNotRegularFile:
      return "is not a regular file";
    case OptionFileRead::kTooLarge:
      return "is larger than " + bound;
    case OptionFileRead::kRead:
      break;
  }
  return std::string();
}

int CountTrustFileCertificates(const std::string& path, std::string* error) {
  std::string text;
  if (const OptionFileRead read = ReadOptionFile(path, kMaxTrustFileBytes, &text); read != OptionFileRead::kRead) {
    *error =
        read == OptionFileRead::kCannotRead ? "cannot read " + path : path + " " + OptionFileProblem(read, "4 MiB");
    return 0;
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
