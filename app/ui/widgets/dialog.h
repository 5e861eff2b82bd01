#pragma once

#include <QList>

#include "app/ui/widgets/button.h"
#include "app/ui/widgets/modal_layer.h"

class QHBoxLayout;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;

namespace kelo {

class ClampedLabel;
class IconLabel;

// Material's basic dialog in the middle of the window: an optional icon, a
// title, a supporting text, any further content, and a row of actions at the
// bottom right, each of which closes the dialog with its own value. The first
// focusable widget of the content (else the first action) takes the focus. In a
// window too low for it, everything above the actions scrolls; the actions stay.
//
// Yes-or-no dialogs (yesNo) answer true from the filled confirming button and
// false from the text button beside it; closing them in any other way (Escape,
// a tap outside, the program) yields no result, which counts as no. A dialog
// that must be answered is made not dismissable.
class Dialog : public ModalLayer {
  Q_OBJECT
 public:
  explicit Dialog(QWidget* over);

  void setIcon(const QString& name);
  void setTitle(const QString& title);
  void setText(const QString& text);
  // Adds a widget below the text (fields, check boxes, lists, further text).
  void addContent(QWidget* widget);
  // Adds a password field under a small label, which is also its name for
  // assistive technology; it hides its characters as "•".
  QLineEdit* addPasswordField(const QString& label);
  // Adds an action at the right end of the row; pressing it closes the dialog with `result`.
  Button* addAction(Button::Style style, const QString& label, const QVariant& result);

  // A yes-or-no dialog, not yet open: the text button `noLabel` and the filled button `yesLabel`.
  static Dialog* yesNo(QWidget* over, const QString& title, const QString& text, const QString& noLabel,
                       const QString& yesLabel);
  // Opens the dialog and answers true or false from its actions, none otherwise.
  QCoro::Task<std::optional<bool>> ask() { return openAs<bool>(); }

  QString title() const;
  QString text() const;
  const QList<Button*>& actions() const { return actions_; }
  // What scrolls in a low window: the text and the content.
  QScrollArea* body() const { return scroll_; }

 protected:
  QRect panelGeometry() const override;
  void resizeEvent(QResizeEvent* event) override;
  void presented() override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  int panelWidth() const;
  // The panel's height with nothing scrolled away, at a panel width.
  int naturalHeight(int panelWidth) const;
  // Shows the scroll bar only while the panel is too low for everything.
  void fitScrollBar();

  QVBoxLayout* column_;
  QWidget* head_;  // the icon and the title
  QWidget* body_;
  QScrollArea* scroll_;
  IconLabel* icon_;
  ClampedLabel* title_;
  ClampedLabel* text_;
  QVBoxLayout* content_;
  QHBoxLayout* actionRow_;
  QList<Button*> actions_;
};

}  // namespace kelo
