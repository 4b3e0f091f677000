#include "app/pt_app.h"

// Operations whose behaviour arrives with the subsystems that own them answer their fixed defaults here.

void CQVPTApp::LogAutoUpdateEvent(int, const Hux::CStringW&, const Hux::CStringW&) { }
void CQVPTApp::OnUpdateEvent25(const Hux::CStringW&, int, const Hux::CStringW&, const Hux::CStringW&) { }
void CQVPTApp::OnUpdateEvent30() { }
void CQVPTApp::OnUpdateEvent28() { }
void CQVPTApp::OnUpdateEvent26(int) { }
void CQVPTApp::OnUpdateDownloadProgress(double, double, int&) { }
int CQVPTApp::IsMeetingBusyForUpdate() { return 0; }
int CQVPTApp::HasUsableAccountForUpdate() { return 0; }

void CQVPTApp::LogP2PEvent(int, const Hux::CStringW&, const Hux::CStringW&) { }
