#pragma once
// Meeting items the web-service stand-in hands out, watched by the test: `live` holds those not yet given
// back and `released`, when given, a copy of each one given back.

#include <set>
#include <vector>

#include "platform/testing/fake_meeting_item.h"
#include "platform/testing/fake_web_service.h"

inline void TrackMeetingItems(hux_test::FakeWebService& ws, std::set<MeetingItem*>& live,
                              std::vector<hux_test::FakeMeetingItem>* released = nullptr) {
  ws.SetMeetingItemFactory(
      [&live] {
        auto* item = new hux_test::FakeMeetingItem();
        live.insert(item);
        return item;
      },
      [&live, released](MeetingItem* item) {
        auto* fake = static_cast<hux_test::FakeMeetingItem*>(item);
        if (released) released->push_back(*fake);
        live.erase(item);
        delete fake;
      });
}
