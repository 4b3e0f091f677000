#pragma once
// The host's upgrade module, stood in: offered through the message-queue service under the module and class
// ids the application looks up at start. It reads the version check's answer (JSON: "version", "notes",
// "package" (a file name), "size", "md5"), refuses a package name that is not a plain file name and a size
// over 512 MiB, asks the client to download, copies the package from the web-service stand-in's files folder
// into <data>/update, has the client verify its checksum and reports the package ready or the update failed.
// Each step prints an "upgrade:" line.

#include <cstdint>
#include <iosfwd>
#include <string>

#include "hux/mq.h"
#include "maintenance/auto_upgrade_api.h"

class StandInUpgradeModule : public Hux::IHuxMessageQueueClient, public IQVAutoUpgradeAPI {
 public:
  StandInUpgradeModule(std::ostream& out, std::string packageFolder);
  ~StandInUpgradeModule();
  StandInUpgradeModule(const StandInUpgradeModule&) = delete;
  StandInUpgradeModule& operator=(const StandInUpgradeModule&) = delete;
  // Leaves the message-queue service, before the host takes it down; the object itself stays usable.
  void Unregister();

  // Message-queue client.
  void Op1(uintptr_t, uintptr_t, uintptr_t) override {}
  int OnMessage(const char*, uintptr_t, const Hux::HuxMQ_Msg*, uintptr_t) override { return 0; }
  const char* GetModuleId() override;
  void* QueryInterface(const char* class_id) override;

  // Upgrade module.
  void Init(QVX_autoupgrade::IQVAutoUpgradeSink* sink, int installFlags) override;
  void HandleCheckAnswer(const Hux::CStringW& text, int c, int b) override;
  void HandleDownloadResult(int value, int succeeded) override;
  void HandleValidationResult(const Hux::CStringW& packagePath, const Hux::CStringW& expected, int match) override;
  int ResumeFromWorkingDir(const Hux::CStringW&) override { return 1; }
  int IsTwoStageDownload() override { return 0; }

  static constexpr uint64_t kMaxPackageBytes = uint64_t{512} << 20;

 private:
  void Fail(const std::string& why, int type);

  std::ostream& out_;
  std::string packageFolder_;
  QVX_autoupgrade::IQVAutoUpgradeSink* sink_ = nullptr;
  Hux::IHuxMessageQueueService* service_ = nullptr;
  Hux::CStringW version_, notes_, md5_;
  std::string package_;
  uint64_t size_ = 0;
};
