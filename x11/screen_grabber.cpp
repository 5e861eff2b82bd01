/*
 * Captures one rectangle of an X screen over its own XCB connection and tells from Damage, XFixes
 * cursor and XInput 2 raw-motion events whether a new picture is worth taking. open() clips the
 * rectangle and cuts it to even sizes, checks that root pixels are 32-bit BGRX, and turns on each
 * extension it finds, keeping event codes and server objects in State. sync() and readEvents()
 * fold queued events into the drawn and pointer flags that changed() reads. grab() clears those
 * flags, fetches the gathered damage region and the cursor image, and reads pixels only when the
 * damage or the pointer's movement touches the rectangle. Pixels land in a shared-memory segment
 * or in a copy of the reply, with the pointer blended in, and the returned Image points into that
 * buffer, which the next grab overwrites.
 */
#include "x11/screen_grabber.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <QLoggingCategory>

#include <xcb/xcb.h>
#include <xcb/damage.h>
#include <xcb/shm.h>
#include <xcb/xfixes.h>
#include <xcb/xinput.h>

namespace kelo::x11 {

namespace {

Q_LOGGING_CATEGORY(lcX11, "kelo.x11")

// What XCB hands out is freed with free().
struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeDeleter>;

// Whether a checked request failed; its error is consumed.
bool failed(xcb_connection_t* c, xcb_void_cookie_t cookie) {
  // xcb_request_check flushes and waits for the request to be processed, so each checked call
  // costs a round trip.
  Reply<xcb_generic_error_t> error(xcb_request_check(c, cookie));
  return bool(error);
}

// 32-bit pixels whose bytes are blue, green, red, unused in memory order.
bool bgrxPixels(const xcb_setup_t* setup, const xcb_screen_t* screen) {
  // With LSB-first byte order a 0xRRGGBB pixel has blue at the lowest address.
  if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) return false;
  bool bits32 = false;
  // The format entry for the root depth decides; a later entry with the same depth overrides an
  // earlier one.
  for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f))
    if (f.data->depth == screen->root_depth) bits32 = f.data->bits_per_pixel == 32;
  if (!bits32) return false;
  for (auto depth = xcb_screen_allowed_depths_iterator(screen); depth.rem; xcb_depth_next(&depth)) {
    for (auto v = xcb_depth_visuals_iterator(depth.data); v.rem; xcb_visualtype_next(&v)) {
      // Only the root visual's masks matter: red at 0xff0000 in LSB-first order gives bytes B, G,
      // R, X.
      if (v.data->visual_id != screen->root_visual) continue;
      return v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR && v.data->red_mask == 0xff0000 &&
             v.data->green_mask == 0xff00 && v.data->blue_mask == 0xff;
    }
  }
  return false;
}

QRect pointerRect(const xcb_xfixes_get_cursor_image_reply_t& cursor) {
  // The reply's x and y are the hotspot's place, so subtracting the hotspot gives the image's top
  // left; a pointer at (100, 100) with hotspot (3, 2) and a 24x24 image covers (97, 98) to (120,
  // 121).
  return QRect(cursor.x - cursor.xhot, cursor.y - cursor.yhot, cursor.width, cursor.height);
}

// Blends the pointer (premultiplied ARGB) over the picture of `part`.
void drawPointer(std::uint8_t* pixels, int stride, const QRect& part, const xcb_xfixes_get_cursor_image_reply_t& cursor) {
  const std::uint32_t* image = xcb_xfixes_get_cursor_image_cursor_image(&cursor);
  const QRect at = pointerRect(cursor);
  // An empty overlap has bottom above top, so the loop is skipped when the pointer lies outside
  // the part.
  const QRect overlap = at.intersected(part);
  for (int y = overlap.top(); y <= overlap.bottom(); ++y) {
    // Cursor rows are width pixels long, while picture rows are stride bytes long and start at the
    // part's origin.
    const std::uint32_t* src = image + (y - at.top()) * cursor.width + (overlap.left() - at.left());
    auto* dst = reinterpret_cast<std::uint32_t*>(pixels + std::ptrdiff_t(y - part.top()) * stride) +
                (overlap.left() - part.left());
    for (int x = 0; x < overlap.width(); ++x) {
      const std::uint32_t p = src[x];
      const std::uint32_t alpha = p >> 24;
      if (!alpha) continue;
      const std::uint32_t q = dst[x];
      const auto mix = [&](int shift) {
        // Premultiplied source: out = src + dst * (255 - alpha) / 255, rounded and capped at 255;
        // alpha 128, src 128 and dst 200 give 128 + (25400 + 127) / 255 = 228.
        return std::min<std::uint32_t>(255, ((p >> shift) & 0xff) + (((q >> shift) & 0xff) * (255 - alpha) + 127) / 255);
      };
      // The unused top byte is written as zero.
      dst[x] = (mix(16) << 16) | (mix(8) << 8) | mix(0);
    }
  }
}

}  // namespace

