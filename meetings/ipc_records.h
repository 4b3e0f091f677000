#pragma once
// Records carried by meeting-process messages.

#include "hux/cstring.h"

// A certificate the meeting process asks the user to trust. The last text is neither filled nor sent here.
struct VTLSCertInfo {
  Hux::CStringA cert_SN;
  Hux::CStringA cert_FP;
  Hux::CStringA cert_CAFP;
  Hux::CStringA cert_DNS;
  Hux::CStringA cert_ISSUER;
  Hux::CStringA cert_HOST;
  Hux::CStringA requestID;
  Hux::CStringA extra;
};
