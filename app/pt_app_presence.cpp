#include "app/pt_app.h"

// Presence follows the notification settings once the messenger reports presence; nothing to send yet.
void CQVPTApp::SyncDndPresence() {}

void CQVPTApp::SendDueProfileAmendment(Hux::Time) {}
