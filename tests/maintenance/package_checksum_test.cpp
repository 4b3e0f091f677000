/*
 * Checks the MD5 class and the worker thread that computes a package's checksum. The thread is
 * given a pointer to a job, reads the job's file in paced steps, stores the digest in the job and
 * sets its done flag. The tests poll that flag and look at the result afterwards. Done is set on
 * every path tested here, so the flag alone says nothing about success; an empty checksum means no
 * digest was produced.
 */
#include "maintenance/package_checksum_thread.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "hux/string_convert.h"
#include "maintenance/md5.h"
#include "scoped_data_dir.h"

namespace {

TEST(Md5Test, MatchesTheRfc1321Vectors) {
  struct {
    const char* input;
    const char* digest;
  } vectors[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& v : vectors) {
    Fenlo::MD5 md5;
    std::string in(v.input);
    // Fed in two parts, so the running update is exercised too.
    md5.Update(in.data(), in.size() / 2);
    // The second part takes the remainder, so odd lengths are fed completely: "abc" goes in as 1
    // and 2 bytes. The 80-byte input goes in as 40 and 40 and crosses the 64-byte block border in
    // the second call.
    md5.Update(in.data() + in.size() / 2, in.size() - in.size() / 2);
    EXPECT_EQ(md5.HexDigest().str(), v.digest) << v.input;
    md5.Update("x", 1);  // ignored once final
    EXPECT_EQ(md5.HexDigest().str(), v.digest);
  }
}

class ChecksumThreadTest : public ::testing::Test {
 protected:
  using Thread = CQVXAutoUpdataMgr::CValidatePackageCheckSumThread;

  std::string Write(const std::string& name, size_t size) {
    std::string path = dir_.File(name);
    std::ofstream out(path, std::ios::binary);
    std::string block(1 << 16, '\0');
    // 131 is odd, so the pattern runs through all 256 byte values before it repeats.
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>((i * 131 + 7) & 0xff);
    // The last write is cut to what is left: 10 bytes give one write of 10, and size 0 leaves an
    // existing but empty file.
    for (size_t done = 0; done < size; done += block.size()) out.write(block.data(), std::min(block.size(), size - done));
    return path;
  }
  static void WaitDone(const ValidatePackageJob& job) {
    // Gives up silently after 60000 sleeps of a millisecond, so callers must check the job
    // themselves.
    for (int i = 0; i < 60000 && !job.done.load(); ++i) Hux::CThread::Sleep(1);
  }

  hux_test::ScopedDataDir dir_;
};

TEST_F(ChecksumThreadTest, DigestOfALargeFileMatchesMd5sum) {
  std::string path = Write("big.bin", 50u << 20);
  std::string expected;
  if (FILE* p = ::popen(("md5sum '" + path + "'").c_str(), "r")) {
    char line[128] = {};
    // The tool prints the digest first, so the first 32 characters of the line are the reference
    // value.
    if (std::fgets(line, sizeof(line), p)) expected.assign(line, 32);
    ::pclose(p);
  }
  ASSERT_EQ(expected.size(), 32u) << "md5sum is part of coreutils";
  ValidatePackageJob job(Hux::FromUtf8(path), u"", 1);
  // 64 KiB steps without a pause. At the default pace of 1 KiB per millisecond these 50 MiB would
  // take about 51 seconds, close to the limit of WaitDone.
  Thread thread(ChecksumPacing{64 * 1024, 0});
  // The thread works on the caller's job, which is declared first and therefore destroyed after
  // the thread.
  thread.Start(&job);
  WaitDone(job);
  EXPECT_EQ(Hux::ToUtf8String(job.computedChecksum), expected);
}

TEST_F(ChecksumThreadTest, EmptyMissingAndDisabledJobsEndDone) {
  ValidatePackageJob empty(Hux::FromUtf8(Write("empty.bin", 0)), u"", 1);
  ValidatePackageJob missing(Hux::FromUtf8(dir_.File("none.bin")), u"", 1);
  ValidatePackageJob disabled(Hux::FromUtf8(Write("off.bin", 10)), u"", 0);
  for (ValidatePackageJob* job : {&empty, &missing, &disabled}) {
    Thread thread;
    thread.Start(job);
    WaitDone(*job);
    EXPECT_EQ(job->done.load(), 1);
    thread.Stop();
    EXPECT_EQ(thread.IsRunning(), 0);
  }
  // An empty file still has a digest, that of zero bytes, which tells it apart from a missing
  // file.
  EXPECT_EQ(empty.computedChecksum, u"d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_TRUE(missing.computedChecksum.IsEmpty());
  EXPECT_TRUE(disabled.computedChecksum.IsEmpty());
}

TEST_F(ChecksumThreadTest, StopMidFileLeavesNoResult) {
  // Paced at 1 KiB per millisecond, 4 MiB take seconds: the stop lands mid-file.
  ValidatePackageJob job(Hux::FromUtf8(Write("mid.bin", 4u << 20)), u"", 1);
  Thread thread;
  thread.Start(&job);
  Hux::CThread::Sleep(20);
  thread.Stop();
  EXPECT_EQ(thread.IsRunning(), 0);
  // Done is set after a stop as well, so a waiter is released, and the missing checksum shows that
  // no partial digest is handed out.
  EXPECT_EQ(job.done.load(), 1);
  EXPECT_TRUE(job.computedChecksum.IsEmpty());
}

}  // namespace
