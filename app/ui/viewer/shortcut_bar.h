#pragma once

#include <functional>

#include <QList>
#include "app/ui/widgets/strip_scroll_area.h"

namespace kelo {

class Button;

// The row of key chips under the remote screen while the page's hidden text
// field has the focus (an on-screen keyboard lacks these keys). Each chip taps
// its key on the host. The chips take no focus, so that the field keeps it.
// Each chip is as wide as its label; the row scrolls sideways, by the wheel too.
class ShortcutBar : public StripScrollArea {
  Q_OBJECT
 public:
  static constexpr int kHeight = 52;

  // `tap` receives the chip's key and modifiers.
  explicit ShortcutBar(std::function<void(int key, const QList<int>& mods)> tap, QWidget* parent = nullptr);

  const QList<Button*>& chips() const { return chips_; }

 private:
  QList<Button*> chips_;
};

}  // namespace kelo
