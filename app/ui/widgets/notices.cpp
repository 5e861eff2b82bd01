/*
 * Queues one window's notices and shows them one at a time on a single NoticeBar. show() merges a
 * keyed notice into the current or a waiting entry, or else appends it; showNext() presents the
 * next entry and, for one without an action, starts the timer tagged with the shown_ count.
 * endCurrent() is where every notice leaves the screen: timeout, dismissal, action and a destroyed
 * context. placeBar() puts the bar at the bottom centre of the window, beside the widgets it keeps
 * clear of.
 */
#include "app/ui/widgets/notices.h"

#include <algorithm>

#include <QEvent>
#include <QWidget>

#include "app/ui/widgets/notice_bar.h"

namespace kelo {

namespace {
// Room between the notice and the window's bottom edge.
constexpr int kBottomGap = 8;
constexpr int kSideGap = 8;
// A dynamic property marking a widget that notices keep clear of; keepClearOf() sets it once and
// placeBar() reads it.
const char* const kKeepClear = "keloKeepsNoticesClear";

// Follows a widget that notices keep clear of: as it shows, hides or moves,
// the notice on screen moves with it.
class ClearWatch : public QObject {
 public:
  explicit ClearWatch(QWidget* widget) : QObject(widget) { widget->installEventFilter(this); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::Show:
      case QEvent::Hide:
      case QEvent::Move:
      case QEvent::Resize:
        // find() rather than of(), so that a widget moving in a window that has shown no notice
        // makes no Notices.
        if (Notices* notices = Notices::find(static_cast<QWidget*>(watched))) notices->reposition();
        break;
      default:
        break;
    }
    return false;
  }
};
}  // namespace

void Notices::keepClearOf(QWidget* widget) {
  if (widget->property(kKeepClear).toBool()) return;
  widget->setProperty(kKeepClear, true);
  new ClearWatch(widget);
}

void Notices::reposition() {
  if (current_) placeBar();
}

Notices* Notices::find(const QWidget* widget) {
  if (!widget) return nullptr;
  return widget->window()->findChild<Notices*>(QString(), Qt::FindDirectChildrenOnly);
}

Notices* Notices::of(QWidget* widget) {
  if (Notices* existing = find(widget)) return existing;
  return new Notices(widget->window());
}

Notices::Notices(QWidget* window)
    : QObject(window), window_(window), bar_(new NoticeBar(window)), timer_(SessionClock::standard()->makeOneShot()) {
  window->installEventFilter(this);
  connect(bar_, &NoticeBar::actionClicked, this, &Notices::triggerAction);
  connect(bar_, &NoticeBar::closeClicked, this, &Notices::dismissCurrent);
}

void Notices::setTimer(std::unique_ptr<OneShotTimer> timer) {
  if (timer_) timer_->stop();
  timer_ = std::move(timer);
}

QString Notices::currentText() const { return current_ ? current_->text : QString(); }

bool Notices::has(const QString& key) const {
  if (key.isEmpty()) return false;
  if (current_ && !current_->withdrawn() && current_->options.key == key) return true;
  return std::any_of(queue_.begin(), queue_.end(),
                     [&key](const Entry& e) { return !e.withdrawn() && e.options.key == key; });
}

