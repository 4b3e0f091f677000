/*
 * Builds the iCalendar text of one meeting and reads a version number out of a text. BuildIcsText
 * writes one VEVENT inside one VCALENDAR, passing free text through IcsPropertyLine for escaping
 * and folding while times and fixed lines are joined directly. The Outlook major version in the
 * input selects the calendar version and whether the profile's email is written. Nothing is kept
 * between calls.
 */
#include "scheduling/ics_text.h"

#include "hux/time.h"

namespace {

constexpr int kFoldWidth = 72;

Hux::CStringW Utc(int64_t seconds) { return Hux::CTime(seconds).FormatGmt(u"%Y%m%dT%H%M%SZ"); }

// 0 (no Outlook) lies outside the range and so gets the newer form, as 12 does; 11 is the last old
// one.
bool OldOutlook(int version) { return version >= 1 && version <= 11; }

}  // namespace

Hux::CStringW IcsPropertyLine(const Hux::CStringW& name, const Hux::CStringW& value) {
  Hux::CStringW escaped = value;
  // Has to come first: the steps below insert backslashes of their own, which a later doubling
  // would double again.
  escaped.Replace(u"\\", u"\\\\");
  // Pairs go before single returns, or one CR LF would end up as two line ends.
  escaped.Replace(u"\r\n", u"\n");
  escaped.Replace(u'\r', u'\n');
  escaped.Replace(u"\n", u"\\n");
  escaped.Replace(u",", u"\\,");
  escaped.Replace(u";", u"\\;");
  Hux::CStringW rest = name + u":" + escaped;
  Hux::CStringW out;
  while (rest.GetLength() > kFoldWidth) {
    // A fold between the two halves of a character beyond U+FFFF would leave two broken halves.
    int cut = kFoldWidth;
    if (rest[cut - 1] >= 0xD800 && rest[cut - 1] <= 0xDBFF) --cut;
    out += rest.Left(cut);
    out += u"\r\n ";
    rest = rest.Mid(cut);
  }
  out += rest;
  out += u"\n";
  return out;
}

Hux::CStringW BuildIcsText(const IcsMeeting& m) {
  const Hux::CStringW now = Utc(m.now);
  Hux::CStringW t = u"BEGIN:VCALENDAR\n";
  t += OldOutlook(m.outlookMajorVersion) ? u"VERSION:1.0\n" : u"VERSION:2.0\n";
  t += u"METHOD:PUBLISH\nBEGIN:VEVENT\nCLASS:PUBLIC\n";
  t += u"DTSTAMP:" + now + u"\n";
  t += u"CREATED:" + now + u"\n";
  t += IcsPropertyLine(u"DESCRIPTION", m.description);
  t += u"DTEND:" + Utc(m.end) + u"\n";
  t += u"DTSTART:" + Utc(m.start) + u"\n";
  // The join URL and the topic come from the service and the user: escaped like the description.
  t += IcsPropertyLine(u"LOCATION", m.location);
  if (m.hasProfile) {
    const Hux::CStringW address = OldOutlook(m.outlookMajorVersion) ? m.email : Hux::CStringW();
    t += u"ORGANIZER:mailto:" + address + u"\n";
    t += u"ATTENDEE;RSVP=TRUE:mailto:" + address + u"\n";
  }
  t += IcsPropertyLine(u"SUMMARY;LANGUAGE=us-EN", m.topic);
  t += u"UID:" + m.uid + u"\n";
  t += u"BEGIN:VALARM\nTRIGGER:-PT10M\nACTION:DISPLAY\nDESCRIPTION:Reminder\nEND:VALARM\n";
  t += u"END:VEVENT\n";
  t += u"END:VCALENDAR";
  return t;
}

int OutlookMajorVersionFrom(const Hux::CStringW& curVer) {
  int i = 0;
  const int n = curVer.GetLength();
  while (i < n && (curVer[i] < u'0' || curVer[i] > u'9')) ++i;
  int64_t value = 0;
  for (; i < n && curVer[i] >= u'0' && curVer[i] <= u'9'; ++i) {
    value = value * 10 + (curVer[i] - u'0');
    // Checked after each digit, so the value cannot overflow however long the run is.
    if (value > 1000000) return 0;  // no real version is that large
  }
  return static_cast<int>(value);
}
