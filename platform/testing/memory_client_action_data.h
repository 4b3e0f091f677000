/*
 * Keeps client-action records in a vector in the order they were added, and finds or removes them
 * by scanning for the id given on adding.
 */
#pragma once
// A client-action store in memory for tests.

#include <vector>

#include "kelu_data/client_action_data.h"

namespace hux_test {

class MemoryClientActionData : public kelu_data::IKeluClientActionData {
 public:
  int AddAction(const ClientActionRecord& record) override {
    ClientActionRecord copy = record;
    // Overwrites any id in the caller's record. Numbering starts at 1 and goes on after RemoveAll,
    // so the id of a removed record is not given out again.
    copy.actionId = nextId_++;
    records.push_back(copy);
    return copy.actionId;
  }
  bool FindAction(int actionId, ClientActionRecord& out) override {
    for (const ClientActionRecord& r : records) {
      if (r.actionId == actionId) {
        out = r;
        return true;
      }
    }
    return false;
  }
  bool RemoveAction(int actionId) override {
    for (auto it = records.begin(); it != records.end(); ++it) {
      if (it->actionId == actionId) {
        // The erase invalidates the iterator, so the loop must end here.
        records.erase(it);
        return true;
      }
    }
    return false;
  }
  std::vector<ClientActionRecord> ListActions() override { return records; }
  void RemoveAll() override { records.clear(); }

  std::vector<ClientActionRecord> records;

 private:
  int nextId_ = 1;
};

}  // namespace hux_test
