#include "signin/web_service_sink_ext.h"

CQVPTWebServiceSinkExt::CQVPTWebServiceSinkExt() = default;
CQVPTWebServiceSinkExt::~CQVPTWebServiceSinkExt() = default;
