/*
 * Runs the text through expat in a single call and turns a parse failure into a message.
 */
#include "xml_check.h"

#include <expat.h>

#include <climits>

namespace hux_test {

std::string XmlWellFormedError(std::string_view xml) {
  if (xml.size() > INT_MAX) return "too large to check";
  XML_Parser parser = XML_ParserCreate("UTF-8");
  if (parser == nullptr) return "no parser";
  std::string error;
  // XML_TRUE marks the final chunk, so empty input or an unclosed element is an error.
  if (XML_Parse(parser, xml.data(), static_cast<int>(xml.size()), XML_TRUE) != XML_STATUS_OK) {
    error = std::string(XML_ErrorString(XML_GetErrorCode(parser))) + " at byte " +
            std::to_string(XML_GetCurrentByteIndex(parser));
  }
  XML_ParserFree(parser);
  return error;
}

}  // namespace hux_test
