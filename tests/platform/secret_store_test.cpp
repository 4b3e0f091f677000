/*
 * Checks that the secret store encrypts under a key kept in the data directory's secret.key, binds
 * a sealed value to a context string, and derives further keys by label. One group of tests uses
 * the default store, whose key is created when the directory has none. The other writes a known
 * key file first, so that sealed bytes and derived keys can be compared with fixed values and with
 * OpenSSL. A ScopedDataDir has to exist before a default store is opened, since it decides where
 * the key lives.
 */
#include "hux/secret_store.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>
#include <vector>

#include "hux/main_db.h"
#include "kelu_data/app_prop_data.h"
#include "scoped_data_dir.h"

namespace {

// Reads in binary so that the bytes compare exactly; a file that cannot be opened gives an empty
// string.
std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Writes the low byte first, so "S" becomes 53 00. This is how wide text would lie in a file on a
// little-endian machine.
std::string Utf16Le(std::u16string_view s) {
  std::string out;
  for (char16_t c : s) {
    out += static_cast<char>(c & 0xFF);
    out += static_cast<char>(c >> 8);
  }
  return out;
}

TEST(SecretStoreTest, SealedValuesOpenOnlyUnchangedUnderTheSameKeyAndContext) {
  hux_test::ScopedDataDir dir;
  auto store = Hux::SecretStore::OpenDefault();
  ASSERT_TRUE(store);
  std::string secret = "refresh-token-\x01\x00-42";
  // Ends the value with a NUL, so a store that relied on a terminator instead of the length would
  // lose a byte.
  secret.push_back('\0');
  auto a = store->Seal(secret, "account.refresh");
  auto b = store->Seal(secret, "account.refresh");
  ASSERT_FALSE(a.empty());
  EXPECT_NE(a, b);  // a fresh nonce each time

  std::string opened;
  EXPECT_TRUE(store->Open(a, opened, "account.refresh"));
  EXPECT_EQ(opened, secret);
  // The context is not stored as a readable label to compare by hand; opening with a different one
  // simply fails, so a value cannot be moved from one field to another.
  EXPECT_FALSE(store->Open(a, opened, "account.password"));
  auto tampered = a;
  // Flips a single bit in the middle, which authentication must notice.
  tampered[tampered.size() / 2] ^= 1;
  EXPECT_FALSE(store->Open(tampered, opened, "account.refresh"));
  EXPECT_FALSE(store->Open(std::vector<uint8_t>(a.begin(), a.begin() + 20), opened, "account.refresh"));
  // An empty secret is still sealed and opens as empty, so empty and failed remain distinct
  // through the return value.
  auto empty = store->Seal("");
  EXPECT_TRUE(store->Open(empty, opened));
  EXPECT_EQ(opened, "");

  // The same key file opens it again; another data directory's key does not.
  auto again = Hux::SecretStore::OpenDefault();
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->Open(a, opened, "account.refresh"));
  // From here the default data directory is the new one, so the next OpenDefault makes a key of
  // its own.
  hux_test::ScopedDataDir other;
  auto foreign = Hux::SecretStore::OpenDefault();
  ASSERT_TRUE(foreign);
  EXPECT_FALSE(foreign->Open(a, opened, "account.refresh"));

