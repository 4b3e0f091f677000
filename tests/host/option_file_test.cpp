// A file an option names is read whole when it is a regular file within its bound, and refused at once
// otherwise: one byte past the bound, a folder, a FIFO (also one no program writes to, which would hold an open
// that waits for a writer), a device.

#include "tools/kchat-host/option_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "host_run.h"

namespace option_file_test {

TEST(OptionFileTest, ARegularFileWithinItsBoundIsReadAndAnythingElseRefused) {
  constexpr size_t kBound = 64;
  host_test::ScratchFolder folder;
  const std::string exact = folder.path() + "/exact", over = folder.path() + "/over", empty = folder.path() + "/empty",
                    fifo = folder.path() + "/fifo";
  std::ofstream(exact) << std::string(kBound, 'x');
  std::ofstream(over) << std::string(kBound + 1, 'x');
  std::ofstream(empty).flush();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string path;
    OptionFileRead read;
    size_t size;  // of the text read
  };
  for (const Case& c : {
           Case{exact, OptionFileRead::kRead, kBound},
           Case{empty, OptionFileRead::kRead, 0},
           Case{over, OptionFileRead::kTooLarge, 0},
           Case{folder.path(), OptionFileRead::kNotRegularFile, 0},
           Case{fifo, OptionFileRead::kNotRegularFile, 0},
           Case{"/dev/zero", OptionFileRead::kNotRegularFile, 0},
           Case{folder.path() + "/missing", OptionFileRead::kCannotRead, 0},
       }) {
    std::string text = "before";
    const OptionFileRead read = ReadOptionFile(c.path, kBound, &text);
    EXPECT_EQ(read, c.read) << c.path;
    if (read == OptionFileRead::kRead) {
      EXPECT_EQ(text, std::string(c.size, 'x')) << c.path;
    }
  }
  EXPECT_EQ(OptionFileProblem(OptionFileRead::kTooLarge, "1 MiB"), "is larger than 1 MiB");
  EXPECT_EQ(OptionFileProblem(OptionFileRead::kNotRegularFile, "1 MiB"), "is not a regular file");
}

}  // namespace option_file_test
