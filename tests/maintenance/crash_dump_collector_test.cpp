/*
 * Builds crash folders on disk in the log directory of the host doubles, runs CrashDumpCollector
 * over them, and checks both the uploads the fake web service saw and the folders that remain.
 * Folder names, file names and the security mode decide whether something is uploaded, deleted or
 * left alone.
 */
#include "maintenance/crash_dump_collector.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "fake_web_service.h"
#include "hux/security_state.h"
#include "hux/string_convert.h"
#include "scoped_host_doubles.h"

namespace {

namespace fs = std::filesystem;
constexpr int kUpload = 4;

class CrashDumpCollectorTest : public ::testing::Test {
 protected:
  // Folder names are appended to logs_ without a slash, so the returned directory has to end with
  // a separator.
  void SetUp() override {
    Hux::CStringW logs;
    logs_ = Hux::ToUtf8String(GetLogsDirectory(logs));
    fs::create_directories(logs_);
  }
  // The security mode is set through a free function and outlives the fixture, so it is switched
  // off again for the tests that follow.
  void TearDown() override { Hux::BAASecurity_Update(0); }
  void File(const std::string& folder, const std::string& name) {
    fs::create_directories(logs_ + folder);
    std::ofstream(logs_ + folder + "/" + name) << "x";
  }
  std::vector<std::string> Uploads() const {
    std::vector<std::string> out;
    for (const auto& c : ws_.CallsTo(hux_test::kWsMaintenance, kUpload)) out.push_back(c.args);
    return out;
  }
  // Ids and count are cleared first, so results describe this walk alone.
  int Run(QV_webservice::IQVWebServiceAPI* uploader) {
    count_ = 0;
    ids_.clear();
    CrashDumpCollector::CollectAndUpload(uploader, ids_, count_);
    return count_;
  }

  hux_test::ScopedHostDoubles doubles_;
  hux_test::FakeWebService ws_;
  std::string logs_;
  std::vector<Hux::CStringW> ids_;
  int count_ = 0;
};

TEST_F(CrashDumpCollectorTest, UploadsAtMostNineFoldersDumpFirst) {
  for (int i = 0; i < 12; ++i) {
    std::string folder = "kelucrash_" + std::to_string(100 + i);
    // The dump is created between two logs, so neither creation order nor name order alone would
    // put it first.
    File(folder, "a.log");
    File(folder, "qvxcrash_" + std::to_string(i) + ".dmp");
    File(folder, "b.log");
  }
  EXPECT_EQ(Run(&ws_), 9);
  auto uploads = Uploads();
  ASSERT_EQ(uploads.size(), 9u);
  EXPECT_EQ(ids_.size(), 9u);
  for (const auto& args : uploads) {
    EXPECT_NE(args.find("\"\", [\"" + logs_ + "kelucrash_"), std::string::npos) << args;
    // The arguments end with the number of files: two logs and one dump.
    EXPECT_EQ(args.substr(args.size() - 4), "], 3") << args;
    size_t dump = args.find("qvxcrash_"), log = args.find(".log");
    EXPECT_LT(dump, log) << "dump first: " << args;
  }
  int left = 0;
  for (const auto& e : fs::directory_iterator(logs_)) left += e.is_directory();
  EXPECT_EQ(left, 12) << "uploaded folders stay until a sent marker shows";
}

TEST_F(CrashDumpCollectorTest, DeletesSentEmptyAndSecondHangFolders) {
  File("kelucrash_zip", "logs.zip");
  File("kelucrash_sent", "a.log");
  File("kelucrash_sent", "b.log");
  File("kelucrash_sent", "log_file_sent_1");
  File("kelucrash_hang1", "qvxcrash_hang_1.dmp");
  File("kelucrash_hang2", "qvxcrash_hang_2.dmp");
  File("kelucrashX", "qvxcrash_3.dmp");  // no underscore: not a crash folder
  std::ofstream(logs_ + "kelucrash_file") << "x";
  Run(&ws_);
  EXPECT_FALSE(fs::exists(logs_ + "kelucrash_zip"));
  EXPECT_FALSE(fs::exists(logs_ + "kelucrash_sent"));
  EXPECT_TRUE(fs::exists(logs_ + "kelucrashX"));
  EXPECT_TRUE(fs::exists(logs_ + "kelucrash_file"));
  // Which hang folder survives depends on the order of the directory walk, so only the sum is
  // checked.
  int hangLeft = fs::exists(logs_ + "kelucrash_hang1") + fs::exists(logs_ + "kelucrash_hang2");
  EXPECT_EQ(hangLeft, 1) << "one hang dump per run is uploaded, the other deleted";
  EXPECT_EQ(Uploads().size(), 1u);
}

TEST_F(CrashDumpCollectorTest, FolderContributesItsFirstSixteenFiles) {
  for (int i = 0; i < 20; ++i) File("kelucrash_big", "f" + std::to_string(i) + ".log");
  Run(&ws_);
  ASSERT_EQ(Uploads().size(), 1u);
  // Of the 20 files 16 are sent, and the file count at the end of the arguments says so.
  EXPECT_EQ(Uploads()[0].substr(Uploads()[0].size() - 5), "], 16");
}

TEST_F(CrashDumpCollectorTest, DataSecurityModeDeletesFilesInsteadOfUploading) {
  Hux::BAASecurity_Update(1);
  File("kelucrash_1", "qvxcrash_1.dmp");
  File("kelucrash_1", "a.log");
  // The folder still counts as handled although nothing is sent; its files go and the empty folder
  // stays.
  EXPECT_EQ(Run(&ws_), 1);
  EXPECT_TRUE(Uploads().empty());
  EXPECT_TRUE(fs::exists(logs_ + "kelucrash_1"));
  EXPECT_TRUE(fs::is_empty(logs_ + "kelucrash_1"));
}

TEST_F(CrashDumpCollectorTest, WithoutUploaderTheWalkStopsAfterOneFolder) {
  File("kelucrash_1", "a.log");
  File("kelucrash_2", "a.log");
  // A null uploader is accepted: one folder is counted, the walk ends and both folders stay on
  // disk.
  EXPECT_EQ(Run(nullptr), 1);
  EXPECT_TRUE(fs::exists(logs_ + "kelucrash_1") && fs::exists(logs_ + "kelucrash_2"));
}

}  // namespace
