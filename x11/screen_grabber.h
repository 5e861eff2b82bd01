#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include <QByteArray>
#include <QRect>
#include <QSize>
#include <QString>

namespace kelo::x11 {

// Takes pictures of one part of an X screen and tells when that part may
// have changed: the X server's damage reports for everything clients draw,
// XFixes for a new pointer shape, XInput 2 for pointer movement. The pointer
// is drawn into every picture.
//
// It talks to the server over an XCB connection of its own, on which every
// error belongs to the request that caused it: nothing goes through Xlib's
// process-wide error handlers, a failed request only fails that picture, and
// a server that goes away only makes lost() true. One thread at a time.
class ScreenGrabber {
 public:
  // One picture, 32 bits a pixel: blue, green, red and an unused byte in
  // memory order. Valid until the next grab() or the grabber's end.
  struct Image {
    const std::uint8_t* data = nullptr;
    int width = 0;
    int height = 0;
    int stride = 0;
  };

  // Connects to `display` (DISPLAY when empty) for `rect` in root
  // coordinates, clipped to the screen and cut to even width and height (what
  // 4:2:0 video needs). Null, with the reason in `error`, when the display
  // cannot be reached, the part is empty or the screen's pixels are not
  // 32-bit true colour.
  static std::unique_ptr<ScreenGrabber> open(const QByteArray& display, const QRect& rect, QString* error);
  ~ScreenGrabber();
  ScreenGrabber(const ScreenGrabber&) = delete;
  ScreenGrabber& operator=(const ScreenGrabber&) = delete;

  QSize size() const;
  // Readable whenever the server has sent something; then call readEvents().
  int fileDescriptor() const;
  // Takes in what has arrived, without blocking.
  void readEvents();
  // Takes in everything the server sent before it answers a request made
  // now: all that other clients drew and saw finished is then known.
  void sync();
  // Something was drawn, or the pointer moved or changed shape, since the
  // last picture, possibly outside the part. Always true on a server without
  // damage reports.
  bool changed() const;
  // How many damage reports have come so far. Every drawing request that
  // lands after the last report was read makes another, even before the
  // next picture: a caller can tell a drawing that goes on from one that
  // has ended.
  std::uint64_t drawings() const;
  // The part, with the pointer drawn in. Unless `always`, nothing when all
  // that changed since the last picture lies outside the part. Nothing on
  // failure either: see lost().
  std::optional<Image> grab(bool always);
  // The connection to the server is gone; nothing will come any more.
  bool lost() const;

 private:
  struct State;
  explicit ScreenGrabber(std::unique_ptr<State> state);
  std::unique_ptr<State> d_;
};

}  // namespace kelo::x11
