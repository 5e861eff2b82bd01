#include "app/ui/chat_panel.h"

#include <algorithm>

#include <cmath>

#include <QAbstractTextDocumentLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextDocument>
#include <QVBoxLayout>

#include "app/core/chat_log.h"
#include "app/ui/widgets/button.h"
#include "app/ui/widgets/clamped_label.h"
#include "app/ui/widgets/divider.h"
#include "app/ui/widgets/icon_label.h"
#include "app/ui/widgets/modal_layer.h"
#include "app/ui/widgets/type_scale.h"

namespace kelo {

namespace {

constexpr int kBubblePadX = 12;
constexpr int kBubblePadY = 8;
constexpr int kBubbleRadius = 16;
constexpr int kTimeGap = 2;
constexpr int kTimePixelSize = 10;
constexpr int kMaxInputLines = 4;

QString rgb(const QColor& c) { return c.name(QColor::HexRgb); }

// The text of a bubble: selectable with the mouse and, once clicked, with the
// keyboard; wraps between words, and inside a word that is longer than the line.
// It never scrolls by itself: the wheel goes on to the message list.
class BubbleText : public QTextEdit {
 public:
  BubbleText(const QString& text, ThemeColor color, QWidget* parent) : QTextEdit(parent), color_(color) {
    setReadOnly(true);
    setAcceptRichText(false);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFocusPolicy(Qt::ClickFocus);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setLineWrapMode(QTextEdit::FixedPixelWidth);
    document()->setDocumentMargin(0);
    setFont(textFont(TextStyle::bodyMedium));
    setPlainText(text);
    setAccessibleName(text);
    viewport()->setAutoFillBackground(false);
    viewport()->setCursor(Qt::IBeamCursor);
    restyle();
  }

  // The width the text takes when it wraps at `width` (never, when negative), and
  // its height; the text on screen keeps its own wrapping width.
  QSizeF layoutAt(int width) const {
    QTextDocument* doc = document();
    const qreal shown = doc->textWidth();
    doc->setTextWidth(width);
    // size() finishes the layout at the new width; only then is the ideal width current.
    const qreal height = doc->size().height();
    const QSizeF size(doc->idealWidth(), height);
    doc->setTextWidth(shown);
    return size;
  }

  void restyle() {
    // The theme's style for text fields must not reach this text: no box, no padding.
    setStyleSheet(QStringLiteral("QTextEdit, QTextEdit:focus { background: transparent; border: none; padding: 0; color: %1; }")
                      .arg(rgb(color_.resolve())));
  }

 protected:
  void wheelEvent(QWheelEvent* event) override { event->ignore(); }

 private:
  ThemeColor color_;
};

// One message: its text and, 2 pixels below it, the time, on a rounded
// background; at most kMaxBubbleWidth wide and as narrow as its content.
class ChatBubble : public QWidget {
 public:
  ChatBubble(const ChatMsg& msg, QWidget* parent)
      : QWidget(parent),
        mine_(msg.mine()),
        text_(new BubbleText(msg.text(), mine_ ? &ColorScheme::onPrimaryContainer : &ColorScheme::onSurface, this)),
        time_(new ClampedLabel(chatTime(msg.time()), this)) {
    setAttribute(Qt::WA_TranslucentBackground);
    QFont timeFont = textFont(TextStyle::bodySmall);
    timeFont.setPixelSize(kTimePixelSize);
    timeFont.setLetterSpacing(QFont::AbsoluteSpacing, 0);
    time_->setFont(timeFont);
    time_->setColor(&ColorScheme::outline);
    time_->setAlignment(mine_ ? Qt::AlignRight : Qt::AlignLeft);
    QSizePolicy policy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setAccessibleName(msg.text());
    setAccessibleDescription(time_->text());
  }

