#pragma once

#include <QString>
#include <QStringList>

#include "base/json.h"

namespace kelo::test {

// One input message in short form: "mm 0.5 0.25", "md 1", "wh 0 -20", "kd 224", "tx a".
QString brief(const Json& message);
QStringList brief(const QList<Json>& messages);

// Records what the viewer's input logic hands to the session, in order:
// sendInput messages in short form, sendMove positions as "move x y".
struct InputLog {
  QStringList sent;
  void input(const Json& message) { sent.append(brief(message)); }
  void move(double x, double y) { sent.append(QStringLiteral("move %1 %2").arg(x).arg(y)); }
  QStringList take() {
    QStringList out;
    out.swap(sent);
    return out;
  }
};

}  // namespace kelo::test
