#pragma once

#include <QStringList>
#include <qcoro/qcorotask.h>

class QWidget;

namespace kelo {

// The system's open-file dialog over the window that shows `over`: any file
// type, several at once. Completes with the chosen paths in the dialog's order;
// none when the user cancels or the window goes away meanwhile.
QCoro::Task<QStringList> pickFiles(QWidget* over, QString title);

}  // namespace kelo
