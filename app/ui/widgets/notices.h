#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

#include <QObject>
#include <QPointer>
#include <QString>

#include "app/core/session_clock.h"

class QWidget;

namespace kelo {

class NoticeBar;

struct NoticeOptions {
  // How long a notice without an action stays on screen.
  std::chrono::milliseconds duration{4000};
  // A notice with an action stays, whatever its duration, until the action is
  // used or the user dismisses it; later notices wait behind it.
  QString actionLabel{};
  std::function<void()> action{};
  // At most this many lines, the last cut with an ellipsis (0: no limit).
  int maxLines = 0;
  // Notices with the same non-empty key are one notice: raising it again while it
  // is shown or waiting replaces its text and options in place, so a burst of
  // the same kind (chat lines from one peer) never piles up.
  QString key{};
  // A notice with an action that yields lets every notice raised after it show
  // first and comes back after them, so that it never hides them for long.
  bool yields = false;
  // The object the notice belongs to: when it goes away the notice is withdrawn,
  // waiting or shown, so that an action never reaches a screen that has closed.
  QObject* context = nullptr;
};

// The notices of one window: short messages at the bottom of the window, shown
// one at a time in the order in which they were raised. Every screen of the
// window reaches the same queue through Notices::of(widget).
class Notices : public QObject {
  Q_OBJECT
 public:
  static constexpr std::chrono::milliseconds kDefaultDuration{4000};

  // The notices of the window that shows `widget`; made on first use, owned by the window.
  static Notices* of(QWidget* widget);
  // Those of the window, or nullptr when it has shown none yet.
  static Notices* find(const QWidget* widget);

  void show(const QString& text, NoticeOptions options = {});
  // Whether a notice of this key is on screen or waiting.
  bool has(const QString& key) const;

  bool hasCurrent() const { return current_.has_value(); }
  // The text on screen (empty when none) and how many wait behind it.
  QString currentText() const;
  qsizetype waiting() const { return static_cast<qsizetype>(queue_.size()); }

  // The user dismisses the notice on screen (its close button, or Escape on it).
  void dismissCurrent();
  // The user uses the action of the notice on screen: it goes, then its action runs.
  void triggerAction();

  // Keeps the notices of the window off `widget` while it shows (the chat
  // beside the remote screen): they stand in the part of the window beside it.
  static void keepClearOf(QWidget* widget);
  // Places the notice on screen again, after what it keeps clear of moved.
  void reposition();

  NoticeBar* bar() const { return bar_; }
  // Replaces the clock that ends notices (tests fire it by hand).
  void setTimer(std::unique_ptr<OneShotTimer> timer);
  // Keeps the notice above whatever the window opened on top since (sheets, dialogs).
  void raiseBar();

 Q_SIGNALS:
  // The notice on screen changed (shown, replaced or gone).
  void currentChanged();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Entry {
    QString text;
    NoticeOptions options;
    std::shared_ptr<bool> contextGone;  // set when the context object is destroyed
    bool withdrawn() const { return contextGone && *contextGone; }
    bool hasAction() const { return !options.actionLabel.isEmpty(); }
  };

  explicit Notices(QWidget* window);
  void showNext();
  void endCurrent();
  void placeBar();

  QWidget* window_;
  NoticeBar* bar_;
  std::deque<Entry> queue_;
  std::optional<Entry> current_;
  quint64 shown_ = 0;  // counts notices put on screen, so a late timer knows its own
  std::unique_ptr<OneShotTimer> timer_;
};

}  // namespace kelo
