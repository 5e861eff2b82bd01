#pragma once

#include <QStringList>
#include <qcoro/qcorotask.h>

class QWidget;

namespace kelo {

// The open-file dialog over the window that shows `over`: any file type,
// several at once, starting in the user's downloads (home when there are
// none). The desktop's own file chooser answers where it offers one through
// its portal; otherwise Qt's dialog does, in Turkish and the application's
// colours. Completes with the chosen paths in the dialog's order; none when the
// user cancels or the window goes away meanwhile.
QCoro::Task<QStringList> pickFiles(QWidget* over, QString title);

// The folder the dialog starts in.
QString pickerStartFolder();

}  // namespace kelo
