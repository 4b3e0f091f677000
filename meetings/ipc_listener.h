#pragma once
// The IPC channel end of one meeting instance.

#include "hux/cstring.h"

class CQVXPTIPCListener {
 public:
  CQVXPTIPCListener();
  virtual ~CQVXPTIPCListener();

  // UpdateKeyValueInfo to the meeting process; non-zero when sent.
  int SendKeyValue(const Hux::CStringW& key, const Hux::CStringW& value);
};
