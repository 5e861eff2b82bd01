/*
 * Implements the quick send page. The constructor builds a fixed widget tree, then creates the
 * page's own ViewerSession, subscribes to its changed signal and to its outgoing queue's finished
 * signal, and starts it. onSessionChanged queues every item on the first connected state.
 * onFileResult counts the answers, keeps the first failure and calls finish. rebuild() derives
 * everything on screen from view(), index_, done_, error_ and the session's current file, so
 * repeated calls are harmless. After dispose() disconnects and hangs up, shown() is false and
 * every handler returns early.
 */
#include "app/ui/quick_send_page.h"

#include <cmath>
#include <stdexcept>

#include <QElapsedTimer>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QStackedLayout>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <qcoro/qcorotimer.h>

#include "app/ui/file_failure_text.h"
#include "app/ui/kelo_theme.h"
#include "app/ui/widgets/button.h"
#include "app/ui/widgets/clamped_label.h"
#include "app/ui/widgets/icon_label.h"
#include "app/ui/widgets/progress_spinner.h"
#include "app/ui/widgets/type_scale.h"
#include "base/async.h"

namespace kelo {

namespace quick_send {

// Material's linear progress indicator, painted in the theme's colours: 4 px
// high, the active part in the primary colour and the rest of the track in the
// secondary container with a small gap between them, and a stop dot at the end
// of a track that has a value. It is a QProgressBar underneath, so assistive
// tools read it as one: busy (an empty range) while there is no value, and then
// two strokes chase each other along the track as long as it is shown.
class LinearProgress : public QProgressBar {
 public:
  // Determinate values are stored as integers out of kScale, so a fraction of 0.4567 is stored as
  // 457.
  static constexpr int kScale = 1000;

  // The timer only asks for repaints, while the animation position comes from clock_, so a late
  // tick does not slow the cycle. The bar starts busy, with a range of 0..0.
  explicit LinearProgress(QWidget* parent = nullptr) : QProgressBar(parent) {
    setTextVisible(false);
    setAttribute(Qt::WA_TranslucentBackground);
    tick_.setInterval(16);
    QObject::connect(&tick_, &QTimer::timeout, this, [this] { update(); });
    clock_.start();
    setBusy(true);
  }

  // This follows QProgressBar's convention that an equal minimum and maximum mean an indeterminate
  // bar.
  bool busy() const { return minimum() == maximum(); }
  // 0..1 of the way.
  double fraction() const { return busy() ? 0.0 : double(value()) / kScale; }
  // Leaving the busy state resets the value to 0 only on that transition, so a repeated
  // setBusy(false) keeps the current value. animate() then decides whether the timer runs.
  void setBusy(bool busy) {
    if (busy) {
      setRange(0, 0);
    } else if (this->busy()) {
      setRange(0, kScale);
      setValue(0);
    }
    animate();
  }
  // Out-of-range input is clamped, so 1.3 gives 1000 and -0.2 gives 0.
  void setFraction(double fraction) {
    setBusy(false);
    setValue(int(std::lround(std::clamp(fraction, 0.0, 1.0) * kScale)));
  }

  QSize sizeHint() const override { return {240, kHeight}; }
  QSize minimumSizeHint() const override { return {40, kHeight}; }

 protected:
  // Showing starts the repaint timer when the bar is busy, and hiding stops it, so a hidden bar
  // does not keep repainting.
  void showEvent(QShowEvent* event) override {
    QProgressBar::showEvent(event);
    animate();
  }
  void hideEvent(QHideEvent* event) override {
    QProgressBar::hideEvent(event);
    animate();
  }

