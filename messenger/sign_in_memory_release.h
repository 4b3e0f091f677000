#pragma once
// Gives back, once the sign-in's bulk work is over, the memory only that work needed. Signing in to a large
// account reads every contact, group and chat row, the newest message of each chat and the whole roster:
// the store's connection keeps the pages it read cached (up to its cache's bound, 2 MB), and the allocator
// keeps the temporaries' freed memory (rows, the roster's copy, parsed answers), all of it resident though
// nothing reads it again soon. The release runs when the roster is in, once per account opened: a later
// roster (a reconnect) reads far less, and returning memory walks the whole heap, which no path that runs
// often may pay for.

#include <functional>

class IMessengerDB;

namespace ns_kelu_messager {

class SignInMemoryRelease {
 public:
  // The store of the account open when the release runs (null without one).
  explicit SignInMemoryRelease(std::function<IMessengerDB*()> store) : store_(std::move(store)) {}

  // The roster is in: releases unless this account's sign-in already did.
  void AtRosterIn();
  // Another account opened: its sign-in releases again.
  void ForNewAccount() { armed_ = true; }

 private:
  std::function<IMessengerDB*()> store_;
  bool armed_ = true;
};

}  // namespace ns_kelu_messager
