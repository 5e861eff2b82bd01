#include "app/ui/approval_dialog.h"

#include "app/ui/widgets/check_box.h"
#include "app/ui/widgets/clamped_label.h"
#include "app/ui/widgets/type_scale.h"

namespace kelo {

namespace {

QString quoted(const QString& name) { return QLatin1Char('"') + name + QLatin1Char('"'); }

}  // namespace

ApprovalDialog::ApprovalDialog(QWidget* over, const IncomingRequest& request)
    : Dialog(over), request_(request), waitingLabel_(new ClampedLabel()) {
  setDismissable(false);
  // A request waits for an answer: a screen reader announces it as it opens.
  setAccessibleRole(QAccessible::AlertMessage);
  if (request.fileOnly) {
    setIcon(QStringLiteral("download_outlined"));
    setTitle(QStringLiteral("Dosya gönderme isteği"));
    setText(quoted(request.viewerName) +
            QStringLiteral(" sana dosya göndermek istiyor. Ekranın paylaşılmaz, bilgisayarın kontrol edilemez. "
                           "Dosyalar İndirilenler/KeloRemote klasörüne kaydedilir."));
  } else {
    setIcon(QStringLiteral("screen_share_outlined"));
    setTitle(QStringLiteral("Bağlantı isteği"));
    setText(quoted(request.viewerName) + QStringLiteral(" bu bilgisayarı") +
            QStringLiteral(" görmek ve kontrol etmek istiyor."));
  }

  auto* warning = new ClampedLabel(QStringLiteral("Tanımadığın biriyse reddet. KeloRemote destek ekibi seni asla aramaz."));
  warning->setFont(textFont(TextStyle::bodySmall));
  warning->setColor(&ColorScheme::onSurfaceVariant);
  addContent(warning);

  // Trust is kept per device key, so only a request that carries one can offer
  // it; a file request does not, as trusting would let the device see and
  // control the screen next time without asking.
  if (!request.deviceKey.isEmpty() && !request.fileOnly) {
    alwaysAllow_ = new CheckBox(QStringLiteral("Bu cihaza her zaman izin ver"));
    addContent(alwaysAllow_);
  }

  waitingLabel_->setFont(textFont(TextStyle::labelLarge));
  waitingLabel_->setColor(&ColorScheme::primary);
  waitingLabel_->hide();
  addContent(waitingLabel_);

  addAction(Button::Style::text, QStringLiteral("Reddet"), false);
  addAction(Button::Style::filled, QStringLiteral("İzin ver"), true);
}

void ApprovalDialog::setWaiting(int count) {
  waiting_ = std::max(0, count);
  const QString text = waiting_ > 0 ? QStringLiteral("Sırada %1 istek daha var").arg(waiting_) : QString();
  waitingLabel_->setText(text);
  waitingLabel_->setAccessibleName(text);
  waitingLabel_->setVisible(waiting_ > 0);
}

bool ApprovalDialog::alwaysAllow() const { return alwaysAllow_ && alwaysAllow_->isChecked(); }

}  // namespace kelo
