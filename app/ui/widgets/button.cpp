/*
 * Button paints a Material-style button itself: a rounded shape whose fill, outline and content
 * colours follow the style, the checked state and the enabled state, then a state layer, a focus
 * ring, an optional icon and a label that either elides or wraps. Each setter stores its value,
 * calls updateGeometry when the size hint depends on it, and calls update to repaint. shapeHeight,
 * iconSize and the paddings feed sizeHint, iconRect and paintEvent alike, so measuring and
 * painting agree. The count badge is created on the first positive count and anchors to iconRect.
 * IconButton is a fixed-size Button with an empty label whose tooltip serves as its accessible
 * name.
 */
#include "app/ui/widgets/button.h"

#include <QPainter>
#include <QPainterPath>

#include "app/ui/widgets/count_badge.h"
#include "app/ui/widgets/elevation.h"
#include "app/ui/widgets/icon_label.h"
#include "app/ui/widgets/material_icons.h"
#include "app/ui/widgets/type_scale.h"

namespace kelo {

Button::Button(Style style, const QString& label, const QString& iconName, QWidget* parent)
    : Pressable(parent), style_(style), iconName_(iconName) {
  MaterialIcons::load();
  setText(label);
  setFont(textFont(TextStyle::labelLarge));
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  // With an empty label the name is left unset here; event() fills it from the tooltip once one is
  // set.
  if (!label.isEmpty()) setAccessibleName(label);
}

void Button::setStyle(Style style) {
  style_ = style;
  update();
}

void Button::setIconName(const QString& name) {
  if (iconName_ == name) return;
  // Only gaining or losing an icon changes padLeft and labelLeft, and so the width. Swapping one
  // icon for another only needs a repaint.
  const bool sizeChanges = iconName_.isEmpty() != name.isEmpty();
  iconName_ = name;
  if (sizeChanges) updateGeometry();
  update();
}

void Button::setLabel(const QString& label) {
  setText(label);
  // An icon-only button keeps its tooltip as its spoken name.
  setAccessibleName(label.isEmpty() ? toolTip() : label);
  updateGeometry();
}

void Button::setContentColor(std::optional<ThemeColor> color) {
  contentColor_ = color;
  update();
}

void Button::setContainerColor(std::optional<ThemeColor> color) {
  containerColor_ = color;
  update();
}

void Button::setCompact(bool compact) {
  compact_ = compact;
  updateGeometry();
  update();
}

void Button::setIconPixelSize(int size) {
  iconPixelSize_ = size;
  updateGeometry();
  update();
}

void Button::setBadgeCount(int count) {
  if (!badge_) {
    // No badge is created for a zero or negative count. Once created, the badge stays and takes
    // every later count, including zero.
    if (count <= 0) return;
    badge_ = new CountBadge(this, [this] { return iconRect(); });
  }
  badge_->setCount(count);
  // A label moves aside for the badge.
  if (!text().isEmpty()) {
    updateGeometry();
    update();
  }
}

void Button::setShapeHeight(int height) {
  shapeHeight_ = std::max(0, height);
  updateGeometry();
  update();
}

int Button::shapeHeight() const {
  // An explicit height wins. Zero, which setShapeHeight also uses for negatives, means the
  // default: 32 when compact, 40 otherwise.
  if (shapeHeight_ > 0) return shapeHeight_;
  return compact_ ? 32 : 40;
}

int Button::iconSize() const {
  if (iconPixelSize_ > 0) return iconPixelSize_;
  if (isIconOnly()) return compact_ ? 20 : 24;
  return 18;
}

// Material's paddings: 24 at the sides, 16 on the icon's side; text buttons 12 and 16.
int Button::padLeft() const {
  if (style_ == Style::text) return 12;
  return iconName_.isEmpty() ? 24 : 16;
}

int Button::padRight() const {
  if (style_ == Style::text) return iconName_.isEmpty() ? 12 : 16;
  return 24;
}

int Button::labelLeft() const {
  if (iconName_.isEmpty()) return padLeft();
  // Example: an 18 px icon with padLeft 16 and no badge puts the label at 16 + 18 + 8 = 42.
  int gap = 8;
  if (badge_ && badge_->count() > 0) {
    // The badge reaches past the icon; the label starts a little after it.
    gap = std::max(gap, badge_->sizeHint().width() - CountBadge::kOverlap + 4);
  }
  return padLeft() + iconSize() + gap;
}

QRect Button::iconRect() const {
  if (iconName_.isEmpty()) return {};
  const int s = iconSize();
  // Without a label the icon is centred in the whole widget. With one it follows the left padding,
  // shifted by contentShift like the label.
  if (text().isEmpty()) return QRect((width() - s) / 2, (height() - s) / 2, s, s);
  return QRect(contentShift() + padLeft(), (height() - s) / 2, s, s);
}

// A button stretched wider than it needs keeps its icon and label together in the middle.
int Button::contentShift() const { return std::max(0, (width() - sizeHint().width()) / 2); }

QSize Button::sizeHint() const {
  const int h = shapeHeight();
  if (isIconOnly()) return {h, h};
  // One pixel spare, so that rounding of the text's width never cuts the label.
  const int w = labelLeft() + fontMetrics().horizontalAdvance(text()) + 1 + padRight();
  // Example: a filled button with no icon and 60 px of text asks for 24 + 60 + 1 + 24 = 109 px,
  // and never less than 48.
  return {std::max(w, 48), h};
}

QSize Button::minimumSizeHint() const {
  if (isIconOnly()) return sizeHint();
  if (wrapping_) {
    // As narrow as its longest word.
    int word = 0;
    for (const QString& w : text().split(QLatin1Char(' '), Qt::SkipEmptyParts))
      word = std::max(word, fontMetrics().horizontalAdvance(w));
    return {std::min(sizeHint().width(), labelLeft() + word + 1 + padRight()), shapeHeight()};
  }
  // A non-wrapping label may shrink to 64 px, or to its hint if that is smaller. paintEvent then
  // elides whatever does not fit.
  return {std::min(sizeHint().width(), 64), shapeHeight()};
}

void Button::setWrapping(bool wrapping) {
  wrapping_ = wrapping;
  QSizePolicy policy = sizePolicy();
  policy.setHeightForWidth(wrapping);
  // A fixed height would hold a wrapped label to one line's height.
  policy.setVerticalPolicy(wrapping ? QSizePolicy::Minimum : QSizePolicy::Fixed);
  setSizePolicy(policy);
  updateGeometry();
}

bool Button::hasHeightForWidth() const { return wrapping_ && !isIconOnly(); }

int Button::heightForWidth(int width) const {
  // At or above the hinted width the label fits on one line, so the plain shape height is enough.
  if (!hasHeightForWidth() || width >= sizeHint().width()) return shapeHeight();
  // The +1 mirrors the spare pixel in sizeHint, so the text width here matches the text rect used
  // in paintEvent.
  const int textWidth = std::max(1, width - labelLeft() - padRight() + 1);
  const QRect lines = fontMetrics().boundingRect(QRect(0, 0, textWidth, 100000), Qt::TextWordWrap, text());
  // 16 px of vertical room is added around the wrapped lines, and the result never drops below one
  // line's shape height.
  return std::max(shapeHeight(), lines.height() + 16);
}

Button::Colors Button::colors(const ColorScheme& c) const {
  // Defaults are no container, primary content and no outline; each style overwrites only what it
  // changes.
  Colors out{Qt::transparent, c.primary, Qt::transparent};
  const bool iconOnly = isIconOnly();
  const bool toggledOff = isCheckable() && !isChecked();
  switch (style_) {
    case Style::filled:
      out.container = toggledOff ? c.surfaceContainerHighest : c.primary;
      out.content = toggledOff ? c.primary : c.onPrimary;
      break;
    case Style::tonal:
      out.container = toggledOff ? c.surfaceContainerHighest : c.secondaryContainer;
      out.content = toggledOff ? c.onSurfaceVariant : c.onSecondaryContainer;
      break;
    case Style::outlined:
      out.outline = iconOnly ? c.outlineVariant : c.outline;
      out.content = iconOnly ? c.onSurfaceVariant : c.primary;
      if (iconOnly && isCheckable() && isChecked()) {
        out.container = c.inverseSurface;
        out.content = c.onInverseSurface;
        out.outline = Qt::transparent;
      }
      break;
    case Style::text:
      out.content = iconOnly ? (isCheckable() && isChecked() ? c.primary : c.onSurfaceVariant) : c.primary;
      break;
    case Style::elevated:
      out.container = c.surfaceContainerLow;
      out.content = c.primary;
      break;
  }
  // Explicit overrides come after the style's colours, and the disabled colours come after both,
  // so a disabled button always greys out. Only parts with some alpha are greyed, so a transparent
  // container stays transparent.
  if (containerColor_) out.container = containerColor_->resolve(c);
  if (contentColor_) out.content = contentColor_->resolve(c);
  if (!isEnabled()) {
    if (out.container.alpha() > 0) out.container = withAlpha(c.onSurface, 0.12);
    if (out.outline.alpha() > 0) out.outline = withAlpha(c.onSurface, 0.12);
    out.content = withAlpha(c.onSurface, 0.38);
  }
  return out;
}

void Button::paintEvent(QPaintEvent*) {
  const ColorScheme& c = KeloTheme::current().colors();
  const Colors col = colors(c);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);

