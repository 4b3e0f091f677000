/*
 * Holds two process-wide store pointers that the host installs and others fetch; a getter returns
 * null until then, and nothing here owns or deletes what was installed.
 */
#include "kelu_data/meeting_history_data.h"

#include <atomic>

namespace Hux {
namespace {
std::atomic<kelu_data::IKLMeetingHistoryData*> g_history{nullptr};
std::atomic<kelu_data::IKeluMeetingData*> g_meetingData{nullptr};
}  // namespace

kelu_data::IKLMeetingHistoryData* GetMeetingHistoryData() { return g_history.load(); }
void HostInstallMeetingHistoryData(kelu_data::IKLMeetingHistoryData* store) { g_history.store(store); }
kelu_data::IKeluMeetingData* GetKeluMeetingData() { return g_meetingData.load(); }
void HostInstallKeluMeetingData(kelu_data::IKeluMeetingData* store) { g_meetingData.store(store); }

}  // namespace Hux