  void paintEvent(QPaintEvent*) override {
    const ColorScheme& c = KeloTheme::current().colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const double w = width();
    // The 4 px track is centred vertically in whatever height the layout gives the bar.
    const double y = (height() - kHeight) / 2.0;
    const auto bar = [&](double from, double to, const QColor& colour) {
      // Pieces shorter than half a pixel are skipped. This includes negative spans, where a gap is
      // wider than the space it cuts.
      if (to - from < 0.5) return;
      p.setBrush(colour);
      p.drawRoundedRect(QRectF(from, y, to - from, kHeight), kHeight / 2.0, kHeight / 2.0);
    };
    if (busy()) {
      // t is the position within the current 2 s cycle, from 0 to 1. For example, 1.5 s elapsed
      // gives t = 0.75.
      const double t = std::fmod(clock_.elapsed() / 1000.0, kCycle) / kCycle;
      // Each stroke's tail and head follow eased curves over parts of the cycle. At t = 0.25 the
      // first stroke spans ease(0.2)·w = 0.032·w to ease(0.5)·w = 0.5·w, while the second has both
      // ends at 0 and is skipped.
      const QList<QPair<double, double>> strokes{
          {ease((t - 0.15) / 0.5) * w, ease(t / 0.5) * w},
          {ease((t - 0.7) / 0.3) * w, ease((t - 0.5) / 0.5) * w},
      };
      // at is where the track resumes. Each drawn stroke leaves a gap of kGap on both sides before
      // the track continues.
      double at = 0;
      for (const auto& [from, to] : strokes) {
        if (to - from < 0.5) continue;
        bar(at, from - kGap, c.secondaryContainer);
        bar(from, to, c.primary);
        at = to + kGap;
      }
      bar(at, w, c.secondaryContainer);
      return;
    }
    // The determinate bar draws the active part from 0 to end. The track runs from end plus the
    // gap to the right edge, or over the whole width when end is 0.
    const double end = fraction() * w;
    bar(end > 0 ? end + kGap : 0, w, c.secondaryContainer);
    bar(0, end, c.primary);
    // The stop dot is drawn only while the active part stops short of the dot plus the gap. With w
    // = 240 that means end < 232, which is about 96.7 %.
    if (end < w - kHeight - kGap) {
      p.setBrush(c.primary);
      p.drawEllipse(QRectF(w - kHeight, y, kHeight, kHeight));
    }
  }

 private:
  static constexpr int kHeight = 4;
  static constexpr double kGap = 4;
  static constexpr double kCycle = 2.0;  // seconds

  // A cubic ease-in-out on 0..1 that is slow at both ends and gives 0.5 at the middle. Inputs are
  // clamped, so each stroke rests at an end outside its part of the cycle.
  static double ease(double t) {
    t = std::clamp(t, 0.0, 1.0);
    return t < 0.5 ? 4 * t * t * t : 1 - std::pow(-2 * t + 2, 3) / 2;
  }
  // The repaint timer runs only while the bar is both busy and visible.
  void animate() {
    if (busy() && isVisible())
      tick_.start();
    else
      tick_.stop();
  }

