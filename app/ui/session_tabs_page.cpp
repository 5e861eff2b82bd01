/*
 * Shows SessionTabs as a strip of Tab buttons above a QStackedWidget that holds one ViewerPage per
 * entry, found by the entry's key. Each changed() from the model rebuilds the page. Pages whose
 * key went away are deleted later and missing pages are made. All the strip's tabs are replaced,
 * and the stack switches to the active entry's page. Each viewer page's callbacks hold its entry
 * weakly and act through SessionTabs, so a close or restart comes back here as changed(). Building
 * the page marks the model as shown; destroying it empties the model without a notification.
 */
#include "app/ui/session_tabs_page.h"

#include <QHBoxLayout>
#include <QLoggingCategory>
#include <QPainter>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "app/core/recents_store.h"
#include "app/ui/kelo_theme.h"
#include "app/ui/new_tab_dialog.h"
#include "app/ui/page_stack.h"
#include "app/ui/widgets/button.h"
#include "app/ui/widgets/icon_label.h"
#include "app/ui/widgets/pressable.h"
#include "app/ui/widgets/strip_scroll_area.h"
#include "app/ui/widgets/type_scale.h"
#include "base/async.h"

Q_LOGGING_CATEGORY(lcTabs, "kelo.ui.tabs")

namespace kelo {

// One tab of the strip: a desktop icon, the label (the host's name, or its ID
// while the name is unknown) and a close button. The active tab has its own
// background, an underline and the icon in the primary colour.
class SessionTabsPage::Tab : public Pressable {
 public:
  Tab(const QString& label, bool active, QWidget* parent = nullptr) : Pressable(parent), active_(active) {
    setText(label);
    setAccessibleName(label);
    setFixedHeight(kStripHeight);
    close_ = new IconButton(QStringLiteral("close"), QStringLiteral("Sekmeyi kapat"), this);
    close_->setCompact(true);
    close_->setIconPixelSize(16);
    close_->setFixedSize(24, 24);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  }
  IconButton* closeButton() const { return close_; }
  bool active() const { return active_; }

  QSize sizeHint() const override {
    // The hint adds the padding, the icon, a gap, the label (capped at kMaxLabelWidth), a gap, the
    // 24-pixel close button and its 4-pixel margin: a label 100 pixels wide gives
    // 12+16+8+100+8+24+4 = 172.
    const int label = std::min(kMaxLabelWidth, QFontMetrics(labelFont()).horizontalAdvance(text()) + 1);
    return {kPadding + kIcon + kGap + label + kGap + 24 + 4, kStripHeight};
  }

 protected:
  static constexpr int kPadding = 12;
  static constexpr int kIcon = 16;
  static constexpr int kGap = 8;

  static QFont labelFont() {
    QFont f = textFont(TextStyle::labelLarge);
    f.setPixelSize(12);
    return f;
  }

  // Keeps the close button 4 pixels from the right edge and centred: at the strip's 34-pixel
  // height its top is (34-24)/2 = 5.
  void resizeEvent(QResizeEvent*) override { close_->move(width() - 4 - close_->width(), (height() - 24) / 2); }

  void paintEvent(QPaintEvent*) override {
    const ColorScheme& c = KeloTheme::current().colors();
    QPainter p(this);
    // Painted in order: the active background, then the hover or press layer over it, then the
    // underline, so that the underline keeps its full colour.
    if (active_) p.fillRect(rect(), c.surfaceContainerHighest);
    if (const double layer = stateLayerOpacity(); layer > 0) p.fillRect(rect(), withAlpha(c.onSurface, layer));
    if (active_) p.fillRect(QRect(0, height() - 2, width(), 2), c.primary);
    paintIcon(p, QRectF(kPadding, 0, kIcon, height()), QStringLiteral("desktop_windows"), kIcon,
              active_ ? c.primary : c.onSurfaceVariant);
    const int left = kPadding + kIcon + kGap;
    // The label gets what is left of the width after the icon and the close button, still capped,
    // and the text is elided to fit it.
    const int room = std::min(kMaxLabelWidth, width() - left - kGap - close_->width() - 4);
    p.setFont(labelFont());
    p.setPen(active_ ? c.onSurface : c.onSurfaceVariant);
    p.drawText(QRect(left, 0, room, height()), Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(p.font()).elidedText(text(), Qt::ElideRight, room));
  }

