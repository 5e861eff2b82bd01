#pragma once

#include <QList>

#include "app/core/recents/recent_session.h"
#include "app/ui/widgets/dialog.h"

class QLineEdit;

namespace kelo {

// "Yeni sekmede bağlan": an ID field and the first recent connections. It
// closes with the typed text (the field submitted, or "Bağlan"), with the ID
// of a recent that was chosen, or with no result ("Vazgeç", or dismissed).
class NewTabDialog : public Dialog {
  Q_OBJECT
 public:
  static constexpr int kContentWidth = 360;
  static constexpr int kRecentsShown = 8;

  // `recents` in the stored order (favourites first, then the most recently used).
  NewTabDialog(QWidget* over, const QList<RecentSession>& recents);

  QLineEdit* idField() const { return field_; }
  // The rows of the recents shown, in order.
  const QList<QAbstractButton*>& recentRows() const { return rows_; }
  Button* connectButton() const { return connect_; }

  // What the dialog closed with, reduced to its digits ("" when it closed without a result).
  static QString digitsOf(const std::optional<QString>& result);

 private:
  QLineEdit* field_;
  QList<QAbstractButton*> rows_;
  Button* connect_;
};

}  // namespace kelo
