// Where a file stands in the newest-first order: by its time, or by its earliest share when it has a share
// info; a share info without any share puts the file after every dated one.

#include "messenger_files/local_file_order.h"

#include <gtest/gtest.h>

#include "messenger_files/file_share_info.h"
#include "messenger_files/kelu_file_kinds.h"

namespace {

using namespace ns_kelu_messager;

TEST(LocalFileOrderTest, ASharedFileWithoutAShareGoesAfterEveryDatedOne) {
  CKeluRawFile old(u"s"), recent(u"s"), shared(u"s"), unshared(u"s");
  old.SetFileTime(1);
  recent.SetFileTime(5000);
  shared.SetFileTime(1);  // its share counts, not its time
  unshared.SetFileTime(9000);
  CKeluFileShareInfo sharedInfo, emptyInfo;
  auto* action = new CKeluFileShareAction();
  action->SetShareTime(7000);
  sharedInfo.AddAction(action);
  shared.SetShareInfo(&sharedInfo);
  unshared.SetShareInfo(&emptyInfo);

  const NewestKey keyOld = NewestKeyOf(&old), keyRecent = NewestKeyOf(&recent), keyShared = NewestKeyOf(&shared),
                  keyUnshared = NewestKeyOf(&unshared), keyNone = NewestKeyOf(nullptr);
  struct Case {
    const char* what;
    NewestKey a, b;
    bool aFirst;
  } cases[] = {
      {"shared at 7000 before a file of time 5000", keyShared, keyRecent, true},
      {"a file of time 5000 before one of time 1", keyRecent, keyOld, true},
      {"a file of time 1 before a share info without a share", keyOld, keyUnshared, true},
      {"a share info without a share after a share", keyUnshared, keyShared, false},
      {"two share infos without a share: neither first", keyUnshared, keyUnshared, false},
      {"a share info without a share before no file", keyUnshared, keyNone, true},
  };
  for (const Case& c : cases) EXPECT_EQ(IsNewer(c.a, c.b), c.aFirst) << c.what;
  shared.SetShareInfo(nullptr);
  unshared.SetShareInfo(nullptr);
}

}  // namespace
