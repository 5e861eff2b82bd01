#pragma once

#include <functional>
#include <optional>

#include <QList>
#include <QMenu>
#include <QPointer>
#include <QWidget>

#include "app/core/protocol/quality_mode.h"
#include "app/core/protocol/screen_info.h"

class QHBoxLayout;

namespace kelo {

class Button;
class ClampedLabel;
class IconButton;
class StripScrollArea;

// The strip at the top of the viewer page: the way back (when the page stands
// alone), the remote computer's name, the link-quality dot, the session's
// controls and the hang-up button. It holds no state of its own: the page
// hands it a View on every change and handles what it reports. Its menus read
// the page's View when they open.
class ViewerToolbar : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kHeight = 48;
  // Below this window width the title gets kNarrowTitleWidth, else kWideTitleWidth.
  static constexpr int kWideWindow = 600;
  static constexpr int kWideTitleWidth = 260;
  static constexpr int kNarrowTitleWidth = 90;
  // Height of a menu's one-line entries.
  static constexpr int kMenuRowHeight = 48;

  // The pen colours of the pen menu, in menu order; "Çizimleri sil" is kClearDrawing.
  static const QList<int>& penColors();
  static constexpr int kClearDrawing = -1;

  struct View {
    bool backButton = false;  // the page stands on its own route
    QString title;
    bool connected = false;
    double rttMs = 0;
    QList<ScreenInfo> screens;
    int screenIndex = 0;
    QualityMode quality;
    bool micOn = false;
    bool drawMode = false;
    int penColor = 0xFF3B30;
    int unread = 0;
    bool showStats = true;
    bool smartKeys = true;
    bool privacy = false;
    bool elevated = false;
  };

  // `view` gives the page's current view, read when a menu opens.
  explicit ViewerToolbar(std::function<View()> view, QWidget* parent = nullptr);

  void sync(const View& view);

  // The menu on screen (for keyboard users and tests), or nullptr.
  QMenu* openMenu() const { return menu_; }
  // Closes the menu on screen, if any (the session it acts on is over).
  void closeMenu();
  // The row of controls, which scrolls sideways when it does not fit.
  StripScrollArea* controlsRow() const { return scroll_; }

  IconButton* backButton() const { return back_; }
  ClampedLabel* titleLabel() const { return title_; }
  QWidget* qualityDot() const;
  IconButton* screenButton() const { return screen_; }
  IconButton* qualityButton() const { return quality_; }
  IconButton* fullScreenButton() const { return fullScreen_; }
  IconButton* micButton() const { return mic_; }
  IconButton* drawButton() const { return draw_; }
  IconButton* penButton() const { return pen_; }
  IconButton* sendFileButton() const { return sendFile_; }
  IconButton* clipboardButton() const { return clipboard_; }
  IconButton* chatButton() const { return chat_; }
  IconButton* overflowButton() const { return overflow_; }
  IconButton* hangUpButton() const { return hangUp_; }
  // The controls between the dot and the hang-up button that are shown.
  QList<QWidget*> visibleControls() const;

  // Opens a menu as its button would.
  void openScreenMenu();
  void openQualityMenu();
  void openPenMenu();
  void openOverflowMenu();

 Q_SIGNALS:
  void closeRequested();
  void screenChosen(int index);
  void qualityChosen(kelo::QualityMode mode);
  void fullScreenRequested();
  void micToggled();
  void drawToggled();
  void penColorChosen(int rgb);
  void clearDrawingRequested();
  void sendFileRequested();
  void clipboardRequested();
  void chatRequested();
  // A value of the overflow menu: "stats", "keys", "hide", "privacy", "restart", or a key combination.
  void overflowChosen(const QString& value);
  // A menu went away, chosen from or not.
  void menuClosed();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  class QualityDot;
  QMenu* newMenu(QWidget* under);
  void popUp(QMenu* menu, QWidget* under);
  void updateTitleWidth();

  std::function<View()> view_;
  IconButton* back_;
  ClampedLabel* title_;
  QualityDot* dot_;
  StripScrollArea* scroll_;
  QWidget* controls_;
  IconButton* screen_;
  IconButton* quality_;
  IconButton* fullScreen_;
  IconButton* mic_;
  IconButton* draw_;
  IconButton* pen_;
  IconButton* sendFile_;
  IconButton* clipboard_;
  IconButton* chat_;
  IconButton* overflow_;
  IconButton* hangUp_;
  QPointer<QMenu> menu_;
};

}  // namespace kelo