 private:
  bool active_;
  IconButton* close_;
};

SessionTabsPage::SessionTabsPage(QString deviceName, ViewerPage::Environment environment, QWidget* parent)
    : QWidget(parent), deviceName_(std::move(deviceName)), env_(std::move(environment)) {
  setObjectName(QStringLiteral("SessionTabsPage"));
  setAccessibleName(QStringLiteral("Oturum sekmeleri"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  strip_ = new QWidget();
  strip_->setObjectName(QStringLiteral("TabStrip"));
  strip_->setFixedHeight(kStripHeight);
  strip_->setAutoFillBackground(true);
  QPalette stripPalette = strip_->palette();
  stripPalette.setColor(QPalette::Window, KeloTheme::current().colors().surfaceContainer);
  strip_->setPalette(stripPalette);
  auto* stripRow = new QHBoxLayout(strip_);
  stripRow->setContentsMargins(0, 0, 4, 0);
  stripRow->setSpacing(0);
  tabsScroll_ = new StripScrollArea();
  tabsScroll_->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
  auto* tabsHolder = new QWidget();
  tabsRow_ = new QHBoxLayout(tabsHolder);
  tabsRow_->setContentsMargins(0, 0, 0, 0);
  tabsRow_->setSpacing(0);
  // The stretch stays last; tabs are inserted before it at their index, so the row stays packed to
  // the left.
  tabsRow_->addStretch(1);
  tabsScroll_->setWidget(tabsHolder);
  stripRow->addWidget(tabsScroll_, 1);
  add_ = new IconButton(QStringLiteral("add"), QStringLiteral("Yeni sekmede bağlan"));
  add_->setCompact(true);
  connect(add_, &QAbstractButton::clicked, this, [this] { spawn(newTab(), QStringLiteral("new tab")); });
  stripRow->addWidget(add_);
  column->addWidget(strip_);

  stack_ = new QStackedWidget();
  column->addWidget(stack_, 1);

  SessionTabs& tabs = SessionTabs::instance();
  // The model is marked as shown and the page is built from the entries it already holds, since
  // the home page opens a tab before it pushes this page.
  tabs.setPageOpen(true);
  connect(&tabs, &SessionTabs::changed, this, &SessionTabsPage::changed);
  rebuild();
}

SessionTabsPage::~SessionTabsPage() {
  SessionTabs& tabs = SessionTabs::instance();
  // Disconnected first, so that nothing the model emits while the viewer pages are torn down calls
  // into this half-destroyed page; the clear then leaves the model empty for the next tabs page.
  disconnect(&tabs, nullptr, this, nullptr);
  tabs.setPageOpen(false);
  tabs.clearWithoutNotifying();
}

void SessionTabsPage::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Qt::black);
}

void SessionTabsPage::changed() {
  // With no tabs left, the rebuild first lets every viewer page go, then the page leaves its
  // stack.
  if (SessionTabs::instance().tabs().isEmpty()) {
    rebuild();
    PageStack::pop(this);
    return;
  }
  rebuild();
}

ViewerPage* SessionTabsPage::makePage(const SessionTabs::Entry& entry) {
  // The callbacks hold the entry weakly: once the tab is closed they do nothing, and they do not
  // keep the entry alive.
  std::weak_ptr<TabEntry> weak = entry;
  ViewerPage::Callbacks callbacks;
  callbacks.onClose = [weak] {
    if (auto e = weak.lock()) SessionTabs::instance().close(e.get());
  };
  // The page is made below; its restart hands its chat to the next one.
  auto made = std::make_shared<QPointer<ViewerPage>>();
  // The chat is copied into the entry before restart(), whose changed() rebuilds and makes the
  // next page for the new key; that page takes the chat through takeOverChat.
  callbacks.onRestart = [weak, made](std::optional<QDateTime> deadline) {
    auto e = weak.lock();
    if (!e) return;
    if (*made) e->sideChat = (*made)->sideChat();
    SessionTabs::instance().restart(e.get(), std::move(deadline));
  };
  callbacks.onHostName = [weak, self = QPointer<SessionTabsPage>(this)](const QString& name) {
    auto e = weak.lock();
    // A repeated name changes nothing and schedules no rebuild.
    if (!e || e->hostName == name) return;
    e->hostName = name;
    // The label changes after the session's own change has been handled.
    if (self && !self->rebuildPending_) {
      // The flag folds several name reports that come before the queued rebuild into a single
      // rebuild; self guards against the page being gone when the rebuild runs.
      self->rebuildPending_ = true;
      QTimer::singleShot(0, self.data(), [self] {
        if (!self) return;
        self->rebuildPending_ = false;
        self->rebuild();
      });
    }
  };
  auto* page = new ViewerPage(entry->id, deviceName_, entry->password, entry->bootDeadline, std::move(callbacks), env_);
  *made = page;
  // The chat moves to the new page and the entry keeps an empty one, so a chat is handed to one
  // page only.
  page->takeOverChat(std::exchange(entry->sideChat, {}));
  return page;
}

void SessionTabsPage::rebuild() {
  SessionTabs& model = SessionTabs::instance();
  const QList<SessionTabs::Entry>& entries = model.tabs();
  strip_->setVisible(!entries.isEmpty());

  // Pages whose key went away close (later: they may be the caller).
  QSet<quint64> keys;
  for (const auto& e : entries) keys.insert(e->key);
  for (auto it = pages_.begin(); it != pages_.end();) {
    if (keys.contains(it.key())) {
      ++it;
      continue;
    }
    // The QPointer is null when the page is already destroyed; its slot is erased all the same.
    if (ViewerPage* page = it.value()) {
      stack_->removeWidget(page);
      page->hide();
      page->deleteLater();
    }
    it = pages_.erase(it);
  }
  for (const auto& e : entries) {
    // A page made earlier for the same key is kept, so its session stays connected.
    if (pages_.value(e->key)) continue;
    ViewerPage* page = makePage(e);
    pages_.insert(e->key, page);
    stack_->addWidget(page);
  }

  // Example: a model index of 5 with three entries gives 2; with no entries the result is -1 and
  // no tab is drawn as active.
  const int active = entries.isEmpty() ? -1 : std::clamp(model.active(), 0, int(entries.size()) - 1);
  // A tab may be the one whose button started this: it goes later.
  for (Tab* old : std::exchange(tabs_, {})) {
    // Hidden and detached at once, so the row lays out without it before the deferred delete.
    old->hide();
    old->setParent(nullptr);
    old->deleteLater();
  }
  for (int i = 0; i < entries.size(); ++i) {
    const auto& e = entries[i];
    const QString label = e->hostName && !e->hostName->isEmpty() ? *e->hostName : formatId(e->id);
    auto* tab = new Tab(label, i == active);
    std::weak_ptr<TabEntry> weak = e;
    // The handler captures the index at build time, which stays right because every change
    // rebuilds all the tabs.
    connect(tab, &QAbstractButton::clicked, this, [this, i] {
      SessionTabs::instance().select(i);
      focusCurrentPage();
    });
    connect(tab->closeButton(), &QAbstractButton::clicked, this, [weak] {
      if (auto entry = weak.lock()) SessionTabs::instance().close(entry.get());
    });
    // Inserted at its index, ahead of the stretch.
    tabsRow_->insertWidget(i, tab);
    tabs_ << tab;
  }
  if (active >= 0) {
    ViewerPage* page = pages_.value(entries[active]->key);
    // Only a real switch changes the stack and moves the focus, so a rebuild for a new name or for
    // another tab's close does not take the keyboard.
    if (page && stack_->currentWidget() != page) {
      stack_->setCurrentWidget(page);
      focusCurrentPage();
    }
    // The new tab has no place in the row yet: it comes into view once laid out.
    if (active < tabs_.size()) tabsScroll_->keepInView(tabs_[active]);
  }
}

void SessionTabsPage::focusCurrentPage() {
  // The page that was left took its keys' releases with it (its video area
  // was hidden); the keyboard now belongs to the page shown, not to a button
  // of the strip that Qt handed it to: at once, so that keys already on their
  // way reach the new page, and again once the click that switched is done.
  if (ViewerPage* page = currentPage()) page->focusVideo();
  QMetaObject::invokeMethod(
      this,
      [self = QPointer<SessionTabsPage>(this)] {
        // The page may be gone by the time the queued call runs, hence the check of self.
        if (ViewerPage* page = self ? self->currentPage() : nullptr) page->focusVideo();
      },
      Qt::QueuedConnection);
}

QList<QAbstractButton*> SessionTabsPage::tabButtons() const {
  QList<QAbstractButton*> out;
  for (Tab* t : tabs_) out << t;
  return out;
}

IconButton* SessionTabsPage::closeButtonOf(QAbstractButton* tab) {
  // Null for any button that is not one of these tabs.
  auto* t = dynamic_cast<Tab*>(tab);
  return t ? t->closeButton() : nullptr;
}

QList<ViewerPage*> SessionTabsPage::pages() const {
  QList<ViewerPage*> out;
  // In the model's order; entries whose page is already gone are left out.
  for (const auto& e : SessionTabs::instance().tabs())
    if (ViewerPage* p = pages_.value(e->key)) out << p;
  return out;
}

ViewerPage* SessionTabsPage::currentPage() const {
  // With no tabs there is no current page, whatever the stack still shows.
  if (SessionTabs::instance().tabs().isEmpty()) return nullptr;
  return qobject_cast<ViewerPage*>(stack_->currentWidget());
}

QCoro::Task<> SessionTabsPage::newTab() {
  // The page can be destroyed during any await; each resumption checks self before it touches the
  // page.
  QPointer<SessionTabsPage> self(this);
  QList<RecentSession> recents;
  try {
    recents = co_await RecentsStore::load();
  } catch (const std::exception& e) {
    // The dialog still asks for an ID, only without the list.
    qCWarning(lcTabs) << "recent connections unreadable:" << e.what();
  }
  if (!self) co_return;
  auto* dialog = new NewTabDialog(this, recents);
  const QString id = NewTabDialog::digitsOf(co_await dialog->openAs<QString>());
  // An ID that is not nine digits opens nothing.
  if (!self || id.size() != 9) co_return;
  try {
    // A failed update is only logged; the tab still opens.
    co_await RecentsStore::touch(id, formatId(id));
  } catch (const std::exception& e) {
    qCWarning(lcTabs) << "recent connections not updated:" << e.what();
  }
  if (!self) co_return;
  // open() emits changed(), and the rebuild that follows adds the page and makes it active.
  SessionTabs::instance().open(id);
}

}  // namespace kelo
