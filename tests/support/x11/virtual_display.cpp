/*
 * Runs an Xvfb server as a child process and looks at its screen from outside, as an ordinary X
 * client speaking xcb. Starting the server yields the display name, and each later question or
 * close request opens a connection of its own by that name and drops it at the end, so no X state
 * is carried between calls. Windows are recognised by title alone, through one shared search of
 * the root's children. Counting pixels needs just a display name, so it also works on a server
 * started elsewhere.
 */
#include "x11/virtual_display.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace x11_testing {
namespace {

using namespace std::chrono_literals;

// xcb hands out replies allocated with malloc, so they must go back through free, not delete. A
// failed request gives a null reply, for which unique_ptr never calls this.
struct Free {
  void operator()(void* p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, Free>;

// xcb_connect returns an object even when connecting fails, so ok() has to be asked before any
// request, while the disconnect is due either way.
struct Connection {
  explicit Connection(const std::string& display) : c(xcb_connect(display.c_str(), nullptr)) {}
  ~Connection() { xcb_disconnect(c); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  bool ok() const { return xcb_connection_has_error(c) == 0; }
  xcb_connection_t* c;
};

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
  Reply<xcb_intern_atom_reply_t> reply(
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
  return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

// The limit of 1024 counts 32-bit units, so at most 4096 bytes are read. A missing property reads
// as empty text, which means an empty title matches any mapped window lacking one of the two
// names.
std::string text_property(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property) {
  Reply<xcb_get_property_reply_t> reply(
      xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), nullptr));
  if (!reply) return {};
  const int length = xcb_get_property_value_length(reply.get());
  return std::string(static_cast<const char*>(xcb_get_property_value(reply.get())), static_cast<std::size_t>(length));
}

// The mapped top-level windows titled `title`.
std::vector<xcb_window_t> find_windows(xcb_connection_t* c, const std::string& title) {
  std::vector<xcb_window_t> found;
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  // Only direct children of the root are searched; a window that a window manager has put inside a
  // frame is not among them.
  Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, screen->root), nullptr));
  if (!tree) return found;
  const xcb_atom_t net_wm_name = atom(c, "_NET_WM_NAME");
  const xcb_window_t* children = xcb_query_tree_children(tree.get());
  for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
    Reply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, children[i]), nullptr));
    // A window may vanish between the tree query and this one; its reply is then null and it is
    // skipped.
    if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE) continue;
    if (text_property(c, children[i], net_wm_name) == title ||
        text_property(c, children[i], XCB_ATOM_WM_NAME) == title) {
      found.push_back(children[i]);
    }
  }
  return found;
}

}  // namespace

core::Result<VirtualDisplay> VirtualDisplay::start() {
  VirtualDisplay display;
  core::Subprocess::Options options;
  options.capture_stderr = true;
  // With -displayfd 1 the server picks a free number and writes it to stdout once it is ready, so
  // reading that line is also the wait for startup. -noreset keeps it from resetting whenever the
  // last client leaves, as happens between these short connections.
  auto server = core::Subprocess::spawn(
      {"Xvfb", "-displayfd", "1", "-screen", "0", "1024x600x24", "-nolisten", "tcp", "-noreset"}, options);
  if (!server) return std::move(server).error();
  display.server_ = std::move(*server);
  const auto number = display.server_.read_stdout_line();
  if (!number || number->empty()) return core::AppError::msg("Xvfb did not report its display");
  display.name_ = ":" + *number;
  return display;
}

VirtualDisplay::~VirtualDisplay() {
  if (server_.running()) server_.terminate();
}

bool VirtualDisplay::close_window(const std::string& title, std::chrono::milliseconds timeout) const {
  Connection connection(name_);
  if (!connection.ok()) return false;
  xcb_connection_t* c = connection.c;
  // One deadline covers both the wait for the window to appear and the wait for it to go.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::vector<xcb_window_t> windows;
  while ((windows = find_windows(c, title)).empty()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  const xcb_atom_t protocols = atom(c, "WM_PROTOCOLS");
  const xcb_atom_t delete_window = atom(c, "WM_DELETE_WINDOW");
  while (!windows.empty()) {
    for (const xcb_window_t window : windows) {
      xcb_client_message_event_t event{};
      event.response_type = XCB_CLIENT_MESSAGE;
      event.format = 32;
      event.window = window;
      event.type = protocols;
      event.data.data32[0] = delete_window;
      event.data.data32[1] = XCB_CURRENT_TIME;
      // With an empty event mask the server delivers the event to the client that created the
      // window.
      xcb_send_event(c, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
    }
    xcb_flush(c);
    // The window's disappearance is the answer; a close that went unheeded is asked again.
    for (int i = 0; i < 25 && !(windows = find_windows(c, title)).empty(); ++i) std::this_thread::sleep_for(20ms);
    // The deadline is checked once a round, after up to 25 looks 20 ms apart, so the call can
    // overrun it by about half a second.
    if (std::chrono::steady_clock::now() > deadline) break;
  }
  return windows.empty();
}

bool VirtualDisplay::window_shown(const std::string& title) const {
  Connection connection(name_);
  return connection.ok() && !find_windows(connection.c, title).empty();
}

std::optional<int> count_screen_pixels(const std::string& display, std::uint32_t rgb, int tolerance) {
  Connection connection(display);
  if (!connection.ok()) return std::nullopt;
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection.c)).data;
  if (screen->root_depth != 24) return std::nullopt;
  Reply<xcb_get_image_reply_t> image(
      xcb_get_image_reply(connection.c,
                          xcb_get_image(connection.c, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, 0, 0,
                                        screen->width_in_pixels, screen->height_in_pixels, ~0u),
                          nullptr));
  if (!image) return std::nullopt;
  // Depth 24 comes as 32 bits a pixel, blue first (the byte order of this machine's X server).
  const std::uint8_t* data = xcb_get_image_data(image.get());
  const int length = xcb_get_image_data_length(image.get());
  // Only the low byte of `b` counts, so the caller shifts the wanted channel down. For 0x336699
  // the bytes are compared with 0x99, 0x66 and 0x33 in turn, and a tolerance of 2 accepts blue
  // from 0x97 to 0x9b; the fourth byte is ignored.
  auto near = [tolerance](int a, std::uint32_t b) { return std::abs(a - static_cast<int>(b & 0xff)) <= tolerance; };
  int count = 0;
  for (int i = 0; i + 3 < length; i += 4) {
    if (near(data[i], rgb) && near(data[i + 1], rgb >> 8) && near(data[i + 2], rgb >> 16)) ++count;
  }
  return count;
}

}  // namespace x11_testing
