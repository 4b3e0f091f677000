/*
 * Declares the single object that faces the host as a queue client and carries the application
 * through CQVPTAppVaz, with the ids it answers to.
 */
#pragma once
// The module client: the host's message-queue client joined with the one application object.

#include "app/pt_app_vaz.h"
#include "hux/mq.h"

class CQVPTAppModuleClient : public Hux::IHuxMessageQueueClient, public CQVPTAppVaz {
 public:
  CQVPTAppModuleClient();
  ~CQVPTAppModuleClient() override;

  void Op1(uintptr_t a, uintptr_t b, uintptr_t c) override;
  int OnMessage(const char* name, uintptr_t context, const Hux::HuxMQ_Msg* msg, uintptr_t extra) override;
  const char* GetModuleId() override;
  void* QueryInterface(const char* classId) override;
};

inline constexpr char kPTAppModuleId[] = "com.kelunet.module.PTApp";
// Compared whole and case-sensitively in QueryInterface, so a caller's id that differs in one
// character gets null.
inline constexpr char kClassIdPTAppAPI[] = "kelunet.class.IQVPTAppAPI";
inline constexpr char kClassIdAppProvider[] = "kelunet.class.IQVAppProvider";
inline constexpr char kClassIdIdleHandler[] = "kelunet.class.CLASS_ID_IQVIdleHandler";
