#pragma once

#include <optional>

#include <QPointer>

#include "app/ui/widgets/count_badge.h"
#include "app/ui/widgets/pressable.h"
#include "app/ui/widgets/theme_color.h"

namespace kelo {


// A Material 3 button: filled, filled tonal, outlined, text or elevated, with a
// label and an optional leading icon by Material icon name; without a label it
// is a round icon button (see IconButton). It paints its own state layers
// (hover, press, keyboard focus), takes focus by Tab (not by a click), and is pressed by
// Space, Enter or Return. Its accessible name is its label, or for an icon button
// its tooltip.
class Button : public Pressable {
  Q_OBJECT
 public:
  enum class Style { filled, tonal, outlined, text, elevated };

  Button(Style style, const QString& label, const QString& iconName = {}, QWidget* parent = nullptr);

  Style style() const { return style_; }
  void setStyle(Style style);
  QString iconName() const { return iconName_; }
  void setIconName(const QString& name);
  void setLabel(const QString& label);

  // Overrides the content (label and icon) or container colour of the style.
  void setContentColor(std::optional<ThemeColor> color);
  void setContainerColor(std::optional<ThemeColor> color);

  // Dense: 32 pixels high (icon buttons 32 square with a 20-pixel icon) instead of 40.
  void setCompact(bool compact);
  bool isCompact() const { return compact_; }
  // A taller shape than the style's (a prominent button across a sheet); 0 restores it.
  void setShapeHeight(int height);
  // The icon's edge in pixels; 0 picks the style's size.
  void setIconPixelSize(int size);

  // A count badge over the icon, hidden at 0 (made on first use).
  void setBadgeCount(int count);
  CountBadge* badge() const { return badge_; }

  // Where the icon is drawn, in the button's coordinates (empty without an icon).
  QRect iconRect() const;
  bool isIconOnly() const { return text().isEmpty() && !iconName_.isEmpty(); }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool event(QEvent* event) override;

 private:
  struct Colors {
    QColor container;  // transparent when the style has none
    QColor content;
    QColor outline;  // transparent when the style has none
  };
  Colors colors(const ColorScheme& scheme) const;
  int shapeHeight() const;
  int iconSize() const;
  int padLeft() const;
  int padRight() const;
  int labelLeft() const;
  int contentShift() const;

  Style style_;
  QString iconName_;
  std::optional<ThemeColor> contentColor_;
  std::optional<ThemeColor> containerColor_;
  bool compact_ = false;
  int iconPixelSize_ = 0;
  int shapeHeight_ = 0;
  QPointer<CountBadge> badge_;
};

// A round Material icon button; its tooltip is also its accessible name. The
// text style is Material's "standard" icon button.
class IconButton : public Button {
  Q_OBJECT
 public:
  IconButton(const QString& iconName, const QString& tooltip, QWidget* parent = nullptr);
  IconButton(Style style, const QString& iconName, const QString& tooltip, QWidget* parent = nullptr);
};

}  // namespace kelo
