/*
 * Builds a sideways-scrolling row of compact tonal buttons, one for each entry of
 * ViewerKeys::shortcutBar() and in that order. Each button calls tap with its chip's key and
 * modifiers, and chips_ keeps the buttons in row order.
 */
#include "app/ui/viewer/shortcut_bar.h"

#include <QHBoxLayout>

#include "app/ui/viewer/viewer_keys.h"
#include "app/ui/widgets/button.h"

namespace kelo {

ShortcutBar::ShortcutBar(std::function<void(int, const QList<int>&)> tap, QWidget* parent)
    : StripScrollArea(parent) {
  setObjectName(QStringLiteral("ShortcutBar"));
  setAccessibleName(QStringLiteral("Kısayol tuşları"));
  setFixedHeight(kHeight);
  // Makes the scroll area and the row inside its viewport transparent, so the page's background
  // shows through.
  setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
  auto* row = new QWidget();
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(8, 0, 8, 0);
  layout->setSpacing(6);
  for (const ViewerKeys::KeyChip& chip : ViewerKeys::shortcutBar()) {
    auto* b = new Button(Button::Style::tonal, chip.label);
    b->setCompact(true);
    b->setFocusPolicy(Qt::NoFocus);
    // A chip never shrinks below its label: the row scrolls instead.
    b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Copies of the key and modifiers go into the lambda, so each button keeps its own values
    // after the loop.
    const int key = chip.key;
    const QList<int> mods = chip.mods;
    connect(b, &QAbstractButton::clicked, this, [tap, key, mods] { tap(key, mods); });
    layout->addWidget(b);
    chips_ << b;
  }
  // The trailing stretch keeps the chips packed to the left when the row is wider than they need.
  layout->addStretch(1);
  setWidget(row);
}

}  // namespace kelo
