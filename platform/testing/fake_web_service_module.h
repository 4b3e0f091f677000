#pragma once
// Offers a FakeWebService through the host's message-queue service, as the host offers its web-service
// module: module id "com.Quivera.module.WebService", class id "kelunet.class.IQVWebServiceAPI".
// QueryInterface answers the stand-in as an `QV_webservice::IQVWebServiceAPI*` (in a void pointer).

#include <cstdint>

#include "hux/mq.h"

namespace hux_test {

class FakeWebService;

constexpr char kWebServiceModuleId[] = "com.Quivera.module.WebService";
constexpr char kWebServiceClassId[] = "kelunet.class.IQVWebServiceAPI";

class FakeWebServiceModule : public Hux::IHuxMessageQueueClient {
 public:
  // Registers with the installed service (if any) for the object's lifetime; the stand-in is not owned.
  explicit FakeWebServiceModule(FakeWebService* ws);
  ~FakeWebServiceModule() override;
  FakeWebServiceModule(const FakeWebServiceModule&) = delete;
  FakeWebServiceModule& operator=(const FakeWebServiceModule&) = delete;

  bool registered() const { return service_ != nullptr; }

  void Op1(uintptr_t, uintptr_t, uintptr_t) override {}
  int OnMessage(const char*, uintptr_t, const Hux::HuxMQ_Msg*, uintptr_t) override { return 0; }
  const char* GetModuleId() override { return kWebServiceModuleId; }
  void* QueryInterface(const char* class_id) override;

 private:
  FakeWebService* ws_;
  Hux::IHuxMessageQueueService* service_ = nullptr;
};

}  // namespace hux_test
