#pragma once

#include <QString>

// Reading what the connection needs from SDP text: which media section
// ("m=" line, counted from 0) carries which mid, and which stream the peer
// named for a section. Lines may end in CRLF or LF.
namespace kelo::rtc::sdp {

// The mid ("a=mid:") of the section at this index; empty when there is none.
QString midOfSection(const QString& sdp, int sectionIndex);

// The index of the section whose mid this is; -1 when no section has it.
int sectionOfMid(const QString& sdp, const QString& mid);

// The stream the peer named for the section with this mid: the first word of
// "a=msid:<stream> <track>", else of the "msid:" of an "a=ssrc:" line; empty
// when the section names none.
QString streamOfMid(const QString& sdp, const QString& mid);

}  // namespace kelo::rtc::sdp
