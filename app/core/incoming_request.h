#pragma once

#include <QString>

namespace kelo {

// A viewer's request to connect, as the host sees it.
struct IncomingRequest {
  bool fileOnly = false;  // the viewer only sends files ("auth" "mode" "file")
  QString sid;            // the session ID the server gave the request
  QString viewerName;     // "Misafir" when the server gave none
  QString dev;            // the viewer's device key; empty when none
  QString pw;             // the viewer's password proof; empty when none

  bool operator==(const IncomingRequest&) const = default;
};

// A file the viewer sent that arrived whole.
struct ReceivedFile {
  QString name;
  QString path;  // where it was saved; empty when the transfer gave none

  bool operator==(const ReceivedFile&) const = default;
};

}  // namespace kelo
