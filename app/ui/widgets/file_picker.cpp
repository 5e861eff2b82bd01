#include "app/ui/widgets/file_picker.h"

#include <QFileDialog>
#include <QPointer>

#include "base/signal_or_gone.h"

namespace kelo {

QCoro::Task<QStringList> pickFiles(QWidget* over, QString title) {
  QPointer<QFileDialog> dialog = new QFileDialog(over ? over->window() : nullptr, title);
  dialog->setObjectName(QStringLiteral("FilePicker"));
  dialog->setFileMode(QFileDialog::ExistingFiles);
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  dialog->open();
  co_await SignalOrGone(dialog.data(), &QDialog::finished);
  if (!dialog) co_return QStringList();
  const QStringList files = dialog->result() == QDialog::Accepted ? dialog->selectedFiles() : QStringList();
  dialog->deleteLater();
  co_return files;
}

}  // namespace kelo