struct ScreenGrabber::State {
  xcb_connection_t* c = nullptr;
  xcb_window_t root = 0;
  QRect rect;
  // True when the rectangle covers the screen from the origin, allowing for one pixel cut off an
  // odd size.
  bool wholeScreen = false;

  // Damage: one report when the damaged region stops being empty. Each
  // report is answered by taking the region out at once (into `region`,
  // where it gathers until the next picture), so the next drawing request
  // reports again.
  bool damageReports = false;
  xcb_damage_damage_t damage = 0;
  xcb_xfixes_region_t region = 0;
  // Scratch region that each subtraction fills before it is merged into region.
  xcb_xfixes_region_t taken = 0;
  // Event code of a damage report: the extension's first event plus the notify offset, set in
  // open().
  std::uint8_t damageNotify = 0;
  // Counts damage reports; drawings() returns it.
  std::uint64_t reports = 0;

  // The pointer: its image and position from XFixes, its movement from XInput 2.
  bool pointerImages = false;
  std::uint8_t cursorNotify = 0;
  bool pointerEvents = false;
  std::uint8_t inputOpcode = 0;
  // Where and with which cursor serial the last picture drew the pointer, so grab() can tell a
  // real move from a notify that changed nothing.
  QRect lastPointer;
  std::uint32_t lastSerial = 0;

  // What happened since the last picture; a first picture is always wanted.
  bool drawn = true;
  bool pointer = true;

  // Pixels: shared memory the server writes into, else a copy of its reply.
  xcb_shm_seg_t segment = 0;
  std::uint8_t* shared = nullptr;
  std::vector<std::uint8_t> copy;
  // Bytes per row, width * 4 with no padding, so a picture's rows follow each other.
  int stride = 0;
  bool errorLogged = false;

  // Server objects are freed and the requests flushed before disconnecting; the local mapping is
  // detached last.
  ~State() {
    if (c) {
      if (segment) xcb_shm_detach(c, segment);
      if (damage) xcb_damage_destroy(c, damage);
      if (region) xcb_xfixes_destroy_region(c, region);
      if (taken) xcb_xfixes_destroy_region(c, taken);
      xcb_flush(c);
      xcb_disconnect(c);
    }
    if (shared) shmdt(shared);
  }

  void attachShared() {
    // One buffer of stride * height bytes, the size of one picture.
    const size_t bytes = size_t(stride) * size_t(rect.height());
    const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (id < 0) return;
    void* address = shmat(id, nullptr, 0);
    if (address == reinterpret_cast<void*>(-1)) {
      shmctl(id, IPC_RMID, nullptr);
      return;
    }
    segment = xcb_generate_id(c);
    // Checked, so a failed attach leaves shared null and grab() copies replies instead.
    const bool attached = !failed(c, xcb_shm_attach_checked(c, segment, std::uint32_t(id), 0));
    // Removed now, the segment lives until both sides have let go of it.
    shmctl(id, IPC_RMID, nullptr);
    if (!attached) {
      shmdt(address);
      segment = 0;
      return;
    }
    shared = static_cast<std::uint8_t*>(address);
  }

  // Only the first X error is logged in a grabber's lifetime, so a lasting failure does not flood
  // the log.
  void logOnce(const char* what, int code) {
    if (errorLogged) return;
    errorLogged = true;
    qCWarning(lcX11) << "screen grab:" << what << "failed, X error" << code;
  }

  // Moves the damage so far into `region`.
  void takeDamage() {
    // Subtracting with no repair region copies all damage into taken and empties it, which lets
    // the server send the next non-empty report.
    xcb_damage_subtract(c, damage, XCB_NONE, taken);
    xcb_xfixes_union_region(c, region, taken, region);
  }
};

