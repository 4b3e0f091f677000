#include "signin/pt_app_vaz.h"

CQVPTAppVaz::CQVPTAppVaz() = default;
CQVPTAppVaz::~CQVPTAppVaz() = default;

void CQVPTAppVaz::OnAfterInit() { CQVPTApp::OnAfterInit(); }

void CQVPTAppVaz::OnIdle() { CQVPTApp::OnIdle(); }

// The partner's device library is not present on this platform, so no serial number is read.
int CQVPTAppVaz::HasDeviceSerialNumber() { return 0; }
