// Two hosts on one machine share an end-to-end key directory: what one registers the other lists, with
// its certificate checked against the folder's test authority.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "tests/host/host_run.h"

namespace {

using host_test::HasLine;
using host_test::RunHost;

TEST(HostE2EDirectoryTest, ASecondHostSeesTheFirstHostsDevice) {
  host_test::ScratchFolder folder;
  const std::string dir = folder.path() + "/e2e";
  const std::string option = "--e2e-directory " + dir;
  auto first = RunHost("e2e-register alice@localhost pc\nquit\n", option);
  ASSERT_TRUE(HasLine(first.out, "host: e2e registered alice@localhost pc serial=1")) << first.out;
  auto second = RunHost("e2e-register bob@localhost laptop\ne2e-devices alice@localhost\nquit\n", option);
  EXPECT_TRUE(HasLine(second.out, "host: e2e registered bob@localhost laptop serial=2")) << second.out;
  EXPECT_TRUE(HasLine(second.out, "host: e2e device alice@localhost pc serial=1 cert=ok")) << second.out;
  EXPECT_TRUE(HasLine(second.out, "host: e2e devices alice@localhost version=1 count=1")) << second.out;

  // The authority's key stays private to the user.
  struct stat st {};
  ASSERT_EQ(stat((dir + "/ca-key.pem").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 077, 0u);

  // A device whose certificate another authority signed is listed but refused.
  const std::string other = folder.path() + "/other";
  auto third = RunHost("e2e-register carol@localhost pc\nquit\n", "--e2e-directory " + other);
  ASSERT_TRUE(HasLine(third.out, "host: e2e registered carol@localhost pc serial=1")) << third.out;
  {
    std::ifstream in(other + "/e2e-directory.json", std::ios::binary);
    std::ofstream(dir + "/e2e-directory.json", std::ios::binary | std::ios::trunc) << in.rdbuf();
  }
  auto fourth = RunHost("e2e-devices carol@localhost\nquit\n", option);
  EXPECT_TRUE(HasLine(fourth.out, "host: e2e device carol@localhost pc serial=1 cert=refused")) << fourth.out;
}

}  // namespace