  bool mine() const { return mine_; }
  QString text() const { return text_->toPlainText(); }
  QString time() const { return time_->text(); }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override {
    const int textWidth = std::max(1, std::min(width, ChatPanel::kMaxBubbleWidth) - 2 * kBubblePadX);
    return static_cast<int>(std::ceil(text_->layoutAt(textWidth).height())) + chromeHeight();
  }
  QSize sizeHint() const override {
    // As wide as the longest line when nothing wraps; a text that wraps takes the whole width.
    const int maxText = ChatPanel::kMaxBubbleWidth - 2 * kBubblePadX;
    const int unwrapped = static_cast<int>(std::ceil(text_->layoutAt(-1).width())) + 1;
    const int content = std::max(std::min(unwrapped, maxText), timeWidth());
    const int w = std::min(ChatPanel::kMaxBubbleWidth, content + 2 * kBubblePadX);
    return {w, heightForWidth(w)};
  }
  QSize minimumSizeHint() const override { return {2 * kBubblePadX + timeWidth(), heightForWidth(ChatPanel::kMaxBubbleWidth)}; }

 protected:
  void resizeEvent(QResizeEvent*) override {
    const int textWidth = width() - 2 * kBubblePadX;
    const int textHeight = static_cast<int>(std::ceil(text_->layoutAt(textWidth).height()));
    text_->setLineWrapColumnOrWidth(textWidth);
    text_->setGeometry(kBubblePadX, kBubblePadY, textWidth, textHeight);
    time_->setGeometry(kBubblePadX, kBubblePadY + textHeight + kTimeGap, textWidth, time_->fontMetrics().height());
  }
  void paintEvent(QPaintEvent*) override {
    const ColorScheme& c = KeloTheme::current().colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), kBubbleRadius, kBubbleRadius);
    p.fillPath(path, mine_ ? c.primaryContainer : c.surfaceContainerHighest);
  }
  void changeEvent(QEvent* event) override {
    if (event->type() == QEvent::PaletteChange) text_->restyle();
    QWidget::changeEvent(event);
  }

 private:
  int chromeHeight() const { return 2 * kBubblePadY + kTimeGap + time_->fontMetrics().height(); }
  int timeWidth() const { return time_->fontMetrics().horizontalAdvance(time_->text()) + 1; }

  bool mine_;
  BubbleText* text_;
  ClampedLabel* time_;
};

// The field to write in: one line high when empty, growing with its content up
// to four lines and scrolling after that. Enter and Return send; Shift with
// either starts a new line. Tab moves the focus on.
class ChatInput : public QTextEdit {
 public:
  explicit ChatInput(std::function<void()> submit) : submit_(std::move(submit)) {
    setAcceptRichText(false);
    setTabChangesFocus(true);
    setFont(textFont(TextStyle::bodyLarge));
    setPlaceholderText(QStringLiteral("Mesaj yaz…"));
    setAccessibleName(placeholderText());
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    document()->setDocumentMargin(2);
    // Dense: less room around the text than the theme's fields.
    setStyleSheet(QStringLiteral("QTextEdit { padding: 6px 10px; } QTextEdit:focus { padding: 5px 9px; }"));
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this, [this] { fit(); });
  }

  // Takes as many lines as the text needs, from one to four.
  void fit() {
    const int lineHeight = QFontMetrics(font()).lineSpacing();
    const double margins = 2 * document()->documentMargin();
    const int contentHeight = static_cast<int>(std::ceil(document()->size().height() - margins));
    const int lines = std::clamp((contentHeight + lineHeight - 1) / std::max(1, lineHeight), 1, kMaxInputLines);
    const int chrome = height() - viewport()->height();
    const int wanted = chrome + lines * lineHeight + static_cast<int>(margins);
    if (height() != wanted) setFixedHeight(wanted);
  }

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && !(event->modifiers() & Qt::ShiftModifier)) {
      submit_();
      return;
    }
    QTextEdit::keyPressEvent(event);
  }
  void resizeEvent(QResizeEvent* event) override {
    QTextEdit::resizeEvent(event);
    fit();
  }
  void showEvent(QShowEvent* event) override {
    QTextEdit::showEvent(event);
    fit();
  }

 private:
  std::function<void()> submit_;
};

}  // namespace

QString chatTime(const QDateTime& time) { return time.toLocalTime().time().toString(QStringLiteral("HH:mm")); }

