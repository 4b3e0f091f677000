/*
 * Builds an XML document with an Invitation root, FBIM and Email sections and one Buddy element
 * for each added name. The add calls get their section from GetSectionElement, which creates root
 * and section on first use and remembers the section; ToString prints the result. The document
 * owns the linked nodes, so the remembered pointers are valid only as long as it is.
 */
#include "scheduling/invitation_info_writer.h"

#include <tinyxml.h>

#include <string>

namespace FNAppXML {

namespace {

TiXmlElement* MakeBuddyElement(const Hux::CStringA& name, int success, int reason) {
  auto buddy = std::make_unique<TiXmlElement>("Buddy");
  buddy->LinkEndChild(new TiXmlText(name.c_str()));
  // A successful entry has no attributes at all, so a missing success attribute means it went
  // through.
  if (!success) {
    buddy->SetAttribute("success", 0);
    buddy->SetAttribute("reason", reason);
  }
  return buddy.release();
}

int AddBuddy(TiXmlElement* section, const Hux::CStringA& name, int success, int reason) {
  if (!section) return 0;
  section->LinkEndChild(MakeBuddyElement(name, success, reason));
  return 1;
}

}  // namespace

CFNXML_InvittionInfo::CFNXML_InvittionInfo() : document_(std::make_unique<TiXmlDocument>()) {}
CFNXML_InvittionInfo::~CFNXML_InvittionInfo() = default;

TiXmlElement* CFNXML_InvittionInfo::GetFBIMElement(bool create) { return GetSectionElement("FBIM", fbim_, create); }
TiXmlElement* CFNXML_InvittionInfo::GetEmailElement(bool create) { return GetSectionElement("Email", email_, create); }

TiXmlElement* CFNXML_InvittionInfo::GetSectionElement(const char* name, TiXmlElement*& cache, bool create) {
  if (!document_) return nullptr;
  if (cache) return cache;
  TiXmlElement* root = document_->RootElement();
  if (!root) {
    if (!create) return nullptr;
    root = document_->LinkEndChild(new TiXmlElement("Invitation"))->ToElement();
    if (!root) return nullptr;
  }
  // A section not found leaves the cache null, so a later call with create can still add it.
  if (!create) return cache = root->FirstChildElement(name);
  TiXmlNode* added = root->LinkEndChild(new TiXmlElement(name));
  return cache = added ? added->ToElement() : nullptr;
}

int CFNXML_InvittionInfo_Writer::AddFBIMBuddy(const Hux::CStringA& name, int success, int reason) {
  // Tested before the section is requested, so an empty name does not leave an empty section
  // behind.
  if (name.IsEmpty() || !document()) return 0;
  return AddBuddy(GetFBIMElement(true), name, success, reason);
}

int CFNXML_InvittionInfo_Writer::AddEmailBuddy(const Hux::CStringA& name, int success, int reason) {
  if (name.IsEmpty() || !document()) return 0;
  return AddBuddy(GetEmailElement(true), name, success, reason);
}

int CFNXML_InvittionInfo_Writer::ToString(Hux::CStringA& out) const {
  if (!document()) return 0;
  std::string text;
  text << *document();
  out += text.c_str();
  return 1;
}

}  // namespace FNAppXML
