// End-to-end records and replies from outside: a key-cipher text (line 1), a device-list answer (line 2
// its version, line 3 its serials, comma-separated) against a local list (line 4 the version, line 5 the
// serials), a received control payload (lines 6 to 13 its header, line 14 its type and code), and the
// whole input as the stand-in's stored key directory. Never crashes; whatever is accepted holds together.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/e2e_records.h"
#include "e2e/e2e_requests.h"
#include "e2e/msg_device_list_mgr.h"
#include "hux/string_convert.h"
#include "platform/testing/e2e_key_directory.h"

namespace {

std::vector<std::string> Split(std::string_view text, char sep, size_t max) {
  std::vector<std::string> out;
  while (out.size() + 1 < max) {
    const size_t end = text.find(sep);
    if (end == std::string_view::npos) break;
    out.emplace_back(text.substr(0, end));
    text.remove_prefix(end + 1);
  }
  out.emplace_back(text);
  return out;
}

Hux::CStringW W(const std::string& s) { return Hux::CStringW(Hux::Utf8ToUtf16(s)); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ns_kelu_messager;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> lines = Split(input, '\n', 15);
  lines.resize(15);

  // An accepted key-cipher text is written back byte for byte.
  KeyCipherText cipher;
  if (ParseKeyCipher(Hux::CStringA(lines[0]), &cipher) &&
      (cipher.first.IsEmpty() || cipher.second.IsEmpty() || FormatKeyCipher(cipher).str() != lines[0]))
    abort();

  QV_webservice::PeerDeviceAnswerItem item;
  item.userJid = "peer@example";
  item.version = Hux::CStringA(lines[1]);
  if (!lines[2].empty())
    for (const std::string& s : Split(lines[2], ',', 64)) item.devices.push_back({W("dev"), W(s), W("cert-" + s)});
  E2EDeviceMap local;
  if (!lines[4].empty())
    for (const std::string& s : Split(lines[4], ',', 64)) local[W(s)].CertSerial = W(s);
  E2EDeviceMap added, removed;
  if (DiffDeviceList(item, W(lines[3]), local, &added, &removed)) {
    for (const auto& [serial, device] : added)
      if (local.count(serial) || device.CertSerial != serial) abort();
    for (const auto& [serial, device] : removed)
      if (!local.count(serial)) abort();
    if (!item.devices.empty() && added.size() + (local.size() - removed.size()) != item.devices.size()) abort();
  }

  qvx_xmpp::E2EActionParam payload;
  for (size_t i = 0; i < 8; ++i) payload.header.texts[i] = W(lines[5 + i]);
  const std::vector<std::string> typeCode = Split(lines[13], ' ', 2);
  payload.action.subKind = typeCode[0].empty() ? 0 : static_cast<unsigned char>(typeCode[0][0]) % 12;
  payload.action.value = typeCode.size() > 1 ? static_cast<int>(typeCode[1].size()) : 0;
  payload.action.quad.text4 = Hux::CStringA(lines[14]);
  payload.kind = lines[14].empty() ? 0 : 1;
  const E2EControlRecord record = E2EControlRecord::FromPayload(payload);
  if (record.IsAcceptedAction() && record.H(E2EControlRecord::kSenderJid).IsEmpty()) abort();
  const E2EIdentity own{u"me@example", u"pc", u"guid"};
  const E2EControlRecord reply = E2EControlRecord::Reply(own, record);
  if (reply.H(E2EControlRecord::kReceiverJid) != record.H(E2EControlRecord::kSenderJid)) abort();

  // What the stand-in writes back it reads again, and a second round trip changes nothing.
  hux_test::E2EDirectoryState state, again, third;
  if (hux_test::ParseE2EDirectory(input, &state)) {
    if (!hux_test::ParseE2EDirectory(hux_test::WriteE2EDirectory(state), &again) ||
        !hux_test::ParseE2EDirectory(hux_test::WriteE2EDirectory(again), &third) || !(third == again))
      abort();
  }
  return 0;
}
