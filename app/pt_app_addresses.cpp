#include "app/pt_app.h"

// No service addresses are configured yet: every address is the empty text.
Hux::CStringW& CQVPTApp::GetWebDomain(Hux::CStringW& out, int) { return out; }

Hux::CStringW CQVPTApp::GetGatewayHost() { return Hux::CStringW(); }

void CQVPTApp::RefreshServerAddresses() {}
