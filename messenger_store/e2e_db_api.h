#pragma once
// The end-to-end context's view of the messenger database: peers' device lists, key records, session
// keys and the account's own certificate. Secrets are sealed with the process's secret store before
// they are written and opened after they are read; a key record is looked up by a keyed hash of its id.

#include <cstdint>
#include <map>
#include <vector>

#include "hux/cstring.h"
#include "kelu_data/messenger_rows.h"

namespace ns_kelu_messager {

class IMSGDeviceListDBAPI {
 public:
  virtual int LoadDevices(const Hux::CStringW& selector, std::map<Hux::CStringW, E2EPeerDeviceRecord>& out) = 0;
  virtual int LoadDevice(E2EPeerDeviceRecord& device) = 0;
  virtual int AddDevice(const E2EPeerDeviceRecord& device, int replace) = 0;
  virtual int UpdateDevice(const E2EPeerDeviceRecord& device, int mode) = 0;
  virtual int DeleteDevices(const Hux::CStringW& userJid, const Hux::CStringW& certSerial) = 0;
  virtual int ClearDevices() = 0;
  // The messenger database's transaction: nested, only the outermost end commits; the begin answers a
  // nonzero token, 0 when none was begun (then no end is due).
  virtual int BeginTransaction() = 0;
  virtual int EndTransaction() = 0;

 protected:
  ~IMSGDeviceListDBAPI() = default;
};

class IMessengerE2EDBAPI : public IMSGDeviceListDBAPI {
 public:
  virtual int SaveKeyRecord(const WideStringQuad& record) = 0;
  virtual int LoadKeyRecord(const Hux::CStringW& id, WideStringQuad& record) = 0;
  virtual int CallE2EStoreWithTwoZeros() = 0;
  virtual int SaveSessionKey(const E2ESessionKeyRecord& key) = 0;
  virtual int SaveMyCertificate(const Hux::CStringW& certificate, const Hux::CStringW& privateKeyPem,
                                const Hux::CStringW& password) = 0;
  virtual int LoadMyCertificate(Hux::CStringW& certificate, Hux::CStringW& privateKeyPem, Hux::CStringW& password) = 0;
  virtual int LoadSessionKeys(std::vector<E2ESessionKeyRecord>& out) = 0;
  virtual int CallE2EStoreNoArgs() = 0;
  virtual int LoadMySerial(Hux::CStringW& serial, int64_t& time) = 0;
  virtual int SaveMySerial(const Hux::CStringW& serial, int64_t time) = 0;
  virtual int MarkSessionKeyBound(int32_t keyRowId) = 0;

 protected:
  ~IMessengerE2EDBAPI() = default;
};

}  // namespace ns_kelu_messager