  QTimer tick_;
  QElapsedTimer clock_;
};

}  // namespace quick_send

namespace {

using quick_send::LinearProgress;

const QString kTitlePrefix = QStringLiteral("Dosya gönder → ");
const QString kSentSuffix = QStringLiteral(" dosya gönderildi");
const QString kSavedThere = QStringLiteral("Karşı tarafın İndirilenler/KeloRemote klasörüne kaydedildi.");
const QString kClosed = QStringLiteral("Bağlantı kapandı");
const QString kWaitingApproval = QStringLiteral("Karşı tarafın onayı bekleniyor…");
const QString kConnecting = QStringLiteral("Bağlanıyor…");
const QString kClose = QStringLiteral("Kapat");
const QString kCancel = QStringLiteral("İptal");
const QString kBack = QStringLiteral("Geri");
const QString kProgressName = QStringLiteral("Gönderim ilerlemesi");

// Maximum width of the centred body column.
constexpr int kBodyWidth = 420;
// Bytes in a mebibyte. megabytes() divides by it and keeps one decimal, so 1572864 bytes prints as
// 1.5.
constexpr double kMiB = 1048576.0;

// Makes a label with a type-scale font, a theme colour and an alignment. The caller adds it to a
// layout, which parents it.
ClampedLabel* text(TextStyle style, ThemeColor colour, Qt::Alignment alignment = Qt::AlignLeft) {
  auto* label = new ClampedLabel();
  label->setFont(textFont(style));
  label->setColor(colour);
  label->setAlignment(alignment);
  return label;
}

QString megabytes(qint64 bytes) { return QString::number(double(bytes) / kMiB, 'f', 1); }

}  // namespace

// Delegates with default Options: default session dependencies and a 500 ms hang-up delay.
QuickSendPage::QuickSendPage(QString peerId, QList<SendItem> items, QString deviceName, QWidget* parent)
    : QuickSendPage(std::move(peerId), std::move(items), std::move(deviceName), Options{}, parent) {}

QuickSendPage::QuickSendPage(QString peerId, QList<SendItem> items, QString deviceName, Options options,
                             QWidget* parent)
    : QWidget(parent),
      peerId_(std::move(peerId)),
      items_(std::move(items)),
      deviceName_(std::move(deviceName)),
      timings_(options.timings) {
  // The widgets are built first because rebuild() at the end of the constructor writes into them.
  buildLayout();
  session_ = std::make_unique<ViewerSession>(peerId_, deviceName_, std::nullopt, true, std::move(options.session));
  // This subscription is made before start() is spawned, so state changes raised while the session
  // starts reach onSessionChanged.
  changedSub_ = connect(session_.get(), &ViewerSession::changed, this, &QuickSendPage::onSessionChanged);
  spawn(session_->start(), QStringLiteral("quick send: session start"));
  resultSub_ = connect(&session_->files().queue(), &OutgoingFiles::finished, this, &QuickSendPage::onFileResult);
  rebuild();
}

// Destroying the page disposes it unless closePage already did. dispose() returns at once on a
// second call.
QuickSendPage::~QuickSendPage() { dispose(); }

void QuickSendPage::buildLayout() {
  setAccessibleName(QStringLiteral("Dosya gönder"));
  setAutoFillBackground(true);
  setBackgroundRole(QPalette::Window);
  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(0, 0, 0, 0);
  page->setSpacing(0);

  // The application bar: the back arrow and the title.
  auto* bar = new QWidget();
  bar->setFixedHeight(64);
  auto* barRow = new QHBoxLayout(bar);
  barRow->setContentsMargins(4, 8, 16, 8);
  barRow->setSpacing(4);
  // The back arrow, the action button and Escape all lead to closePage.
  back_ = new IconButton(QStringLiteral("arrow_back"), kBack);
  connect(back_, &QAbstractButton::clicked, this, &QuickSendPage::closePage);
  barRow->addWidget(back_);
  title_ = text(TextStyle::titleLarge, &ColorScheme::onSurface);
  title_->setMaxLines(1);
  barRow->addWidget(title_, 1, Qt::AlignVCenter);
  page->addWidget(bar);

  // The body: one column in the middle, at most kBodyWidth wide. In a low
  // window it scrolls under the bar instead of holding the window taller.
  auto* scroll = new QScrollArea();
  scroll->setFrameShape(QFrame::NoFrame);
  // A resizable widget with the horizontal bar off makes the content follow the viewport's width,
  // so the page scrolls only vertically.
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setFocusPolicy(Qt::NoFocus);
  scroll->viewport()->setAutoFillBackground(false);
  auto* scrolled = new QWidget();
  scrolled->setAutoFillBackground(false);
  auto* centred = new QVBoxLayout(scrolled);
  centred->setContentsMargins(0, 0, 0, 0);
  centred->setSpacing(0);
  scroll->setWidget(scrolled);
  page->addWidget(scroll, 1);
  auto* body = new QHBoxLayout();
  body->setContentsMargins(24, 24, 24, 24);
  auto* column = new QWidget();
  column->setMaximumWidth(kBodyWidth);
  column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  // The side stretches of 1 against the column's 1000 centre the column. It takes nearly all spare
  // width up to kBodyWidth, and any width left over is split evenly.
  body->addStretch(1);
  body->addWidget(column, 1000);
  body->addStretch(1);
  // Stretches of 2 above and 3 below place the body slightly above centre in a tall window.
  centred->addStretch(2);
  centred->addLayout(body);
  centred->addStretch(3);

  auto* stack = new QVBoxLayout(column);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(24);
  // The status sits on a card, so that the views of the sending share one frame.
  auto* card = new QFrame();
  card->setProperty("card", true);
  card->setMinimumHeight(196);
  auto* inCard = new QVBoxLayout(card);
  inCard->setContentsMargins(28, 24, 28, 24);
  // The stacked layout holds the wait, send and end views, and rebuild() picks one with
  // setCurrentWidget.
  status_ = new QStackedLayout();
  inCard->addLayout(status_);
  stack->addWidget(card);

  // Waiting: a spinner over one line.
  waitView_ = new QWidget();
  auto* wait = new QVBoxLayout(waitView_);
  wait->setContentsMargins(0, 0, 0, 0);
  wait->setSpacing(20);
  wait->addStretch(1);
  spinner_ = new ProgressSpinner(40);
  wait->addWidget(spinner_, 0, Qt::AlignHCenter);
  waitText_ = text(TextStyle::bodyLarge, &ColorScheme::onSurfaceVariant, Qt::AlignHCenter);
  wait->addWidget(waitText_);
  wait->addStretch(1);
  status_->addWidget(waitView_);

  // Sending: the count, the file's name, the bar and the megabytes; the full width.
  sendView_ = new QWidget();
  auto* send = new QVBoxLayout(sendView_);
  send->setContentsMargins(0, 0, 0, 0);
  send->setSpacing(0);
  send->addStretch(1);
  sendCount_ = text(TextStyle::titleMedium, &ColorScheme::onSurface);
  send->addWidget(sendCount_);
  send->addSpacing(4);
  sendName_ = text(TextStyle::bodyMedium, &ColorScheme::onSurfaceVariant);
  sendName_->setMaxLines(1);
  send->addWidget(sendName_);
  send->addSpacing(16);
  progress_ = new LinearProgress();
  progress_->setAccessibleName(kProgressName);
  send->addWidget(progress_);
  send->addSpacing(8);
  sendBytes_ = text(TextStyle::bodySmall, &ColorScheme::onSurfaceVariant);
  send->addWidget(sendBytes_);
  send->addStretch(1);
  status_->addWidget(sendView_);

  // Finished, failed or ended: an icon over the text (and, when finished, where the files went).
  endView_ = new QWidget();
  auto* end = new QVBoxLayout(endView_);
  end->setContentsMargins(0, 0, 0, 0);
  end->setSpacing(0);
  end->addStretch(1);
  endIcon_ = new IconLabel(QStringLiteral("check_circle"), 56);
  end->addWidget(endIcon_, 0, Qt::AlignHCenter);
  end->addSpacing(16);
  endText_ = text(TextStyle::titleLarge, &ColorScheme::onSurface, Qt::AlignHCenter);
  end->addWidget(endText_);
  end->addSpacing(8);
  endDetail_ = text(TextStyle::bodyMedium, &ColorScheme::onSurfaceVariant, Qt::AlignHCenter);
  end->addWidget(endDetail_);
  end->addStretch(1);
  status_->addWidget(endView_);

  // The single action button starts as a text-style cancel and becomes a filled close once the
  // sending is over. Both states call closePage.
  action_ = new Button(Button::Style::text, kCancel);
  connect(action_, &QAbstractButton::clicked, this, &QuickSendPage::closePage);
  stack->addWidget(action_, 0, Qt::AlignHCenter);

  setTabOrder(back_, action_);
}

// A finished sending wins unless an error was recorded, and an error wins over any session state.
// After those checks, the session state picks the view, with idle and connecting both shown as
// connecting.
QuickSendPage::View QuickSendPage::view() const {
  if (done_ && !error_) return View::finished;
  if (error_) return View::failed;
  switch (session_->state()) {
    case ViewerState::ended: return View::ended;
    case ViewerState::connected: return View::sending;
    case ViewerState::waitingApproval: return View::waitingApproval;
    case ViewerState::idle:
    case ViewerState::connecting: break;
  }
  return View::connecting;
}

void QuickSendPage::rebuild() {
  // After disposal the session is released, so nothing is read from it.
  if (!shown()) return;
  const std::optional<QString>& host = session_->hostName();
  // The title uses the host name when the session reports a non-empty one, and otherwise the
  // formatted peer ID.
  title_->setText(kTitlePrefix + (host && !host->isEmpty() ? *host : formatId(peerId_)));

  const View v = view();
  switch (v) {
    case View::connecting:
    case View::waitingApproval:
      waitText_->setText(v == View::waitingApproval ? kWaitingApproval : kConnecting);
      spinner_->setAccessibleName(waitText_->text());
      status_->setCurrentWidget(waitView_);
      break;
    case View::sending: {
      const std::optional<FileProgress> file = session_->file();
      // The count is 1-based, so index_ 0 of three items reads 1/3.
      sendCount_->setText(QStringLiteral("Gönderiliyor (%1/%2)").arg(index_ + 1).arg(items_.size()));
      // The name prefers the file the session reports. Before the first report it falls back to
      // the item at index_, or to an empty text if index_ is past the end.
      sendName_->setText(file ? file->name : index_ < items_.size() ? items_[index_].name : QString());
      if (file) {
        // A zero-size file shows an empty bar instead of dividing by zero. For example, 3 MB of 4
        // MB gives 0.75.
        progress_->setFraction(file->size > 0 ? double(file->got) / double(file->size) : 0.0);
        sendBytes_->setText(megabytes(file->got) + QStringLiteral(" / ") + megabytes(file->size) +
                            QStringLiteral(" MB"));
      } else {
        // With no file yet, the bar animates as busy and the byte line is hidden.
        progress_->setBusy(true);
        sendBytes_->setText({});
      }
      sendBytes_->setVisible(file.has_value());
      status_->setCurrentWidget(sendView_);
      break;
    }
    case View::finished:
      endIcon_->setName(QStringLiteral("check_circle"));
      endIcon_->setIconSize(56);
      endIcon_->setColor(&ColorScheme::tertiary);
      endText_->setFont(textFont(TextStyle::titleLarge));
      endText_->setText(QString::number(items_.size()) + kSentSuffix);
      endDetail_->setText(kSavedThere);
      endDetail_->setVisible(true);
      status_->setCurrentWidget(endView_);
      break;
    case View::failed:
    case View::ended:
      endIcon_->setName(v == View::failed ? QStringLiteral("error_outline") : QStringLiteral("link_off"));
      endIcon_->setIconSize(48);
      endIcon_->setColor(&ColorScheme::error);
      endText_->setFont(textFont(TextStyle::bodyLarge));
      // failed shows the recorded failure text, while ended shows the session's own error or
      // kClosed.
      endText_->setText(v == View::failed ? *error_ : session_->error().value_or(kClosed));
      endDetail_->setText({});
      endDetail_->setVisible(false);
      status_->setCurrentWidget(endView_);
      break;
  }

  // The sending counts as over once the page is done, has failed, or its session has ended.
  const bool over = done_ || error_ || session_->state() == ViewerState::ended;
  action_->setStyle(over ? Button::Style::filled : Button::Style::text);
  action_->setLabel(over ? kClose : kCancel);
  // changed is emitted on every rebuild, even when nothing on screen differs.
  Q_EMIT changed();
}

void QuickSendPage::onSessionChanged() {
  if (!shown()) return;
  // started_ makes the files go to the queue only once, on the first change that finds the session
  // connected. Later connected changes only rebuild.
  if (!started_ && session_->state() == ViewerState::connected) {
    started_ = true;
    // Shown once before the first file is offered: the first item's name over a moving bar.
    rebuild();
    // The session's queue sends them one after another, each once the last one is confirmed.
    QList<OutgoingFiles::File> files;
    for (const SendItem& item : items_) files << OutgoingFiles::File{item.name, item.size, item.open};
    // With no items there is nothing to send, so finish() runs at once and the page goes straight
    // to finished.
    if (files.isEmpty())
      spawn(finish(), QStringLiteral("quick send"));
    else
      spawn(session_->sendFiles(std::move(files)), QStringLiteral("quick send"));
  }
  // A second rebuild shows whatever state starting the send left behind.
  rebuild();
}

void QuickSendPage::onFileResult(const OutgoingFiles::Result& result) {
  // Results are ignored after disposal, after finish, and before the page started sending.
  if (!shown() || done_ || !started_) return;
  ++answered_;
  if (result.failure) {
    // The first failure ends the sending: the rest are not sent.
    if (!error_) error_ = fileFailureText(result.name, *result.failure);
    // Waiting files are dropped so nothing more is offered after a failure. This result still
    // counts in answered_.
    session_->files().queue().dropWaiting();
  } else if (answered_ < items_.size()) {
    // index_ advances only on success. After 1 of 3 confirmed, index_ is 1 and the count reads
    // 2/3.
    index_ = answered_;
  }
  // finish runs on a failure or once every item has an answer.
  if (error_ || answered_ >= items_.size()) spawn(finish(), QStringLiteral("quick send"));
  rebuild();
}

QCoro::Task<> QuickSendPage::finish() {
  // The QPointer notices whether the page was deleted during the pause.
  QPointer<QuickSendPage> self(this);
  if (!shown() || done_) co_return;
  // done_ is set before the pause, so the finished view stays on screen during hangUpDelay before
  // the hang-up.
  done_ = true;
  rebuild();
  co_await QCoro::sleepFor(timings_.hangUpDelay);
  // A page deleted or disposed during the pause skips this hang-up, since dispose() has already
  // hung up.
  if (!self || !shown()) co_return;
  co_await session_->hangUp();
}

void QuickSendPage::closePage() {
  // Every call disposes the page, but closeAsked_ lets closeRequested fire only once.
  dispose();
  if (closeAsked_) return;
  closeAsked_ = true;
  Q_EMIT closeRequested();
}

void QuickSendPage::dispose() {
  if (disposed_) return;
  disposed_ = true;
  // Both subscriptions are dropped first, so the hang-up's own changes and results reach no
  // handler. disposed_ already makes shown() false.
  disconnect(resultSub_);
  disconnect(changedSub_);
  // The hang-up is spawned rather than awaited, and the session is disposed right away. The object
  // itself stays in session_ until the page is destroyed.
  spawn(session_->hangUp(), QStringLiteral("quick send: hang-up"));
  session_->dispose();
}

void QuickSendPage::keyPressEvent(QKeyEvent* event) {
  // Escape closes the page like the back arrow, and other keys go to QWidget.
  if (event->key() == Qt::Key_Escape) {
    closePage();
    return;
  }
  QWidget::keyPressEvent(event);
}

void QuickSendPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The one button under the status is where the keyboard starts.
  if (!focusWidget()) action_->setFocus(Qt::ActiveWindowFocusReason);
}

}  // namespace kelo