ScreenGrabber::ScreenGrabber(std::unique_ptr<State> state) : d_(std::move(state)) {}
ScreenGrabber::~ScreenGrabber() = default;

std::unique_ptr<ScreenGrabber> ScreenGrabber::open(const QByteArray& display, const QRect& wanted, QString* error) {
  // Each failure returns null with its reason in error, when given; destroying s closes the
  // connection.
  auto fail = [&](const char* why) {
    if (error) *error = QString::fromLatin1(why);
    return std::unique_ptr<ScreenGrabber>();
  };
  auto s = std::make_unique<State>();
  int screenNumber = 0;
  // An empty name lets XCB take DISPLAY; the screen number comes from the name.
  s->c = xcb_connect(display.isEmpty() ? nullptr : display.constData(), &screenNumber);
  if (xcb_connection_has_error(s->c)) return fail("cannot connect to the X display");
  xcb_connection_t* c = s->c;
  const xcb_setup_t* setup = xcb_get_setup(c);
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
  for (int i = 0; i < screenNumber && screens.rem; ++i) xcb_screen_next(&screens);
  if (!screens.rem) return fail("the X display has no such screen");
  const xcb_screen_t* screen = screens.data;
  s->root = screen->root;
  const QRect whole(0, 0, screen->width_in_pixels, screen->height_in_pixels);
  QRect rect = wanted.intersected(whole);
  // Sizes are cut to even numbers: x 539 with width 200 on a 640-wide screen clips to 101 and
  // becomes 100, and a part 1 pixel wide becomes empty so open fails.
  rect.setSize(QSize(rect.width() & ~1, rect.height() & ~1));
  if (rect.isEmpty()) return fail("the display lies outside the X screen");
  if (!bgrxPixels(setup, screen)) return fail("the X screen's pixels are not 32-bit true colour");
  s->rect = rect;
  s->wholeScreen = rect.topLeft() == QPoint(0, 0) && whole.width() - rect.width() <= 1 &&
                   whole.height() - rect.height() <= 1;
  s->stride = rect.width() * 4;

  // Prefetching sends all extension queries before waiting on any, saving a round trip each.
  for (xcb_extension_t* ext : {&xcb_xfixes_id, &xcb_damage_id, &xcb_shm_id, &xcb_input_id})
    xcb_prefetch_extension_data(c, ext);

  const xcb_query_extension_reply_t* fixes = xcb_get_extension_data(c, &xcb_xfixes_id);
  if (fixes && fixes->present) {
    Reply<xcb_xfixes_query_version_reply_t> version(
        xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 5, 0), nullptr));
    // Cursor images need XFixes 2; cursor notify on the root reports each change of the displayed
    // cursor.
    if (version && version->major_version >= 2) {
      s->pointerImages = true;
      s->cursorNotify = std::uint8_t(fixes->first_event + XCB_XFIXES_CURSOR_NOTIFY);
      xcb_xfixes_select_cursor_input(c, s->root, XCB_XFIXES_CURSOR_NOTIFY_MASK_DISPLAY_CURSOR);
    }
  }
  // Damage regions are XFixes regions.
  const xcb_query_extension_reply_t* damage = xcb_get_extension_data(c, &xcb_damage_id);
  if (s->pointerImages && damage && damage->present) {
    Reply<xcb_damage_query_version_reply_t> version(
        xcb_damage_query_version_reply(c, xcb_damage_query_version(c, 1, 1), nullptr));
    const xcb_damage_damage_t id = xcb_generate_id(c);
    // NON_EMPTY reports once each time the damage stops being empty; readEvents rearms it by
    // subtracting.
    if (version && !failed(c, xcb_damage_create_checked(c, id, s->root, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY))) {
      s->damage = id;
      s->damageReports = true;
      s->damageNotify = std::uint8_t(damage->first_event + XCB_DAMAGE_NOTIFY);
      s->region = xcb_generate_id(c);
      xcb_xfixes_create_region(c, s->region, 0, nullptr);
      s->taken = xcb_generate_id(c);
      xcb_xfixes_create_region(c, s->taken, 0, nullptr);
    }
  }
  const xcb_query_extension_reply_t* input = xcb_get_extension_data(c, &xcb_input_id);
  if (input && input->present) {
    Reply<xcb_input_xi_query_version_reply_t> version(
        xcb_input_xi_query_version_reply(c, xcb_input_xi_query_version(c, 2, 0), nullptr));
    // The XI2 mask: a header naming all master devices with a length of one 32-bit word, followed
    // by that word.
    struct {
      xcb_input_event_mask_t head;
      std::uint32_t bits;
    } mask{{XCB_INPUT_DEVICE_ALL_MASTER, 1}, XCB_INPUT_XI_EVENT_MASK_RAW_MOTION};
    if (version && version->major_version >= 2 && !failed(c, xcb_input_xi_select_events_checked(c, s->root, 1, &mask.head))) {
      s->pointerEvents = true;
      s->inputOpcode = input->major_opcode;
    }
  }
  const xcb_query_extension_reply_t* shm = xcb_get_extension_data(c, &xcb_shm_id);
  if (shm && shm->present) s->attachShared();
  // The copy buffer exists only when shared memory is not in use.
  if (!s->shared) s->copy.resize(size_t(s->stride) * size_t(rect.height()));
  xcb_flush(c);

  if (!s->damageReports) qCWarning(lcX11) << "no damage reports from the X server: every frame slot counts as a change";
  if (!s->pointerEvents) qCInfo(lcX11) << "no XInput 2: pointer movement alone makes no frame";
  if (!s->shared) qCInfo(lcX11) << "no shared memory with the X server: pictures travel over the socket";
  return std::unique_ptr<ScreenGrabber>(new ScreenGrabber(std::move(s)));
}

