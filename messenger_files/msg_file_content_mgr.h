#pragma once
// The messenger's file content: file lists, local file contents and their search index.

namespace ns_kelu_messager {

class MSGFileContentMgr {
 public:
  MSGFileContentMgr();
  virtual ~MSGFileContentMgr();
  MSGFileContentMgr(const MSGFileContentMgr&) = delete;
  MSGFileContentMgr& operator=(const MSGFileContentMgr&) = delete;

  // After every successful sign-in, once the messenger has taken over the account.
  void Start();
  // Empties the caches; the objects stay.
  void Stop();
};

}  // namespace ns_kelu_messager