  struct stat st {};
  // Looks at the first directory, through dir, although other is now the current one. The key file
  // must be 32 bytes and readable and writable by its owner alone.
  ASSERT_EQ(stat(dir.File("secret.key").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 32);
}

TEST(SecretStoreTest, TextFormRoundTripsAnyWideText) {
  hux_test::ScopedDataDir dir;
  auto store = Hux::SecretStore::OpenDefault();
  ASSERT_TRUE(store);
  // Holds a surrogate pair and a lone surrogate. The latter is not valid UTF-16 and has no UTF-8
  // form, so a strict conversion on the way would change the text.
  Hux::CStringW secret(std::u16string(u"p\u00e4ss \U0001F511 \xD800 end"));
  Hux::CStringW sealed = store->SealText(secret, "ctx");
  EXPECT_TRUE(Hux::SecretStore::IsSealedText(sealed));
  EXPECT_FALSE(Hux::SecretStore::IsSealedText(secret));
  Hux::CStringW opened(u"before");
  EXPECT_TRUE(store->OpenText(sealed, opened, "ctx"));
  EXPECT_EQ(opened, secret);
  Hux::CStringW broken = sealed.Left(sealed.GetLength() - 4);
  opened = u"before";
  EXPECT_FALSE(store->OpenText(broken, opened, "ctx"));
  // Has the prefix of sealed text but no decodable content, so passing the prefix test is not
  // enough to open.
  EXPECT_FALSE(store->OpenText(u"enc1:@@@@", opened, "ctx"));
  EXPECT_FALSE(store->OpenText(secret, opened, "ctx"));
  EXPECT_EQ(opened, u"before");
}

TEST(SecretStoreTest, ADamagedKeyFileIsRefusedNotReplaced) {
  hux_test::ScopedDataDir dir;
  std::ofstream(dir.File("secret.key")) << "short";
  EXPECT_EQ(Hux::SecretStore::OpenDefault(), nullptr);
  // The damaged file must be left as found: a fresh key in its place could not open anything
  // sealed under the old one.
  EXPECT_EQ(FileBytes(dir.File("secret.key")), "short");
}

TEST(SecretStoreTest, DatabaseAndKeyFileHoldNoSecretInTheClear) {
  hux_test::ScopedDataDir dir;
  const std::u16string secret = u"S3cr3t-Passw0rd-Refresh-Token-Value";
  {
    // The inner block closes the database and the store before the files are scanned, so that
    // pending writes have reached the disk.
    auto store = Hux::SecretStore::OpenDefault();
    auto db = Hux::MainDB::OpenDefault();
    ASSERT_TRUE(store && db);
    auto props = kelu_data::CreateSqliteAppPropData(*db);
    Hux::CStringW sealed = store->SealText(Hux::CStringW(secret), "CORVEL_DATA/token");
    ASSERT_TRUE(props->WriteText(u"token", sealed.c_str(), u"CORVEL_DATA", 1));
    Hux::CStringW read;
    ASSERT_TRUE(props->ReadText(u"token", read, u"CORVEL_DATA", 1));
    Hux::CStringW opened;
    ASSERT_TRUE(store->OpenText(read, opened, "CORVEL_DATA/token"));
    EXPECT_EQ(opened, Hux::CStringW(secret));
  }
  // Copying unit by unit gives correct UTF-8 just because the secret is pure ASCII.
  std::string utf8(secret.begin(), secret.end());
  std::string utf16 = Utf16Le(secret);
  int filesSeen = 0;
  for (auto& e : std::filesystem::directory_iterator(dir.path())) {
    if (!e.is_regular_file()) continue;
    std::string bytes = FileBytes(e.path().string());
    ++filesSeen;
    EXPECT_EQ(bytes.find(utf8), std::string::npos) << e.path();
    EXPECT_EQ(bytes.find(utf16), std::string::npos) << e.path();
    // The first 12 characters are searched for too, 24 bytes in UTF-16, so a secret split across
    // database pages would still be found by its start.
    EXPECT_EQ(bytes.find(utf8.substr(0, 12)), std::string::npos) << e.path();
    EXPECT_EQ(bytes.find(utf16.substr(0, 24)), std::string::npos) << e.path();
  }
  // Without this the test would pass on an empty directory, where the loop checks nothing.
  EXPECT_GE(filesSeen, 2);  // main.db and secret.key at least
}

}  // namespace

namespace {

TEST(SecretStoreTest, DerivedKeysAreStablePerLabelAndNotTheStoredKey) {
  hux_test::ScopedDataDir dir;
  // Each key comes from a store opened anew, so equal results show that the derivation depends on
  // the key file and label, not on the instance.
  auto a = Hux::SecretStore::OpenDefault()->DeriveKey("e2e-local-protection");
  auto b = Hux::SecretStore::OpenDefault()->DeriveKey("e2e-local-protection");
  auto c = Hux::SecretStore::OpenDefault()->DeriveKey("meeting-process-protector");
  ASSERT_EQ(a.size(), 32u);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  std::string keyFile = FileBytes(dir.File("secret.key"));
  EXPECT_NE(std::string(a.begin(), a.end()), keyFile);
}

// Writes the bytes 0 to 31 as the key file and opens a store on it, which makes results
// reproducible. The stream is closed by its block before the file is opened again.
std::unique_ptr<Hux::SecretStore> FixedKeyStore(const hux_test::ScopedDataDir& dir) {
  std::string key;
  for (int i = 0; i < 32; ++i) key.push_back(static_cast<char>(i));
  {
    std::ofstream out(dir.File("fixed.key"), std::ios::binary);
    out << key;
  }
  ::chmod(dir.File("fixed.key").c_str(), 0600);
  return Hux::SecretStore::OpenKeyFile(dir.File("fixed.key"));
}

// Takes two digits at a time, so "0164" gives 1 and 100; a single digit left at the end is
// dropped.
std::vector<uint8_t> FromHex(std::string_view hex) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  return out;
}