QSize ScreenGrabber::size() const { return d_->rect.size(); }

int ScreenGrabber::fileDescriptor() const { return xcb_get_file_descriptor(d_->c); }

// Once the connection has an error, such as the server going away, every later grab returns
// nothing.
bool ScreenGrabber::lost() const { return xcb_connection_has_error(d_->c) != 0; }

// Drains events already received without blocking; the high bit of the type marks sent events and
// is masked off, and type 0 is an error.
void ScreenGrabber::readEvents() {
  State& s = *d_;
  bool rearm = false;
  while (xcb_generic_event_t* event = xcb_poll_for_event(s.c)) {
    const std::uint8_t type = event->response_type & 0x7f;
    if (type == 0) {
      s.logOnce("a request", reinterpret_cast<xcb_generic_error_t*>(event)->error_code);
    } else if (s.damageReports && type == s.damageNotify) {
      s.drawn = true;
      ++s.reports;
      // Damage is taken once after the loop however many reports came, since one subtraction
      // covers them all.
      rearm = true;
    } else if (s.pointerImages && type == s.cursorNotify) {
      s.pointer = true;
    } else if (s.pointerEvents && type == XCB_GE_GENERIC &&
               reinterpret_cast<xcb_ge_generic_event_t*>(event)->extension == s.inputOpcode) {
      s.pointer = true;
    }
    std::free(event);
  }
  if (rearm) {
    s.takeDamage();
    // Flushed so the subtraction reaches the server now rather than with the next request.
    xcb_flush(s.c);
  }
}

void ScreenGrabber::sync() {
  // The server answers in order: events it queued for us come before the reply.
  Reply<xcb_get_input_focus_reply_t> reply(xcb_get_input_focus_reply(d_->c, xcb_get_input_focus(d_->c), nullptr));
  readEvents();
}

// Without damage reports nothing shows that a drawing happened, so every call counts as a change.
bool ScreenGrabber::changed() const { return !d_->damageReports || d_->drawn || d_->pointer; }

std::uint64_t ScreenGrabber::drawings() const { return d_->reports; }

