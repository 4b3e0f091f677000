#pragma once
// A data helper whose buddies the test lists.

#include <memory>
#include <vector>

#include "chat_transport/pt_data_helper.h"
#include "hux/cstring.h"

class ListedDataHelper : public CQVPTDataHelper {
 public:
  // With avatars, each buddy's avatar is "/a/" + its jid.
  explicit ListedDataHelper(bool avatars = true) : avatars_(avatars) {}

  void Add(const char16_t* jid, const char16_t* name) {
    auto b = std::make_unique<CQVXBuddyItem>();
    b->SetJid(jid);
    b->SetDisplayName(name);
    if (avatars_) b->SetAvatar(Hux::CStringW(u"/a/") + jid);
    buddies.push_back(std::move(b));
  }
  IQVXBuddyItem* FindBuddy(const Hux::CStringW& jid, const Hux::CStringW&) const override {
    for (const auto& b : buddies)
      if (b->GetJid() == jid) return b.get();
    return nullptr;
  }
  std::vector<std::unique_ptr<CQVXBuddyItem>> buddies;

 private:
  bool avatars_;
};
