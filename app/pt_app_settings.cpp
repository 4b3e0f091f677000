#include "app/pt_app.h"

// The application's own settings are read once they are defined; the managers keep their defaults.
int CQVPTApp::LoadSettings() { return 0; }