// Returns a picture when always is set, when damage met the rectangle, or when the pointer moved
// onto, within or off it. The flags are cleared first, so a change that brings no picture is not
// reported again.
std::optional<ScreenGrabber::Image> ScreenGrabber::grab(bool always) {
  State& s = *d_;
  if (lost()) return std::nullopt;
  xcb_connection_t* c = s.c;
  const bool drawn = s.drawn || !s.damageReports;
  const bool pointer = s.pointer;
  s.drawn = s.pointer = false;

  // The damage so far is taken before the picture, so whatever is drawn
  // from here on is reported again and makes another picture.
  xcb_xfixes_fetch_region_cookie_t parts{};
  // The region is fetched only to decide, so not when always forces a picture.
  const bool askParts = s.damageReports && drawn && !always;
  if (s.damageReports) s.takeDamage();
  if (askParts) parts = xcb_xfixes_fetch_region(c, s.region);
  // The fetch was sent first and the server runs requests in order, so it still sees the gathered
  // damage before region is emptied.
  if (s.damageReports) xcb_xfixes_set_region(c, s.region, 0, nullptr);
  xcb_xfixes_get_cursor_image_cookie_t cursorCookie{};
  if (s.pointerImages) cursorCookie = xcb_xfixes_get_cursor_image(c);
  // The whole screen is asked for at once, in the same round trip: a change
  // anywhere is a change in it. A part waits until the change is known to
  // touch it.
  const auto askImage = [&] {
    return s.shared ? xcb_shm_get_image(c, s.root, std::int16_t(s.rect.x()), std::int16_t(s.rect.y()),
                                        std::uint16_t(s.rect.width()), std::uint16_t(s.rect.height()), ~0u,
                                        XCB_IMAGE_FORMAT_Z_PIXMAP, s.segment, 0)
                                 .sequence
                    : xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, s.root, std::int16_t(s.rect.x()),
                                    std::int16_t(s.rect.y()), std::uint16_t(s.rect.width()),
                                    std::uint16_t(s.rect.height()), ~0u)
                          .sequence;
  };
  std::optional<unsigned int> image;
  // Sent now; its reply is read only after the decision.
  if (always || s.wholeScreen) image = askImage();

  // Without damage reports drawn is true and askParts false, so every grab makes a picture.
  bool wanted = always || (drawn && !askParts);
  if (askParts) {
    Reply<xcb_xfixes_fetch_region_reply_t> region(xcb_xfixes_fetch_region_reply(c, parts, nullptr));
    if (region) {
      const xcb_rectangle_t* rects = xcb_xfixes_fetch_region_rectangles(region.get());
      const int count = xcb_xfixes_fetch_region_rectangles_length(region.get());
      // Any rectangle of the region that meets the part decides; damage at (310, 230, 40, 40)
      // meets the part (0, 0, 320, 240) while (400, 300, 20, 20) does not.
      for (int i = 0; i < count && !wanted; ++i)
        wanted = QRect(rects[i].x, rects[i].y, rects[i].width, rects[i].height).intersects(s.rect);
    }
  }
  Reply<xcb_xfixes_get_cursor_image_reply_t> cursor;
  if (s.pointerImages) cursor.reset(xcb_xfixes_get_cursor_image_reply(c, cursorCookie, nullptr));
  if (cursor && pointer && !wanted) {
    const QRect at = pointerRect(*cursor);
    // A notify that leaves place and serial as they were is no move.
    const bool moved = at != s.lastPointer || cursor->cursor_serial != s.lastSerial;
    // Leaving the part counts too, since the pointer's old pixels there are redrawn.
    wanted = moved && (at.intersects(s.rect) || s.lastPointer.intersects(s.rect));
  }
  if (!wanted) {
    // The reply to the image already asked for is dropped unread.
    if (image) xcb_discard_reply(c, *image);
    return std::nullopt;
  }
  if (!image) image = askImage();

  std::uint8_t* pixels = s.shared;
  xcb_generic_error_t* error = nullptr;
  if (s.shared) {
    // The shared-memory reply carries no pixels; they are already in the segment.
    Reply<xcb_shm_get_image_reply_t> reply(xcb_shm_get_image_reply(c, xcb_shm_get_image_cookie_t{*image}, &error));
    if (!reply) pixels = nullptr;
  } else {
    Reply<xcb_get_image_reply_t> reply(xcb_get_image_reply(c, xcb_get_image_cookie_t{*image}, &error));
    // A reply shorter than one picture counts as a failure.
    if (reply && size_t(xcb_get_image_data_length(reply.get())) >= s.copy.size()) {
      std::memcpy(s.copy.data(), xcb_get_image_data(reply.get()), s.copy.size());
      pixels = s.copy.data();
    }
  }
  if (!pixels) {
    if (error) s.logOnce("the picture", error->error_code);
    std::free(error);
    return std::nullopt;
  }
  // The pointer is blended in, and its place and serial recorded, only when a picture is made.
  if (cursor) {
    drawPointer(pixels, s.stride, s.rect, *cursor);
    s.lastPointer = pointerRect(*cursor);
    s.lastSerial = cursor->cursor_serial;
  }
  // The image points into the shared segment or the copy buffer.
  return Image{pixels, s.rect.width(), s.rect.height(), s.stride};
}

}  // namespace kelo::x11
