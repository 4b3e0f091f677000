#pragma once
// The invitation-result document told to a meeting process after its invitations went out.

#include <memory>

#include "hux/cstring.h"

class TiXmlDocument;
class TiXmlElement;

namespace FNAppXML {

class CFNXML_InvittionInfo {
 public:
  CFNXML_InvittionInfo();
  virtual ~CFNXML_InvittionInfo();
  CFNXML_InvittionInfo(const CFNXML_InvittionInfo&) = delete;
  CFNXML_InvittionInfo& operator=(const CFNXML_InvittionInfo&) = delete;

 protected:
  TiXmlElement* GetFBIMElement(bool create);
  TiXmlElement* GetEmailElement(bool create);
  TiXmlDocument* document() const { return document_.get(); }

 private:
  TiXmlElement* GetSectionElement(const char* name, TiXmlElement*& cache, bool create);

  std::unique_ptr<TiXmlDocument> document_;
  TiXmlElement* fbim_ = nullptr;
  TiXmlElement* email_ = nullptr;
};

class CFNXML_InvittionInfo_Writer : public CFNXML_InvittionInfo {
 public:
  // 1 when added; an empty name adds nothing. A failed entry carries success="0" and its reason.
  int AddFBIMBuddy(const Hux::CStringA& name, int success, int reason);
  int AddEmailBuddy(const Hux::CStringA& name, int success, int reason);
  // Appends the compact document to the text; 1 when printed.
  int ToString(Hux::CStringA& out) const;
};

}  // namespace FNAppXML
