// The application's monitor logger. It is switched off in this edition: each operation takes who is signed
// in, as the logger would stamp its records with it, and hands everything to a logger that keeps nothing.

#include "app/pt_app.h"
#include "signin/account_manager.h"

namespace {

// The switched-off logger: nothing is written, stored or sent.
template <typename... Values>
void DiscardMonitorRecord(const Values&...) {}

// What every record would be stamped with: the user's id text, the messenger JID and the login type.
template <typename... Values>
void PassToMonitorLogger(CQVPTApp& app, const Values&... values) {
  DiscardMonitorRecord(app.GetMyUserIdText(), app.AccountManager().GetMessengerJid(), app.GetLoginType(), values...);
}

}  // namespace

// Slots 0 to 2 and 4 to 12 share one body.
void CQVPTApp::LogMonitorEvent0(const Hux::CStringW& e, const Hux::CStringW& d) { PassToMonitorLogger(*this, e, d); }
void CQVPTApp::LogMonitorEvent1(const Hux::CStringW& e, const Hux::CStringW& d) { PassToMonitorLogger(*this, e, d); }
void CQVPTApp::LogMonitorEvent2(const Hux::CStringW& e, const Hux::CStringW& d) { PassToMonitorLogger(*this, e, d); }
void CQVPTApp::LogMonitorEvent4(const Hux::CStringW& e, const Hux::CStringW& d) { PassToMonitorLogger(*this, e, d); }
void CQVPTApp::LogMonitorEvent5(const Hux::CStringW& e, const Hux::CStringW& d) { PassToMonitorLogger(*this, e, d); }
void CQVPTApp::LogMonitorEvent6(const Hux::CStringW& e, const Hux::CStringW& d) { PassToMonitorLogger(*this, e, d); }
void CQVPTApp::LogMonitorEvent7(const Hux::CStringW& e, const Hux::CStringW& d) { PassToMonitorLogger(*this, e, d); }
void CQVPTApp::LogMonitorEvent8(const Hux::CStringW& e, const Hux::CStringW& d) { PassToMonitorLogger(*this, e, d); }
void CQVPTApp::LogMonitorEvent9(const Hux::CStringW& e, const Hux::CStringW& d) { PassToMonitorLogger(*this, e, d); }
void CQVPTApp::LogMonitorEvent10(const Hux::CStringW& e, const Hux::CStringW& d) { PassToMonitorLogger(*this, e, d); }
void CQVPTApp::LogMonitorEvent11(const Hux::CStringW& e, const Hux::CStringW& d) { PassToMonitorLogger(*this, e, d); }
void CQVPTApp::LogMonitorEvent12(const Hux::CStringW& e, const Hux::CStringW& d) { PassToMonitorLogger(*this, e, d); }

void CQVPTApp::LogMonitorEvent3(const Hux::CStringW& event, const Hux::CStringW& detail, int value) {
  PassToMonitorLogger(*this, event, detail, value);
}

void CQVPTApp::LogMonitorEvent13(const Hux::CStringW& event, const Hux::CStringW& detail, const Hux::CStringW& extra) {
  PassToMonitorLogger(*this, event, detail, extra);
}

void CQVPTApp::TrackStep(const Hux::CStringW& step, const Hux::CStringW& result, const Hux::CStringW& reason,
                         const Hux::CStringW& detail) {
  PassToMonitorLogger(*this, step, result, reason, detail);
}

void CQVPTApp::LogMonitorRecord(const Hux::CStringW& name, int code) { PassToMonitorLogger(*this, name, code); }