// A value sealed by an earlier run (AES-256-GCM, the context as associated data) opens the same.
TEST(SecretStoreTest, ValuesSealedBeforeOpenTheSame) {
  hux_test::ScopedDataDir dir;
  auto store = FixedKeyStore(dir);
  ASSERT_TRUE(store);
  // Kept as a constant because sealing again would use a new nonce and give other bytes; only
  // opening can be compared with a past run.
  const std::vector<uint8_t> sealed =
      FromHex("016465666768696a6b6c6d6e6f3339ae070a9a21f14c067dd2f8151ddf3f24a6583ebb49f670193b193c1fcbc79a");
  std::string plain;
  ASSERT_TRUE(store->Open(sealed, plain, "kelu_data.account:100:ann@x"));
  EXPECT_EQ(plain, "{\"password\":\"pw\"}");
  EXPECT_FALSE(store->Open(sealed, plain, "kelu_data.account:100:bob@x"));
}

// Keys derived before stay the keys derived now (HKDF-SHA256, no salt, the label as info): data they
// protect keeps opening.
TEST(SecretStoreTest, DerivedKeysKeepTheirKnownValue) {
  hux_test::ScopedDataDir dir;
  auto store = FixedKeyStore(dir);
  ASSERT_TRUE(store);
  // 40 bytes is more than one 32-byte SHA-256 block, so the fixed value also covers the step to
  // the second block.
  const std::vector<uint8_t> derived = store->DeriveKey("e2e-local-protection", 40);
  std::string hex;
  // High half of the byte first, so 0x47 is written as 47.
  for (uint8_t b : derived) hex += "0123456789abcdef"[b >> 4], hex += "0123456789abcdef"[b & 15];
  EXPECT_EQ(hex, "47243baf4d05fbc7f666fd3835db63c1fd128fdbe639b3398d261a93dc3dcad3cc750934a84c4967");
  EXPECT_TRUE(store->DeriveKey("e2e-local-protection", 0).empty());
}

// The derivation is OpenSSL's HKDF-SHA256 (no salt, the label as info) at every length it allows, block edges
// and a long label included; past 255 blocks there is no key.
TEST(SecretStoreTest, DerivedKeysAreOpenSslsHkdfAtEveryLength) {
  hux_test::ScopedDataDir dir;
  auto store = FixedKeyStore(dir);
  ASSERT_TRUE(store);
  // The same bytes FixedKeyStore writes; the two must stay equal or the comparison means nothing.
  std::vector<uint8_t> key;
  for (int i = 0; i < 32; ++i) key.push_back(static_cast<uint8_t>(i));
  // Computes the reference value. The && chain stops at the first failed call, a null context
  // included, and freeing a null context does nothing, so one cleanup serves both outcomes.
  const auto openSsl = [&](std::string_view label, size_t size) {
    std::vector<uint8_t> out(size);
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr);
    size_t length = size;
    const bool ok = ctx && EVP_PKEY_derive_init(ctx) == 1 && EVP_PKEY_CTX_set_hkdf_md(ctx, EVP_sha256()) == 1 &&
                    EVP_PKEY_CTX_set1_hkdf_key(ctx, key.data(), static_cast<int>(key.size())) == 1 &&
                    EVP_PKEY_CTX_add1_hkdf_info(ctx, reinterpret_cast<const unsigned char*>(label.data()),
                                                static_cast<int>(label.size())) == 1 &&
                    EVP_PKEY_derive(ctx, out.data(), &length) == 1;
    EVP_PKEY_CTX_free(ctx);
    EXPECT_TRUE(ok);
    return out;
  };
  const std::string longLabel(1000, 'l');
  for (std::string_view label :
       {std::string_view(), std::string_view("kchat data protector"), std::string_view(longLabel)}) {
    // Sizes on both sides of a 32-byte block edge, up to the HKDF maximum of 255 blocks, 8160
    // bytes.
    for (size_t size : {size_t{1}, size_t{31}, size_t{32}, size_t{33}, size_t{64}, size_t{100}, size_t{255 * 32}}) {
      EXPECT_EQ(store->DeriveKey(label, size), openSsl(label, size)) << label.size() << " " << size;
    }
  }
  // One byte more, 8161, would need a 256th block, and the answer is an empty key instead of a
  // shortened one.
  EXPECT_TRUE(store->DeriveKey("kchat data protector", 255 * 32 + 1).empty());
}

}  // namespace
