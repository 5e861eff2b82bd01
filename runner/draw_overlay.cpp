#include "runner/draw_overlay.h"

#include <utility>

#include "runner/method_args.h"

namespace kelo::runner {

namespace {
constexpr std::int64_t kDefaultColor = 0xFF3B30;
constexpr double kDefaultWidth = 4.0;
constexpr double kFadeTickSeconds = 0.25;
constexpr double kStrokeLifeSeconds = 4.0;
}  // namespace

DrawOverlay::DrawOverlay(System& system)
    : system_(system), ownedView_(std::make_unique<DrawView>([&system] { return system.now(); })),
      view_(ownedView_.get()) {}

DrawOverlay::~DrawOverlay() = default;

void DrawOverlay::handle(const engine::Value& message, DisplayId display) {
  if (args::readString(message, "t") == "drawClear") {
    QRegion area;
    for (const auto& [id, stroke] : view_->strokes) area += view_->strokeArea(stroke);
    view_->strokes.clear();
    refresh(area);
    hideIfEmpty();
    return;
  }
  const auto id = args::readInt(message, "id");
  const auto pts = args::readNumberList(message, "pts");
  if (!id || !pts) return;

  const bool onScreen = ensureWindow(display);

  auto it = view_->strokes.find(*id);
  if (it == view_->strokes.end()) {
    // Colour and width are fixed by the stroke's first message.
    Stroke stroke;
    const std::int64_t c = args::readInt(message, "c").value_or(kDefaultColor);
    stroke.color = QColor(int((c >> 16) & 0xFF), int((c >> 8) & 0xFF), int(c & 0xFF));
    stroke.width = args::readDouble(message, "w").value_or(kDefaultWidth);
    it = view_->strokes.emplace(*id, std::move(stroke)).first;
  }
  Stroke& stroke = it->second;
  const std::size_t before = stroke.points.size();
  for (std::size_t i = 0; i + 1 < pts->size(); i += 2) stroke.points.emplace_back((*pts)[i], (*pts)[i + 1]);
  QRegion area;
  if (stroke.points.size() > before) area += view_->strokeArea(stroke, before);
  if (args::readBool(message, "end") == true) {
    // A finished stroke finished again starts its fade again: one already
    // fading is opaque again.
    const double now = system_.now();
    if (stroke.alphaAt(now) < 1.0) area += view_->strokeArea(stroke);
    stroke.endedAt = now;
  }

  refresh(area);
  if (onScreen) {
    window_->show();
    window_->raise();
  }
  startFade();
}

bool DrawOverlay::ensureWindow(DisplayId display) {
  std::optional<ScreenInfo> screen;
  for (const auto& s : system_.screens()) {
    if (s.number == display) {
      screen = s;
      break;
    }
  }
  if (!screen) screen = system_.mainScreen();
  if (!screen) return false;

  if (!window_) {
    // Above ordinary windows, on every desktop, never focused, and transparent
    // to the pointer so clicks reach the windows below.
    window_ = std::make_unique<QWidget>(
        nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool |
                     Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus | Qt::X11BypassWindowManagerHint);
    window_->setObjectName(QStringLiteral("KeloDrawOverlay"));
    window_->setAttribute(Qt::WA_TranslucentBackground);
    window_->setAttribute(Qt::WA_ShowWithoutActivating);
    window_->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The overlay never keeps the program running once the main window is closed.
    window_->setAttribute(Qt::WA_QuitOnClose, false);
    ownedView_->setParent(window_.get());
    ownedView_.release()->show();
    redrawAll_ = true;
  }
  // A window about to appear follows the compositor; a shown one, at the fade
  // timer's next step.
  if (!window_->isVisible()) followCompositor();
  if (window_->geometry() != screen->frame) {
    window_->setGeometry(screen->frame);
    redrawAll_ = true;
  }
  // The view is the window's whole content: its coordinates are the window's.
  const QRect content(QPoint(0, 0), screen->frame.size());
  if (view_->geometry() != content) {
    view_->setGeometry(content);
    redrawAll_ = true;
  }
  return true;
}

void DrawOverlay::followCompositor() {
  // Without a compositor a translucent window shows black where it is clear,
  // so there the window takes the shape of its strokes.
  const bool shaped = !system_.compositing();
  if (shaped == view_->shaped()) return;
  view_->setShaped(shaped);
  if (!shaped) system_.clearWindowShape(window_.get());
  redrawAll_ = true;
}

void DrawOverlay::refresh(QRegion area) {
  if (std::exchange(redrawAll_, false)) area = view_->rect();
  if (area.isEmpty()) return;
  const bool shaped = window_ && view_->shaped();
  const QRegion before = shaped ? view_->painted(area) : QRegion();
  const bool whole = view_->refresh(area);
  if (!shaped) return;
  if (whole) {
    system_.setWindowShape(window_.get(), view_->painted(view_->rect()));
    return;
  }
  // Only the pixels that came or went: the X server then redraws no more of
  // the screen than the message changed.
  const QRegion after = view_->painted(area);
  system_.changeWindowShape(window_.get(), before - after, after - before);
}

void DrawOverlay::startFade() {
  if (fadeTimer_) return;
  lastTick_ = system_.now();
  fadeTimer_ = std::make_unique<QTimer>();
  fadeTimer_->setInterval(static_cast<int>(kFadeTickSeconds * 1000));
  // The timer belongs to the overlay, so it never outlives it.
  QObject::connect(fadeTimer_.get(), &QTimer::timeout, fadeTimer_.get(), [this] { fadeTick(); });
  fadeTimer_->start();
}

void DrawOverlay::fadeTick() {
  ++fadeTicks_;
  const double now = system_.now();
  // Only strokes that changed since the last tick are redrawn: those fading
  // (their alpha moved) and those leaving.
  QRegion area;
  std::erase_if(view_->strokes, [&](const auto& entry) {
    const Stroke& s = entry.second;
    if (!s.endedAt) return false;
    const bool gone = !(now - *s.endedAt < kStrokeLifeSeconds);
    if (gone || s.alphaAt(now) != s.alphaAt(lastTick_)) area += view_->strokeArea(s);
    return gone;
  });
  lastTick_ = now;
  if (window_) followCompositor();
  refresh(area);
  hideIfEmpty();
}

void DrawOverlay::hideIfEmpty() {
  if (!view_->strokes.empty()) return;
  if (fadeTimer_) {
    // This may run inside the timer's own tick: let it go once the tick is over.
    fadeTimer_->stop();
    fadeTimer_.release()->deleteLater();
  }
  if (window_) window_->hide();
}

}  // namespace kelo::runner
