/*
 * Registers a FakeWebService with the message-queue service and keeps the service pointer only if
 * that succeeds, so the destructor unregisters only what was registered.
 */
#include "platform/testing/fake_web_service_module.h"

#include <cstring>

#include "platform/testing/fake_web_service.h"

namespace hux_test {

FakeWebServiceModule::FakeWebServiceModule(FakeWebService* ws) : ws_(ws) {
  Hux::IHuxMessageQueueService* service = HuxMQ_GetService();
  if (service && service->RegisterModule(this)) service_ = service;
}

FakeWebServiceModule::~FakeWebServiceModule() {
  if (service_) service_->UnregisterModule(this);
}

void* FakeWebServiceModule::QueryInterface(const char* class_id) {
  if (!ws_ || !class_id || std::strcmp(class_id, kWebServiceClassId) != 0) return nullptr;
  // Cast before it becomes a void pointer, so that the address is the interface's.
  return static_cast<QV_webservice::IQVWebServiceAPI*>(ws_);
}

}  // namespace hux_test
