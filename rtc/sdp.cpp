/*
 * Each lookup is one pass of scan, whose callback tracks which media section a line belongs to.
 * The callback returns true to stop the pass as soon as the answer is found or the wanted section
 * is passed. streamOfMid makes two passes: one to find the section's index, then one to read its
 * msid.
 */
#include "rtc/sdp.h"

#include <functional>

#include <QStringList>

namespace kelo::rtc::sdp {

namespace {

// Calls visit(section, line) for every line, section being the index of the
// media section the line belongs to (-1 for the session part); stops when
// visit returns true.
void scan(const QString& sdp, const std::function<bool(int, const QString&)>& visit) {
  int section = -1;
  for (QString line : sdp.split(QLatin1Char('\n'))) {
    // Stripping the CR lets prefix tests and trimmed values come out the same for CRLF and LF
    // text.
    if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
    if (line.startsWith(QLatin1String("m="))) ++section;
    if (visit(section, line)) return;
  }
}

const QLatin1String kMid("a=mid:");

}  // namespace

QString midOfSection(const QString& sdp, int sectionIndex) {
  QString mid;
  scan(sdp, [&](int section, const QString& line) {
    // For sectionIndex 1, reaching the "m=" of section 2 ends the scan, and mid stays empty.
    if (section != sectionIndex || !line.startsWith(kMid)) return section > sectionIndex;
    mid = line.mid(kMid.size()).trimmed();
    return true;
  });
  return mid;
}

int sectionOfMid(const QString& sdp, const QString& mid) {
  int found = -1;
  scan(sdp, [&](int section, const QString& line) {
    // Session-level lines (section -1) never match. The first section carrying this mid wins.
    if (section < 0 || !line.startsWith(kMid) || line.mid(kMid.size()).trimmed() != mid) return false;
    found = section;
    return true;
  });
  return found;
}

QString streamOfMid(const QString& sdp, const QString& mid) {
  const int wanted = sectionOfMid(sdp, mid);
  if (wanted < 0) return QString();
  QString stream;
  scan(sdp, [&](int section, const QString& line) {
    if (section != wanted) return section > wanted;
    if (line.startsWith(QLatin1String("a=msid:"))) {
      // The 7 skips "a=msid:", and the first space-separated word is kept: "a=msid:s1 t1" gives
      // "s1".
      stream = line.mid(7).section(QLatin1Char(' '), 0, 0);
      return true;
    }
    // Within the section, whichever comes first wins: an a=msid line or an a=ssrc line with msid.
    // The 6 skips " msid:".
    const int at = line.indexOf(QLatin1String(" msid:"));
    if (line.startsWith(QLatin1String("a=ssrc:")) && at > 0) {
      stream = line.mid(at + 6).section(QLatin1Char(' '), 0, 0);
      return true;
    }
    return false;
  });
  return stream;
}

}  // namespace kelo::rtc::sdp
