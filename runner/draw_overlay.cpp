#include "runner/draw_overlay.h"

#include <QBitmap>
#include <QRegion>
#include <QVBoxLayout>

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
    view_->strokes.clear();
    needsDisplay();
    hideIfEmpty();
    return;
  }
  const auto id = args::readInt(message, "id");
  const auto pts = args::readNumberList(message, "pts");
  if (!id || !pts) return;

  ensureWindow(display);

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
  for (std::size_t i = 0; i + 1 < pts->size(); i += 2) stroke.points.emplace_back((*pts)[i], (*pts)[i + 1]);
  // A finished stroke finished again starts its fade again.
  if (args::readBool(message, "end") == true) stroke.endedAt = system_.now();

  needsDisplay();
  startFade();
}

void DrawOverlay::ensureWindow(DisplayId display) {
  std::optional<ScreenInfo> screen;
  for (const auto& s : system_.screens()) {
    if (s.number == display) {
      screen = s;
      break;
    }
  }
  if (!screen) screen = system_.mainScreen();
  if (!screen) return;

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
    auto* layout = new QVBoxLayout(window_.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(ownedView_.release());
  }
  // Without a compositor a translucent window shows black where it is clear,
  // so there the window takes the shape of its strokes.
  const bool shaped = !system_.compositing();
  if (shaped != view_->shaped()) {
    view_->setShaped(shaped);
    if (!shaped) window_->clearMask();
  }
  if (window_->geometry() != screen->frame) {
    window_->setGeometry(screen->frame);
    view_->update();
  }
  needsDisplay();
  window_->show();
  window_->raise();
}

void DrawOverlay::needsDisplay() {
  view_->update();
  if (!window_ || !view_->shaped()) return;
  const QImage image = view_->render(window_->size(), true);
  QRegion region(QBitmap::fromImage(image.createAlphaMask(Qt::ThresholdAlphaDither)));
  // An empty mask would unshape the window; a region off the window covers nothing.
  if (region.isEmpty()) region = QRegion(-2, -2, 1, 1);
  window_->setMask(region);
}

void DrawOverlay::startFade() {
  if (fadeTimer_) return;
  fadeTimer_ = std::make_unique<QTimer>();
  fadeTimer_->setInterval(static_cast<int>(kFadeTickSeconds * 1000));
  // The timer belongs to the overlay, so it never outlives it.
  QObject::connect(fadeTimer_.get(), &QTimer::timeout, fadeTimer_.get(), [this] { fadeTick(); });
  fadeTimer_->start();
}

void DrawOverlay::fadeTick() {
  const double now = system_.now();
  std::erase_if(view_->strokes, [now](const auto& entry) {
    const Stroke& s = entry.second;
    return s.endedAt && !(now - *s.endedAt < kStrokeLifeSeconds);
  });
  needsDisplay();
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
