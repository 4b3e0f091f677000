// Crash-report properties reach the reporter library only when the process has loaded it, under its name or a
// versioned one.

#include "meetings/crash_report.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "process_test_util.h"

namespace {

using LastFn = int (*)(const char16_t** name, const char16_t** value);

// Loads one stub library through symlinks with different names, so the file name alone decides
// whether a property arrives.
TEST(CrashReportTest, PropertyReachesOnlyALoadedReporterOfItsName) {
  SetCrashReportRecorder(nullptr);
  const std::string stub = process_test::BinDir() + "/crash_report/libkCrashReport.so";
  ASSERT_TRUE(std::filesystem::exists(stub)) << stub;
  EXPECT_EQ(AddCrashReportProperty(u"name", u"value", 1), -1);  // nothing loaded

  // mkdtemp overwrites the X's in place, so this must be a writable array.
  char folderTemplate[] = "/tmp/crash_report_test_XXXXXX";
  ASSERT_NE(mkdtemp(folderTemplate), nullptr);
  const std::filesystem::path folder = folderTemplate;
  const struct {
    const char* file;
    bool reached;
  } cases[] = {{"libkCrashReport.so", true}, {"libkCrashReport.so.1", true}, {"libkCrashReporter.so", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::filesystem::path link = folder / c.file;
    std::filesystem::create_symlink(stub, link);
    // RTLD_LOCAL keeps the stub's symbols out of the global scope, so the test looks them up
    // through this handle.
    void* handle = dlopen(link.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    auto last = reinterpret_cast<LastFn>(dlsym(handle, "FakeCrashReportLast"));
    ASSERT_NE(last, nullptr);
    // 0x101 is 257 and its low byte is 1, so a flag passed on whole would fail the check below.
    EXPECT_EQ(AddCrashReportProperty(u"meeting", u"12345", 0x101), c.reached ? 7 : -1);
    const char16_t* name = nullptr;
    const char16_t* value = nullptr;
    const int flag = last(&name, &value);
    if (c.reached) {
      EXPECT_EQ(flag, 1);  // the low byte of the flag
      EXPECT_EQ(std::u16string(name), u"meeting");
      EXPECT_EQ(std::u16string(value), u"12345");
    } else {
      // Asking the stub itself shows that the call never arrived, which the -1 result alone would
      // not prove.
      EXPECT_EQ(flag, -1);
    }
    // The stub must unload before the next pass: the loader recognises the same file behind
    // another symlink and would keep the old name and recorded values.
    EXPECT_EQ(dlclose(handle), 0);
    std::filesystem::remove(link);
  }
  std::filesystem::remove_all(folder);
  EXPECT_EQ(AddCrashReportProperty(u"name", u"value", 1), -1);  // unloaded again
}

}  // namespace