  // A wrapped label makes the shape taller; its ends stay as round as a single line's.
  const int h = wrapping_ && height() > shapeHeight() ? height() : shapeHeight();
  // An icon-only button draws an h-by-h square centred in the widget, which the radius of h/2
  // turns into a circle.
  const QRectF shape = isIconOnly() ? QRectF((width() - h) / 2.0, (height() - h) / 2.0, h, h)
                                    : QRectF(0, (height() - h) / 2.0, width(), h);
  const qreal radius = std::min(h, shapeHeight()) / 2.0;
  QPainterPath path;
  path.addRoundedRect(shape, radius, radius);

  // The shadow is drawn first so the fill covers its inner part; hovering raises it from level 1
  // to 2.
  if (style_ == Style::elevated && isEnabled()) paintShadow(p, shape, radius, hovered() ? 2 : 1, c.shadow);
  if (col.container.alpha() > 0) p.fillPath(path, col.container);

  // State layer in the content colour: hover, press, keyboard focus.
  const double layer = stateLayerOpacity();
  if (layer > 0) p.fillPath(path, withAlpha(col.content, layer));

  if (col.outline.alpha() > 0) {
    p.setPen(QPen(col.outline, 1));
    p.setBrush(Qt::NoBrush);
    // The half-pixel inset keeps the 1 px pen inside the shape and on whole pixels.
    p.drawRoundedRect(shape.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);
  }
  // Keyboard focus also shows Material's focus ring just outside the shape.
  if (hasKeyboardFocus() && isEnabled()) {
    p.setPen(QPen(c.secondary, 2));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(shape.adjusted(1, 1, -1, -1), radius - 1, radius - 1);
  }

