#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "hux/secret_store.h"
#include "hux/string_convert.h"
#include "kelu_data/messenger_db.h"
#include "messenger_store/messenger_data.h"
#include "store_fakes.h"

namespace store_test {
namespace e2e_storage_test {
namespace {

constexpr char16_t kMe[] = u"me@chat.test";
constexpr char16_t kPrivatePem[] = u"-----BEGIN PRIVATE KEY-----MIIEvQIBADANBgkqhkiG9w0B";
constexpr char16_t kPemPassword[] = u"pem-password-4711";
constexpr char kSessionKey[] = "session-key-bytes-0123456789abcdef";
constexpr char16_t kRecordId[] = u"key-record-id-99";
constexpr char16_t kRecordSecret[] = u"key-record-secret-77";
constexpr char16_t kDeviceKey[] = u"device-private-key-55";

// Whether any file under the folder holds the text, as UTF-8 or as UTF-16LE.
bool FolderHolds(const std::string& folder, const std::u16string& text) {
  std::string utf8 = Hux::Utf16ToUtf8(text);
  std::string utf16;
  for (char16_t c : text) {
    utf16.push_back(static_cast<char>(c & 0xff));
    utf16.push_back(static_cast<char>(c >> 8));
  }
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.find(utf8) != std::string::npos || bytes.find(utf16) != std::string::npos) return true;
  }
  return false;
}

class E2EStorageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    secrets = Hux::SecretStore::OpenKeyFile(env.dir.File("secret.key"));
    ASSERT_NE(secrets, nullptr);
    Hux::HostInstallSecretStore(secrets.get());
    Open();
  }
  void TearDown() override { Hux::HostInstallSecretStore(nullptr); }
  void Open() {
    store = std::make_unique<CKeluMessengerData>();
    store->InitWithAccount(kMe, &sink, {}, {}, nullptr, nullptr);
    ASSERT_NE(store->Database(), nullptr);
  }
  E2EPeerDeviceRecord Device() {
    E2EPeerDeviceRecord device;
    device.UserJid = u"peer@chat.test";
    device.DeviceId = u"dev1";
    device.CertSerial = u"serial1";
    device.Certificate = u"peer-cert";
    device.PrivateKey = kDeviceKey;
    device.AddTime = 5;
    return device;
  }

  StoreEnv env;
  StoreSink sink;
  std::unique_ptr<Hux::SecretStore> secrets;
  std::unique_ptr<CKeluMessengerData> store;
};

TEST_F(E2EStorageTest, SecretsRoundTripAndNeverReachTheFilesInTheClear) {
  IMessengerE2EDBAPI* api = store->E2EDatabase();
  EXPECT_EQ(api->SaveMyCertificate(u"my-cert", kPrivatePem, kPemPassword), 1);
  E2ESessionKeyRecord key;
  key.key_id = u"k1";
  key.session_id = u"s@chat.test";
  key.key = kSessionKey;
  key.creation_time = Hux::Time::Now();
  EXPECT_NE(api->SaveSessionKey(key), 0);
  EXPECT_NE(api->SaveKeyRecord({kRecordId, u"two", kRecordSecret, u"four"}), 0);
  EXPECT_NE(api->AddDevice(Device(), 0), -1);

  store->Reset();
  Open();
  api = store->E2EDatabase();
  Hux::CStringW cert, pem, password;
  EXPECT_EQ(api->LoadMyCertificate(cert, pem, password), 1);
  EXPECT_EQ(cert, u"my-cert");
  EXPECT_EQ(pem, kPrivatePem);
  EXPECT_EQ(password, kPemPassword);
  std::vector<E2ESessionKeyRecord> keys;
  EXPECT_EQ(api->LoadSessionKeys(keys), 1);
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0].key, Hux::CStringA(kSessionKey));
  WideStringQuad record{{}, u"two", {}, u"four"};
  EXPECT_EQ(api->LoadKeyRecord(kRecordId, record), 1);
  EXPECT_EQ(record.s1, kRecordId);
  EXPECT_EQ(record.s3, kRecordSecret);
  WideStringQuad otherFourth{{}, u"two", {}, u"other"};
  EXPECT_EQ(api->LoadKeyRecord(kRecordId, otherFourth), 0);
  std::map<Hux::CStringW, E2EPeerDeviceRecord> devices;
  EXPECT_EQ(api->LoadDevices(u"peer@chat.test", devices), 1);
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(devices.begin()->second.PrivateKey, kDeviceKey);
  EXPECT_EQ(devices.begin()->second.Certificate, u"peer-cert");

  store->Reset();
  for (const char16_t* secret : {kPrivatePem, kPemPassword, kRecordId, kRecordSecret, kDeviceKey, u"my-cert"})
    EXPECT_FALSE(FolderHolds(env.dir.path(), secret)) << Hux::Utf16ToUtf8(std::u16string_view(secret));
  EXPECT_FALSE(FolderHolds(env.dir.path(), Hux::Utf8ToUtf16(kSessionKey)));
}

