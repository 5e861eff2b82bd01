#pragma once

#include <QMetaType>
#include <QString>

namespace kelo {

// A viewer's request to connect, as the host sees it.
struct IncomingRequest {
  bool fileOnly = false;  // the viewer only sends files ("auth" "mode" "file")
  QString sid;            // the session ID the server gave the request
  QString viewerName;     // "Misafir" when the server gave none
  QString deviceKey;      // the viewer's device key ("dev"); empty when none
  QString passwordProof;  // the viewer's proof of the unattended-access password ("pw"); empty when none

  bool operator==(const IncomingRequest&) const = default;
};

// A file the viewer sent that arrived whole.
struct ReceivedFile {
  QString name;
  QString path;  // where it was saved; empty when the transfer gave none

  bool operator==(const ReceivedFile&) const = default;
};

}  // namespace kelo

Q_DECLARE_METATYPE(kelo::IncomingRequest)
Q_DECLARE_METATYPE(kelo::ReceivedFile)
