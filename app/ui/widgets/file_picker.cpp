#include "app/ui/widgets/file_picker.h"

#include <coroutine>
#include <memory>

#include <QFileDialog>
#include <QPointer>

#include "base/async.h"

namespace kelo {

namespace {

// Resumes its waiter once the dialog has finished, or was destroyed unfinished.
class DialogDone {
 public:
  explicit DialogDone(QFileDialog* dialog) : dialog_(dialog), state_(std::make_shared<State>()) {}
  bool await_ready() const noexcept { return !dialog_; }
  void await_suspend(std::coroutine_handle<> waiter) {
    state_->waiter = waiter;
    const auto done = [state = state_] {
      if (!state->waiter) return;
      resumeOnNextTurn(std::exchange(state->waiter, {}));
    };
    QObject::connect(dialog_, &QDialog::finished, dialog_, done);
    QObject::connect(dialog_, &QObject::destroyed, done);
  }
  void await_resume() const noexcept {}

 private:
  struct State {
    std::coroutine_handle<> waiter;
  };
  QPointer<QFileDialog> dialog_;
  std::shared_ptr<State> state_;
};

}  // namespace

QCoro::Task<QStringList> pickFiles(QWidget* over, QString title) {
  QPointer<QFileDialog> dialog = new QFileDialog(over->window(), title);
  dialog->setObjectName(QStringLiteral("FilePicker"));
  dialog->setFileMode(QFileDialog::ExistingFiles);
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  dialog->open();
  co_await DialogDone(dialog);
  if (!dialog) co_return {};
  const QStringList files = dialog->result() == QDialog::Accepted ? dialog->selectedFiles() : QStringList();
  dialog->deleteLater();
  co_return files;
}

}  // namespace kelo
