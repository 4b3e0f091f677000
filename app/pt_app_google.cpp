#include "app/pt_app.h"

// Google sign-in is not offered in this build; a due refresh or delayed sign-in does nothing.
void CQVPTApp::RefreshGoogleTokenNow() {}

int CQVPTApp::LoginGoogle(int) { return 0; }