  if (!iconName_.isEmpty()) paintIcon(p, iconRect(), iconName_, iconSize(), col.content);
  if (!text().isEmpty()) {
    const int left = contentShift() + labelLeft();
    // The +1 matches the spare pixel in sizeHint, so a label measured to fit is not elided.
    const QRect textRect(left, 0, width() - left - contentShift() - padRight() + 1, height());
    const QFontMetrics fm = fontMetrics();
    const bool fits = fm.horizontalAdvance(text()) <= textRect.width();
    p.setPen(col.content);
    p.setFont(font());
    // A label that fits is drawn as is. Otherwise it wraps when wrapping is on, and is elided with
    // an ellipsis when it is not.
    if (!fits && wrapping_)
      p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextWordWrap, text());
    else
      p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
                 fits ? text() : fm.elidedText(text(), Qt::ElideRight, textRect.width()));
  }
}

bool Button::event(QEvent* event) {
  // Keeps an icon-only button's spoken name in step with later tooltip changes. A labelled button
  // keeps its label as its name.
  if (event->type() == QEvent::ToolTipChange && text().isEmpty()) setAccessibleName(toolTip());
  return Pressable::event(event);
}

IconButton::IconButton(const QString& iconName, const QString& tooltip, QWidget* parent)
    : IconButton(Style::text, iconName, tooltip, parent) {}

IconButton::IconButton(Style style, const QString& iconName, const QString& tooltip, QWidget* parent)
    : Button(style, QString(), iconName, parent) {
  setToolTip(tooltip);
  setAccessibleName(tooltip);
  // Fixed both ways: the size hint of an icon-only button is already its square shape.
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

}  // namespace kelo