TEST_F(E2EStorageTest, WithoutTheSecretStoreNothingSecretIsWritten) {
  Hux::HostInstallSecretStore(nullptr);
  IMessengerE2EDBAPI* api = store->E2EDatabase();
  EXPECT_EQ(api->SaveMyCertificate(u"c", kPrivatePem, kPemPassword), 0);
  E2ESessionKeyRecord key;
  key.key_id = u"k1";
  key.key = kSessionKey;
  EXPECT_EQ(api->SaveSessionKey(key), 0);
  EXPECT_EQ(api->SaveKeyRecord({kRecordId, u"two", kRecordSecret, u"four"}), 0);
  EXPECT_EQ(api->AddDevice(Device(), 0), -1);
  EXPECT_EQ(api->UpdateDevice(Device(), 0), -1);
  Hux::CStringW stored;
  EXPECT_EQ(env.db->LoadStringValue(u"e2e_my_private_pem", stored), 0);
  // Mode 1 writes only the plain fields and needs no secret store.
  EXPECT_EQ(env.db->GetE2EStore()->AddDevice(Device()) != -1, true);
  EXPECT_NE(api->UpdateDevice(Device(), 1), 0);
}

TEST_F(E2EStorageTest, SealedValuesThatDoNotOpenReadAsEmpty) {
  IMessengerE2EDBAPI* api = store->E2EDatabase();
  EXPECT_EQ(api->SaveMyCertificate(u"cert", u"", kPemPassword), 1);
  Hux::CStringW stored;
  EXPECT_EQ(env.db->LoadStringValue(u"e2e_my_private_pem", stored), 1);
  EXPECT_TRUE(stored.IsEmpty());
  EXPECT_NE(api->AddDevice(Device(), 0), -1);
  // A key of another installation opens nothing.
  auto other = Hux::SecretStore::OpenKeyFile(env.dir.File("other.key"));
  Hux::HostInstallSecretStore(other.get());
  Hux::CStringW cert = u"x", pem = u"x", password = u"x";
  EXPECT_EQ(api->LoadMyCertificate(cert, pem, password), 1);
  EXPECT_TRUE(cert.IsEmpty() && pem.IsEmpty() && password.IsEmpty());
  E2EPeerDeviceRecord device;
  device.UserJid = u"peer@chat.test";
  device.CertSerial = u"serial1";
  EXPECT_EQ(api->LoadDevice(device), 1);
  EXPECT_TRUE(device.PrivateKey.IsEmpty());
  EXPECT_EQ(api->AddDevice(Device(), 1), -1);
  Hux::HostInstallSecretStore(secrets.get());
}

TEST_F(E2EStorageTest, SerialAndOwnDeviceListVersion) {
  IMessengerE2EDBAPI* api = store->E2EDatabase();
  Hux::CStringW serial;
  int64_t time = 42;
  EXPECT_EQ(api->LoadMySerial(serial, time), 0);
  env.db->SaveStringValue(u"e2ev2_my_csn", u"csn-1");
  EXPECT_EQ(api->LoadMySerial(serial, time), 0);
  EXPECT_EQ(serial, u"csn-1");
  EXPECT_EQ(api->SaveMySerial(u"csn-2", -7), 1);
  EXPECT_EQ(api->LoadMySerial(serial, time), 1);
  EXPECT_EQ(time, -7);
  env.db->SaveStringValue(u"e2ev2_prev_cert_time", u"12x");
  EXPECT_EQ(api->LoadMySerial(serial, time), 1);
  EXPECT_EQ(time, -7);

  // The own version is saved when asked and read back at the next open.
  EXPECT_EQ(store->SetBuddyDeviceListVersion(store->GetMyself(), u"v9", 1), 1);
  store->Reset();
  Open();
  EXPECT_EQ(store->GetMyself()->GetDeviceListVersion(), u"v9");
  EXPECT_NE(store->GetMyself()->GetDeviceListSyncTime(), 0);
  env.db->Fail("SaveStringValue");
  EXPECT_EQ(store->SaveMyDeviceListVersion(u"v10", 1), 0);
}

}  // namespace
}  // namespace e2e_storage_test
}  // namespace store_test
