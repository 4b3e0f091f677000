// A stand-in for the crash reporter library ("kCrashReport.dll", here libkCrashReport.so): it keeps the last
// property it was given, so tests can see a property reach a reporter the process has loaded.

#include <string>

namespace {
std::u16string g_name;
std::u16string g_value;
int g_flag = -1;
}  // namespace

extern "C" __attribute__((visibility("default"))) int crAddPropertyW(const char16_t* name, const char16_t* value,
                                                                     unsigned char flag) {
  g_name = name ? name : u"";
  g_value = value ? value : u"";
  g_flag = flag;
  return 7;
}

// The last property given, for the tests; the flag is -1 before any.
extern "C" __attribute__((visibility("default"))) int FakeCrashReportLast(const char16_t** name,
                                                                          const char16_t** value) {
  *name = g_name.c_str();
  *value = g_value.c_str();
  return g_flag;
}
