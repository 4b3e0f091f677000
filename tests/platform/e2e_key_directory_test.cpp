// The web-service stand-in's end-to-end server: registration, device lists, key ciphers, and a folder
// shared by two hosts.

#include "platform/testing/e2e_key_directory.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "platform/testing/scoped_data_dir.h"
#include "qv_webservice/xms_requests.h"

namespace {

using namespace QV_webservice;
using hux_test::E2EKeyDirectory;

// The stand-in never calls a reply; the records only need to be concrete.
template <typename Base>
struct Req : Base {
  int OnRequestDone() override { return 0; }
};

// Sends one registration that has to succeed and hands back its serial. The checks are EXPECT, so
// a refusal is reported and the caller still goes on with the serial the record holds.
Hux::CStringA Register(E2EKeyDirectory& dir, const char* jid, const char* device, const char* cert,
                       const char* previous = "") {
  Req<XMS_RegMyCert> r;
  r.userId = jid;
  r.deviceId = device;
  r.certificate = cert;
  r.previousSerial = previous;
  EXPECT_TRUE(dir.Answer(&r));
  EXPECT_EQ(r.resultCode, 0);
  return r.serial;
}

std::vector<PeerDeviceAnswerItem> Query(E2EKeyDirectory& dir, std::vector<PeerDeviceQueryItem> items) {
  Req<XMS_QueryPeerDevices> r;
  r.queryItems = std::move(items);
  EXPECT_TRUE(dir.Answer(&r));
  return r.answerItems;
}

// Steps build on each other: the serials and versions from the registrations are what the later
// query, bind and cipher lookup are measured against.
TEST(E2EKeyDirectoryTest, RegistersListsBindsAndHandsOutCiphers) {
  E2EKeyDirectory dir;
  const Hux::CStringA a1 = Register(dir, "alice@example", "pc", "certA1");
  const Hux::CStringA b1 = Register(dir, "bob@example", "pc", "certB1");
  EXPECT_NE(a1, b1);
  // The same device registering again replaces its certificate.
  const Hux::CStringA a2 = Register(dir, "alice@example", "pc", "certA2", a1.c_str());
  Register(dir, "alice@example", "phone", "certA3");
  Req<XMS_RegMyCert> bad;
  bad.userId = "x@example";
  EXPECT_TRUE(dir.Answer(&bad));
  EXPECT_NE(bad.resultCode, 0);

  // Three items give four answers. An item without serials gets one answer for the user; one that
  // lists serials gets one answer for each, so {b1, a2} fills answers[2] and answers[3].
  auto answers = Query(dir, {{"alice@example", "0", {}}, {"bob@example", "1", {}}, {"alice@example", "", {b1, a2}}});
  ASSERT_EQ(answers.size(), 4u);
  // Alice registered three times, which makes version 3, though only two devices remain because
  // certA2 took the place of certA1.
  EXPECT_EQ(answers[0].version, "3");
  ASSERT_EQ(answers[0].devices.size(), 2u);
  EXPECT_EQ(answers[0].devices[0].certificate, u"certA2");
  EXPECT_EQ(answers[1].version, "1");
  EXPECT_TRUE(answers[1].devices.empty());  // the asker's version is current
  EXPECT_TRUE(answers[2].devices.empty());  // bob's serial is not alice's
  ASSERT_EQ(answers[3].devices.size(), 1u);
  EXPECT_TRUE(answers[3].version.IsEmpty());

  Req<XMS_BindCertsWithKey> bind;
  bind.serial = a2;
  bind.keyId = "kc_1";
  // Bob is bound at his current version 1. Alice is at 3 by now, so the 2 given here puts her in
  // usersToBindAgain while the bind as a whole still succeeds.
  bind.users = {{"bob@example", "1", {{"pc", b1, "W1:S1"}}}, {"alice@example", "2", {{"phone", "x", "W2:S2"}}}};
  ASSERT_TRUE(dir.Answer(&bind));
  EXPECT_EQ(bind.xmsResultCode, 0);
  EXPECT_EQ(bind.usersToBindAgain, std::vector<Hux::CStringA>{"alice@example"});  // version 2 is old
  Req<XMS_BindCertsWithKey> stranger = bind;
  stranger.serial = "999";
  dir.Answer(&stranger);
  EXPECT_NE(stranger.xmsResultCode, 0);

  Req<XMS_QueryKeyCipher> q;
  q.keyId = "kc_1";
  // No cipher was bound for 77, so the lookup has to fall back on olderSerials; targetSerial then
  // tells which serial the cipher belongs to.
  q.serial = "77";
  q.olderSerials = {b1};
  ASSERT_TRUE(dir.Answer(&q));
  EXPECT_EQ(q.xmsResultCode, 0);
  EXPECT_EQ(q.senderJid, "alice@example");
  EXPECT_EQ(q.senderSerial, a2);
  EXPECT_EQ(q.targetSerial, b1);
  EXPECT_EQ(q.keyCipher, "W1:S1");
  q.olderSerials.clear();
  dir.Answer(&q);
  EXPECT_EQ(q.xmsResultCode, 5);  // no cipher for this device
}

TEST(E2EKeyDirectoryTest, TwoHostsShareAFolderAndADamagedFileIsRefused) {
  hux_test::ScopedDataDir data;
  const std::string folder = data.File("e2e");
  // Both hosts exist before anything is registered, so what one learns of the other has to come
  // through the folder during later calls.
  E2EKeyDirectory first(folder), second(folder);
  const Hux::CStringA a = Register(first, "alice@example", "pc", "certA");
  const Hux::CStringA b = Register(second, "bob@example", "pc", "certB");
  EXPECT_NE(a, b);
  auto answers = Query(second, {{"alice@example", "", {}}});
  ASSERT_EQ(answers.size(), 1u);
  ASSERT_EQ(answers[0].devices.size(), 1u);
  EXPECT_EQ(first.Snapshot(), second.Snapshot());

  const std::string path = folder + "/e2e-directory.json";
  std::ifstream in(path);
  const std::string good((std::istreambuf_iterator<char>(in)), {});
  hux_test::E2EDirectoryState state;
  ASSERT_TRUE(hux_test::ParseE2EDirectory(good, &state));
  // Parsing and writing again must give the same bytes.
  EXPECT_EQ(hux_test::WriteE2EDirectory(state), good);
  // In turn: JSON cut short, the wrong top-level type, a device with an empty serial, and a next
  // serial of 0.
  for (const char* bad : {"{", "[]", R"({"nextSerial":1,"users":{"a":{"version":1,"devices":[{"serial":""}]}},
                          "ciphers":[]})",
                          R"({"nextSerial":0,"users":{},"ciphers":[]})"}) {
    // The temporary stream closes at the end of this statement, so the damaged text is on disk
    // before the request reads it.
    std::ofstream(path) << bad;
    Req<XMS_RegMyCert> r;
    r.userId = "carol@example";
    r.deviceId = "pc";
    r.certificate = "certC";
    // Unlike the incomplete registration above, which was answered with an error code, this one is
    // not answered at all: Answer gives false.
    EXPECT_FALSE(first.Answer(&r)) << bad;
    EXPECT_NE(r.resultCode, 0) << bad;
    std::ifstream again(path);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(again)), {}), bad);  // left as it was
  }
}

}  // namespace
