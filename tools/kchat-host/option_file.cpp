/*
 * Reads files named by options under a size bound, puts a failed read into words, counts the
 * certificates in a trust file and tests whether a folder takes new files.
 * CountTrustFileCertificates reads through ReadOptionFile, so the same refusals apply to it.
 */
#include "tools/kchat-host/option_file.h"

#include <fcntl.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <unistd.h>

#include <vector>

#include "hux/file.h"

OptionFileRead ReadOptionFile(const std::string& path, size_t maxBytes, std::string* text) {
  switch (Hux::ReadFileBounded(path, maxBytes, text, /*regularOnly=*/true)) {
    case Hux::BoundedRead::kRead:
      return OptionFileRead::kRead;
    case Hux::BoundedRead::kNotRegularFile:
      return OptionFileRead::kNotRegularFile;
    case Hux::BoundedRead::kTooLarge:
      return OptionFileRead::kTooLarge;
    case Hux::BoundedRead::kCannotRead:
      break;
  }
  return OptionFileRead::kCannotRead;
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
  // The BIO reads straight from text without copying it, so text must stay unchanged until
  // BIO_free. The size fits an int because the read is bounded at 4 MiB.
  BIO* bio = BIO_new_mem_buf(text.data(), static_cast<int>(text.size()));
  int count = 0;
  while (bio) {
    // Returns null at the end of the data or at a certificate that does not parse, so counting
    // stops there. That last failure queues an OpenSSL error, which is why the queue is cleared
    // below.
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
  // mkstemp writes the chosen name over the X characters, so it needs a writable, terminated
  // buffer; unlink then uses that name.
  std::vector<char> path(name.begin(), name.end());
  path.push_back('\0');
  const int fd = mkstemp(path.data());
  if (fd < 0) return false;
  close(fd);
  unlink(path.data());
  return true;
}
