/*
 * Plays the upgrade module for the client: it registers with the message-queue service, hands out
 * its upgrade interface by class id, and then walks one update through the sink given to Init.
 * HandleCheckAnswer stores the offered version, notes, checksum, package name and size in members;
 * HandleDownloadResult uses them to copy the package, and HandleValidationResult reports it ready.
 * Each step starts the next by a call on the sink, so the handlers depend on that order. A refused
 * step ends in Fail, which prints the reason and tells the sink.
 */
#include "tools/kchat-host/upgrade_standin.h"

#include <json/json.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <system_error>

#include "hux/data_dir.h"
#include "hux/outside_json.h"
#include "hux/string_convert.h"
#include "maintenance/auto_upgrade_sink.h"
#include "tools/kchat-host/shown_text.h"

namespace {

constexpr char kModuleId[] = "com.kelunet.module.AutoUpgrade";
constexpr char kClassId[] = "kelunet.class.IQVAutoUpgradeAPI";
constexpr int kFailedCheck = 1;
constexpr int kFailedDownload = 2;
constexpr int kFailedChecksum = 3;

std::string Text(const Json::Value& v, const char* name) {
  return v[name].isString() ? v[name].asString() : std::string();
}

// A name the package folder can hold as one file: no folders, no way out of it.
bool IsPlainFileName(const std::string& name) {
  // The explicit length 3 keeps the NUL in the set of refused characters; without it the literal
  // would end before the NUL. "app.deb" passes, "a/b" and ".." do not.
  return !name.empty() && name.size() <= 255 && name != "." && name != ".." &&
         name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

}  // namespace

StandInUpgradeModule::StandInUpgradeModule(std::ostream& out, std::string packageFolder)
    : out_(out), packageFolder_(std::move(packageFolder)) {
  Hux::IHuxMessageQueueService* service = HuxMQ_GetService();
  // service_ is kept only after a successful registration, so Unregister never removes a module
  // that was not taken in.
  if (service && service->RegisterModule(this)) service_ = service;
}

StandInUpgradeModule::~StandInUpgradeModule() { Unregister(); }

void StandInUpgradeModule::Unregister() {
  if (service_) service_->UnregisterModule(this);
  // Cleared so that the destructor's call does nothing after an explicit Unregister.
  service_ = nullptr;
}

const char* StandInUpgradeModule::GetModuleId() { return kModuleId; }

void* StandInUpgradeModule::QueryInterface(const char* class_id) {
  if (!class_id || std::strcmp(class_id, kClassId) != 0) return nullptr;
  // The class has two interface bases, so the pointer must become the upgrade interface before it
  // turns into void*; a plain "this" could point at the other base.
  return static_cast<IQVAutoUpgradeAPI*>(this);
}

void StandInUpgradeModule::Init(QVX_autoupgrade::IQVAutoUpgradeSink* sink, int) { sink_ = sink; }

void StandInUpgradeModule::Fail(const std::string& why, int type) {
  out_ << "upgrade: failed: " << why << std::endl;
  if (sink_) sink_->OnUpdateFailed(Hux::FromUtf8(why.c_str()), type);
}

void StandInUpgradeModule::HandleCheckAnswer(const Hux::CStringW& text, int, int) {
  if (!sink_) return;
  Json::Value answer;
  // An empty text, one that is not a JSON object and an object without a "version" text all count
  // as no update rather than as a failure.
  if (text.IsEmpty() || !Hux::ParseOutsideJsonObject(Hux::ToUtf8String(text), &answer) ||
      Text(answer, "version").empty()) {
    out_ << "upgrade: no update" << std::endl;
    sink_->OnNoUpdate();
    return;
  }
  version_ = Hux::FromUtf8(Text(answer, "version").c_str());
  notes_ = Hux::FromUtf8(Text(answer, "notes").c_str());
  md5_ = Hux::FromUtf8(Text(answer, "md5").c_str());
  package_ = Text(answer, "package");
  // A missing, negative or non-numeric size becomes 0, which the range check below refuses.
  size_ = answer["size"].isUInt64() ? answer["size"].asUInt64() : 0;
  // Checked before the name is ever joined to a folder in HandleDownloadResult.
  if (!IsPlainFileName(package_)) return Fail("the package name is not a plain file name", kFailedCheck);
  if (size_ == 0 || size_ > kMaxPackageBytes)
    return Fail("the package size is outside 1 byte to 512 MiB", kFailedCheck);
  out_ << "upgrade: version " << ShownText(Text(answer, "version")) << " available" << std::endl;
  // The version doubles as the notes when the answer has none.
  if (!sink_->OnUpdateAvailable(version_, notes_.IsEmpty() ? version_ : notes_, {}, {}, {}, 0))
    return Fail("the client took no update", kFailedCheck);
  if (!sink_->StartDownload(0, 0, 0)) Fail("the download did not start", kFailedDownload);
}

void StandInUpgradeModule::HandleDownloadResult(int, int succeeded) {
  if (!sink_) return;
  if (!succeeded) return Fail("the download failed", kFailedDownload);
  namespace fs = std::filesystem;
  const fs::path source = fs::path(packageFolder_) / package_;
  const fs::path folder = fs::path(Hux::GetDataDirectoryUtf8()) / "update";
  const fs::path target = folder / package_;
  std::error_code error;
  fs::create_directories(folder, error);
  // On success file_size clears the error left by create_directories, so a folder that could not
  // be made shows up at copy_file instead.
  const uintmax_t bytes = fs::file_size(source, error);
  if (packageFolder_.empty() || error || bytes != size_)
    return Fail("the package is not there or not of the announced size", kFailedDownload);
  if (!fs::copy_file(source, target, fs::copy_options::overwrite_existing, error) || error)
    return Fail("writing the package failed", kFailedDownload);
  out_ << "upgrade: downloaded " << ShownText(package_) << std::endl;
  if (!sink_->ValidatePackage(Hux::FromUtf8(target.string().c_str()), md5_))
    Fail("the client did not verify the package", kFailedChecksum);
}

void StandInUpgradeModule::HandleValidationResult(const Hux::CStringW& packagePath, const Hux::CStringW&, int match) {
  if (!sink_) return;
  if (!match) return Fail("the package does not match its checksum", kFailedChecksum);
  out_ << "upgrade: package ready" << std::endl;
  sink_->OnPackageDownloaded(version_, notes_.IsEmpty() ? version_ : notes_, packagePath, 0);
}