ChatPanel::ChatPanel(ChatLog* log, SendAction onSend, CloseAction onClose, QWidget* parent)
    : QWidget(parent),
      log_(log),
      onSend_(std::move(onSend)),
      onClose_(std::move(onClose)),
      empty_(new ClampedLabel(QStringLiteral("Henüz mesaj yok"))),
      area_(new QScrollArea()),
      list_(new QWidget()),
      rows_(new QVBoxLayout(list_)),
      input_(new ChatInput([this] { send(); })),
      send_(new IconButton(Button::Style::filled, QStringLiteral("send"), QStringLiteral("Gönder"))),
      closedNote_(new ClampedLabel()) {
  setObjectName(QStringLiteral("ChatPanel"));

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  // The dense header.
  auto* header = new QHBoxLayout();
  header->setContentsMargins(16, 8, onClose_ ? 8 : 16, 8);
  header->setSpacing(12);
  header->addWidget(new IconLabel(QStringLiteral("chat_bubble_outline"), 20, &ColorScheme::primary), 0, Qt::AlignVCenter);
  auto* titles = new QVBoxLayout();
  titles->setSpacing(0);
  auto* title = new ClampedLabel(QStringLiteral("Sohbet"));
  title->setFont(textFont(TextStyle::titleSmall));
  title->setMaxLines(1);
  auto* subtitle = new ClampedLabel(QStringLiteral("Uçtan uca, sunucuya kaydedilmez"));
  subtitle->setFont(textFont(TextStyle::bodySmall));
  subtitle->setColor(&ColorScheme::onSurfaceVariant);
  subtitle->setMaxLines(1);
  titles->addWidget(title);
  titles->addWidget(subtitle);
  header->addLayout(titles, 1);
  if (onClose_) {
    close_ = new IconButton(QStringLiteral("close"), QStringLiteral("Kapat"));
    close_->setCompact(true);
    connect(close_, &QAbstractButton::clicked, this, [this] {
      // The close action may destroy the panel; nothing of it is touched afterwards.
      CloseAction action = onClose_;
      action();
    });
    header->addWidget(close_, 0, Qt::AlignVCenter);
  }
  column->addLayout(header);
  column->addWidget(new Divider());

  // The messages, or the note that there are none.
  empty_->setFont(textFont(TextStyle::bodyMedium));
  empty_->setColor(&ColorScheme::outline);
  empty_->setAlignment(Qt::AlignCenter);
  empty_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Ignored);
  column->addWidget(empty_, 1);

  rows_->setContentsMargins(12, 12, 12, 12);
  rows_->setSpacing(8);
  rows_->addStretch(1);
  area_->setWidget(list_);
  // The panel's surface shows through the list.
  list_->setAutoFillBackground(false);
  area_->setWidgetResizable(true);
  area_->setFrameShape(QFrame::NoFrame);
  area_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  area_->viewport()->setAutoFillBackground(false);
  area_->setAccessibleName(QStringLiteral("Sohbet"));
  area_->setFocusPolicy(Qt::StrongFocus);
  // The list takes the height there is, however long it is.
  area_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Ignored);
  column->addWidget(area_, 1);
  // While a change waits for its jump, every growth of the list keeps the end in view.
  connect(area_->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this](int, int max) {
    if (jumpPending_) area_->verticalScrollBar()->setValue(max);
  });

  column->addWidget(new Divider());

  // Why nothing can be sent any more, while that is so.
  closedNote_->setFont(textFont(TextStyle::bodySmall));
  closedNote_->setColor(&ColorScheme::error);
  closedNote_->setMaxLines(2);
  closedNote_->hide();
  auto* noteRow = new QHBoxLayout();
  noteRow->setContentsMargins(16, 8, 16, 0);
  noteRow->addWidget(closedNote_);
  column->addLayout(noteRow);

  // The input row.
  auto* inputRow = new QHBoxLayout();
  inputRow->setContentsMargins(12, 8, 12, 8);
  inputRow->setSpacing(8);
  inputRow->addWidget(input_, 1, Qt::AlignVCenter);
  inputRow->addWidget(send_, 0, Qt::AlignVCenter);
  connect(send_, &QAbstractButton::clicked, this, &ChatPanel::send);
  column->addLayout(inputRow);

  setFocusProxy(input_);

  // Opening: the log is shown from now on.
  if (log_) {
    log_->setPanelOpen(true);
    log_->markRead();
    connect(log_, &ChatLog::changed, this, &ChatPanel::changed);
    connect(log_, &ChatLog::clearing, this, [this] {
      if (!keepOnClear_) return;
      // The session ended and closed its chat: what was said stays readable
      // here, and nothing more is sent into a session that is gone.
      release();
      setSendClosed(true, sessionEndedNote());
    });
  }
  sync();
}