void Notices::show(const QString& text, NoticeOptions options) {
  if (!options.key.isEmpty()) {
    // The same notice again: its new text takes its place, wherever it stands.
    if (current_ && !current_->withdrawn() && current_->options.key == options.key) {
      // The old context stays because the destroyed connection is tied to the old entry's flag; a
      // new context given here is not watched.
      options.context = current_->options.context;  // its withdrawal is already watched
      current_->text = text;
      current_->options = std::move(options);
      const bool stays = current_->hasAction();
      bar_->present(current_->text, current_->options.actionLabel, current_->options.maxLines, stays);
      placeBar();
      if (!stays) {
        const quint64 number = shown_;
        timer_->start(current_->options.duration, [this, number] {
          if (current_ && shown_ == number) endCurrent();
        });
      }
      Q_EMIT currentChanged();
      return;
    }
    for (Entry& waiting : queue_) {
      if (waiting.withdrawn() || waiting.options.key != options.key) continue;
      waiting.text = text;
      options.context = waiting.options.context;  // its withdrawal is already watched
      waiting.options = std::move(options);
      return;
    }
  }
  Entry entry{text, std::move(options), nullptr};
  if (entry.options.context) {
    // A notice whose screen went away is withdrawn, also while it is on screen.
    entry.contextGone = std::make_shared<bool>(false);
    connect(entry.options.context, &QObject::destroyed, this, [this, gone = entry.contextGone] {
      *gone = true;
      // Only the notice on screen is ended here; a withdrawn waiting entry is skipped by
      // showNext() when it reaches the front.
      if (current_ && current_->withdrawn()) endCurrent();
    });
  }
  queue_.push_back(std::move(entry));
  if (!current_) {
    showNext();
  } else if (current_->hasAction() && current_->options.yields) {
    // The notices waiting show now; the one that yields comes back after them.
    timer_->stop();
    // Example: action notice A yields and B is raised; the queue becomes B, A, and B shows first.
    queue_.push_back(std::move(*current_));
    current_.reset();
    showNext();
  }
}

void Notices::showNext() {
  while (!queue_.empty() && queue_.front().withdrawn()) queue_.pop_front();
  // Withdrawn entries are dropped only from the front; one further back is dropped when it gets
  // there.
  if (queue_.empty()) {
    bar_->hide();
    Q_EMIT currentChanged();
    return;
  }
  current_ = std::move(queue_.front());
  queue_.pop_front();
  // Each notice put on screen gets a new number; the timer callback compares it, so a wait that
  // fires after its notice left ends nothing.
  const quint64 number = ++shown_;
  const bool stays = current_->hasAction();
  bar_->present(current_->text, current_->options.actionLabel, current_->options.maxLines, stays);
  placeBar();
  bar_->show();
  bar_->raise();
  if (!stays) {
    timer_->start(current_->options.duration, [this, number] {
      if (current_ && shown_ == number) endCurrent();
    });
  }
  Q_EMIT currentChanged();
}

void Notices::endCurrent() {
  timer_->stop();
  current_.reset();
  showNext();
}

void Notices::dismissCurrent() {
  if (current_) endCurrent();
}

void Notices::triggerAction() {
  if (!current_ || !current_->hasAction()) return;
  // Moved out first: the next notice is on screen before the action runs, and the action may
  // itself raise notices.
  Entry used = std::move(*current_);
  endCurrent();
  // Skipped when the notice's context was destroyed or the action is empty.
  if (used.options.action && !used.withdrawn()) used.options.action();
}

void Notices::raiseBar() {
  if (bar_->isVisible()) bar_->raise();
}

void Notices::placeBar() {
  QRect area = window_->rect();
  // Beside what the notices keep clear of, on its wider side.
  for (QWidget* w : window_->findChildren<QWidget*>()) {
    if (!w->property(kKeepClear).toBool() || !w->isVisible()) continue;
    const QRect r(w->mapTo(window_, QPoint(0, 0)), w->size());
    if (!r.intersects(area)) continue;
    // Keeps the wider side, the left on a tie: in a 1000-pixel window a chat at x 700..999 leaves
    // 700 on the left and 0 on the right, so the area ends at 699.
    if (r.left() - area.left() >= area.right() - r.right())
      area.setRight(r.left() - 1);
    else
      area.setLeft(r.right() + 1);
  }
  const QSize size = bar_->sizeFor(area.width() - 2 * kSideGap);
  // The box's own shadow margin already lifts it a little from the edge.
  bar_->setGeometry(QRect(QPoint(area.center().x() - size.width() / 2 + 1, area.bottom() + 1 - kBottomGap - size.height()),
                          size));
}

bool Notices::eventFilter(QObject* watched, QEvent* event) {
  // Only the window's resizes are watched here; the keep-clear widgets report through ClearWatch.
  if (watched == window_ && event->type() == QEvent::Resize && current_) placeBar();
  return QObject::eventFilter(watched, event);
}

}  // namespace kelo
