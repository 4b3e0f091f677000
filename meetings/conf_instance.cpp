#include "meetings/conf_instance.h"

CQVXConfInstance::CQVXConfInstance() = default;
CQVXConfInstance::~CQVXConfInstance() = default;

void CQVXConfInstance::OnConfStart() {}