ChatPanel::~ChatPanel() { release(); }

void ChatPanel::release() {
  if (!log_) return;
  disconnect(log_, nullptr, this, nullptr);
  log_->setPanelOpen(false);
  log_ = nullptr;
}

QList<QWidget*> ChatPanel::bubbles() const {
  QList<QWidget*> out;
  for (int i = 0; i < rows_->count(); ++i) {
    QLayout* row = rows_->itemAt(i)->layout();
    if (!row) continue;
    for (int j = 0; j < row->count(); ++j)
      if (QWidget* w = row->itemAt(j)->widget()) out << w;
  }
  return out;
}

void ChatPanel::send() {
  const QString text = input_->toPlainText().trimmed();
  if (text.isEmpty() || sendClosed_) return;
  // The send action adds the message to the log, which shows it here.
  const QPointer<ChatPanel> self(this);
  onSend_(text);
  if (self) input_->clear();
}

void ChatPanel::setSendClosed(bool closed, const QString& note) {
  sendClosed_ = closed;
  closedNote_->setText(note);
  closedNote_->setAccessibleName(note);
  closedNote_->setVisible(closed && !note.isEmpty());
  send_->setEnabled(!closed);
}

const QString& ChatPanel::sessionEndedNote() {
  static const QString note = QStringLiteral("Oturum sona erdi: mesaj gönderilemez. Yazdığın metin alanda kalır.");
  return note;
}

void ChatPanel::changed() {
  if (!log_) return;
  log_->markRead();
  sync();
  jumpToEnd();
}

void ChatPanel::sync() {
  const QList<ChatMsg> none;
  const QList<ChatMsg>& messages = log_ ? log_->messages() : none;
  const qint64 added = log_ ? log_->added() : 0;
  if (added < shown_) {
    // The log was cleared: start over.
    for (QWidget* bubble : bubbles()) delete bubble;
    while (rows_->count() > 1) delete rows_->takeAt(0);
    shown_ = 0;
  }
  // The new messages are the last ones of the log; the log may have dropped
  // some of them already when many came at once.
  const qsizetype fresh = qsizetype(std::min<qint64>(added - shown_, messages.size()));
  for (qsizetype i = messages.size() - fresh; i < messages.size(); ++i) {
    const ChatMsg& msg = messages[i];
    auto* row = new QHBoxLayout();
    row->setContentsMargins(0, 0, 0, 0);
    auto* bubble = new ChatBubble(msg, list_);
    if (msg.mine()) row->addStretch(1);
    row->addWidget(bubble);
    if (!msg.mine()) row->addStretch(1);
    // Before the stretch that keeps a short list at the top.
    rows_->insertLayout(rows_->count() - 1, row);
  }
  shown_ = added;
  // The lines the log let go of leave the list too, oldest first.
  while (rows_->count() - 1 > messages.size()) {
    QLayoutItem* row = rows_->takeAt(0);
    if (QLayout* inner = row->layout()) {
      while (QLayoutItem* item = inner->takeAt(0)) {
        delete item->widget();
        delete item;
      }
    }
    delete row;
  }
  empty_->setVisible(messages.isEmpty());
  area_->setVisible(!messages.isEmpty());
}

void ChatPanel::jumpToEnd() {
  if (!area_->isVisible()) return;
  // Once the new bubbles are laid out (the list's range follows), without animation.
  jumpPending_ = true;
  QScrollBar* bar = area_->verticalScrollBar();
  bar->setValue(bar->maximum());
  QMetaObject::invokeMethod(
      this,
      [this] {
        if (!jumpPending_) return;
        list_->layout()->activate();
        area_->verticalScrollBar()->setValue(area_->verticalScrollBar()->maximum());
        jumpPending_ = false;
      },
      Qt::QueuedConnection);
}

void ChatPanel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), KeloTheme::current().colors().surface);
}

void ChatPanel::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (focused_) return;
  focused_ = true;
  // The field takes the focus as soon as the panel shows, also inside a sheet.
  if (ModalLayer* layer = ModalLayer::enclosing(this)) layer->setInitialFocus(input_);
  input_->setFocus(Qt::OtherFocusReason);
}

}  // namespace kelo
