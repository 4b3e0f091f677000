#include "app/pt_app.h"

// Launch URLs, command-line actions and stored launch actions: none is pending in this build.
int CQVPTApp::IsLaunchActionJoinOrStart() { return 0; }

int CQVPTApp::IsLaunchActionJoin() { return 0; }

void CQVPTApp::RunCommandLineActions(const Hux::CStringW&) {}

void CQVPTApp::ProbeConfigFile() {}

void CQVPTApp::RunStoredLaunchAction(int& outStarted) { outStarted = 0; }
