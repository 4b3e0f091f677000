#pragma once
// The host's lifecycle messages to a module, with the queue names they travel under.
// Their numbers sit in 200xx, apart from the 100xx and 300xx meeting-process messages.

#include "hux/mb_message.h"

namespace Hux {

inline constexpr char kMBNameNotifyAfterInit[] = "com.Kelu.app.mainboard.notifyAfterInit";
inline constexpr char kMBNameNotifyBeforeTerm[] = "com.Kelu.app.mainboard.notifyBeforeTerm";
inline constexpr char kMBNameAppActive[] = "com.Kelu.app.mainboard.appActive";
inline constexpr char kMBNameAppInActive[] = "com.Kelu.app.mainboard.appInActive";
inline constexpr char kMBNameNetworkState[] = "com.Kelu.app.mainboard.networkState";
inline constexpr char kMBNameAppEvent[] = "com.Kelu.app.mainboard.appEvent";

}  // namespace Hux

HUX_MB_MESSAGE(NotifyAfterInit, 20001)
HUX_MB_MESSAGE(NotifyBeforeTerm, 20002)
HUX_MB_MESSAGE(NotifyAppActive, 20003)
HUX_MB_MESSAGE(NotifyAppInActive, 20004)
HUX_MB_MESSAGE(NotifyNetworkStateChanged, 20005, (State, UInt), (Flag, UInt))
HUX_MB_MESSAGE(NotifyAppEvent, 20006, (EventID, UInt), (Param, Wide))
