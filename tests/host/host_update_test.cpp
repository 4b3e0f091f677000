// "update-check" from the host through the web-service stand-in's version check and the upgrade-module
// stand-in: a good package ends ready and verified; a wrong checksum, a huge size and a file name that
// leaves the download folder are refused.

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "host_run.h"

namespace host_test {
namespace {

// Each byte gives two lowercase digits, the high half first: 0x3f becomes "3f", so the 16 bytes of
// an MD5 make 32 characters.
std::string Md5Hex(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr);
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 15];
  }
  return hex;
}

TEST(HostUpdateTest, AGoodPackageIsReadyAndBadOnesAreRefused) {
  namespace fs = std::filesystem;
  const std::string package(64 * 1024, 'p');
  struct Case {
    const char* name;
    std::string file;
    std::string size;
    std::string md5;
    const char* line;  // the upgrade module's last word
    bool kept;         // a verified package stays in <data>/update
  };
  // Each bad case alters one field of the good one. 1099511627776 bytes is 1 TiB, far over the 512
  // MiB limit named in its expected line.
  const Case cases[] = {
      {"good", "kchat-2.0.deb", std::to_string(package.size()), Md5Hex(package), "upgrade: package ready", true},
      {"wrong checksum", "kchat-2.0.deb", std::to_string(package.size()), Md5Hex("other"),
       "upgrade: failed: the package does not match its checksum", false},
      {"huge", "kchat-2.0.deb", "1099511627776", Md5Hex(package),
       "upgrade: failed: the package size is outside 1 byte to 512 MiB", false},
      {"leaves the folder", "../kchat-2.0.deb", std::to_string(package.size()), Md5Hex(package),
       "upgrade: failed: the package name is not a plain file name", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // New folders for each case: a package kept by the first would otherwise still be there when
    // the later ones check that none is.
    ScratchFolder data;
    ScratchFolder files;
    // The file on offer has its plain name and the same contents in every case; only the answer
    // describes it differently.
    std::ofstream(files.path() + "/kchat-2.0.deb", std::ios::binary) << package;
    // The answer is JSON carried as a string inside the JSON script, so its quotes must be escaped
    // there: the backslash and quote written here reach the script as such and become a bare quote
    // once it is parsed.
    const std::string answer = "{\\\"version\\\": \\\"2.0.0\\\", \\\"package\\\": \\\"" + c.file +
                               "\\\", \\\"size\\\": " + c.size + ", \\\"md5\\\": \\\"" + c.md5 + "\\\"}";
    ScratchFile script(R"({"rules": [{"on": {"iface": 14, "op": 11}, "answer": 1, "then": [{"update": "answer", )"
                       R"("text": ")" +
                       answer +
                       R"("}]}, {"on": {"iface": 14, "op": 9}, "answer": 1, )"
                       R"("then": [{"update": "package", "code": 0}]}]})");
    HostRun run = RunHost("update-check\nawait update 30000\nquit\n",
                          "--ws-script '" + script.path() + "' --ws-files '" + files.path() + "'", data.path());
    ASSERT_TRUE(WIFEXITED(run.status)) << run.out;
    // The wait has to end on a refusal as well as on a ready package, so this is expected in all
    // four cases.
    EXPECT_TRUE(HasLine(run.out, "host: await update -> reached")) << run.out;
    EXPECT_TRUE(HasLine(run.out, c.line)) << run.out;
    EXPECT_EQ(run.out.find("upgrade: package ready") != std::string::npos, c.kept) << run.out;
    const fs::path kept = fs::path(data.path()) / "update" / "kchat-2.0.deb";
    EXPECT_EQ(fs::exists(kept), c.kept);
    if (c.kept) {
      std::ifstream in(kept, std::ios::binary);
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), package);
    }
    // Joined to the update folder, ../kchat-2.0.deb leads to this path, one level up, so a file
    // here would mean the name had been followed.
    EXPECT_FALSE(fs::exists(fs::path(data.path()) / "kchat-2.0.deb")) << "nothing is written outside the folder";
  }
}

}  // namespace
}  // namespace host_test
