// The plug-in manifest "version.json" left in an update folder: read as the ready-package check reads it.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "hux/string_convert.h"
#include "maintenance/plugin_download_helper.h"
#include "scoped_data_dir.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // One folder serves the whole run, so each input has to replace the manifest of the one before,
  // hence trunc.
  static hux_test::ScopedDataDir dir;
  // The stream is a temporary: it closes at the end of the statement, so the bytes are on disk
  // before the reader opens them.
  std::ofstream(dir.File("version.json"), std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  std::ofstream(dir.File("4.1.0.msi")) << "pkg";
  ReadReadyPackageVersion(dir.wpath() + u"/", u"1.0.0");
  Hux::CStringW text = Hux::FromUtf8(std::string(reinterpret_cast<const char*>(data), size));
  int major = 0, minor = 0, build = 0;
  ParsePluginVersion(text, major, minor, build);
  ComparePluginVersions(text, u"4.1.0");
  return 0;
}
