/*
 * Stores profile values by place number and converts between text and number when they are read.
 * Setters return the object so that calls can be chained, and setting a place again replaces its
 * value, even one of the other kind.
 */
#include "platform/testing/fake_login_profile.h"

#include "hux/number.h"

namespace hux_test {

FakeLoginProfile& FakeLoginProfile::Set(int place, const Hux::CStringW& text) {
  slots_[place] = text;
  return *this;
}

FakeLoginProfile& FakeLoginProfile::Set(int place, int64_t value) {
  slots_[place] = value;
  return *this;
}

FakeLoginProfile& FakeLoginProfile::SetList(int place, const QV_webservice::WebList& list) {
  lists_[place] = list;
  return *this;
}

FakeLoginProfile& FakeLoginProfile::SetRecord64(const ProfileRecord64& record) {
  record64_ = record;
  return *this;
}

FakeLoginProfile& FakeLoginProfile::SetRoomSystemInfo(const RoomSystemInfo& info) {
  room_ = info;
  return *this;
}

FakeLoginProfile& FakeLoginProfile::SetList73(const std::vector<ProfileItem73>& list) {
  list73_ = list;
  return *this;
}

// Input longer than the block is cut off; the stored block has the full size whatever comes in.
FakeLoginProfile& FakeLoginProfile::SetBlock74(const std::vector<uint8_t>& bytes) {
  std::vector<uint8_t> block(kProfileBlock74Size, 0);
  for (size_t i = 0; i < bytes.size() && i < block.size(); ++i) block[i] = bytes[i];
  block74_ = std::move(block);
  return *this;
}

FakeLoginProfile& FakeLoginProfile::SetPolicyRecord(const QV_webservice::WebListEntry& record) {
  policy_ = record;
  return *this;
}

FakeLoginProfile& FakeLoginProfile::SetNarrowText70(const Hux::CStringA& text) {
  narrow70_ = text;
  return *this;
}

// A number is turned into text, so Set(7, 3) makes TextAt(7) answer "3".
Hux::CStringW FakeLoginProfile::TextAt(int place) const {
  auto it = slots_.find(place);
  if (it == slots_.end()) return Hux::CStringW();
  if (const auto* text = std::get_if<Hux::CStringW>(&it->second)) return *text;
  return Hux::Int64ToStringW(std::get<int64_t>(it->second));
}

// Text is parsed, so "12" reads as 12; text that does not parse reads as 0, the same as an unset
// place.
int64_t FakeLoginProfile::NumberAt(int place) const {
  auto it = slots_.find(place);
  if (it == slots_.end()) return 0;
  if (const auto* number = std::get_if<int64_t>(&it->second)) return *number;
  int64_t parsed = 0;
  return Hux::StringToInt64(std::get<Hux::CStringW>(it->second), &parsed) ? parsed : 0;
}

// Points into the map, so it stays good while other places are set; setting the same place changes
// the list behind it.
const QV_webservice::WebList* FakeLoginProfile::ListAt(int place) const {
  auto it = lists_.find(place);
  return it == lists_.end() ? nullptr : &it->second;
}

}  // namespace hux_test
