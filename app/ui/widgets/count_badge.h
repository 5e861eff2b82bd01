#pragma once

#include <functional>

#include <QPointer>
#include <QWidget>

namespace kelo {

// A count badge over an icon (unread chat messages over the chat button): the
// number in decimal on a small error-coloured pill at the icon's top-right
// corner, hidden while the count is 0. It lives beside its host in the host's
// parent, so that it may stand out of the host's bounds, and follows the host as
// it moves, hides or goes away. It lets every click through to what lies beneath.
class CountBadge : public QWidget {
  Q_OBJECT
 public:
  // Material's large badge overlaps the icon's top-right corner by this much
  // and stands this much above the icon's top.
  static constexpr int kOverlap = 6;
  static constexpr int kRise = 4;

  // `anchor` gives the icon's rectangle in the host's coordinates (the whole host when absent).
  explicit CountBadge(QWidget* host, std::function<QRect()> anchor = {});

  int count() const { return count_; }
  void setCount(int count);
  // What the badge shows: the count in decimal, or nothing while hidden.
  QString text() const;

  QSize sizeHint() const override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void follow();
  void reposition();

  QPointer<QWidget> host_;
  std::function<QRect()> anchor_;
  int count_ = 0;
};

}  // namespace kelo
