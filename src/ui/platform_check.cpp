/*
 * Finds a display platform that can start here, before Qt is told to load one. choose_platform
 * takes the candidates from the captured environment, asks refusal about them in order, and
 * returns the first one without a reason against it, or an error carrying the reasons collected.
 * refusal reaches the system through the functions in PlatformProbes, so the same decisions can be
 * run against substitutes; the system_ functions here are the real ones. Throughout, an empty
 * string means that nothing stands in the way.
 */
#include "ui/platform_check.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QLibraryInfo>
#include <QPluginLoader>
#include <QStringList>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace ui {

namespace {

// An unset variable and one set to nothing both come back empty; where the difference matters,
// from_process calls getenv itself.
std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

// Keeps empty parts and returns at least one, so refusal may take parts.front() even for an empty
// text. "a;;b" gives "a", "" and "b".
std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string::size_type start = 0;
  while (true) {
    const auto end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) {
      return parts;
    }
    start = end + 1;
  }
}

std::string lower(std::string text) {
  for (char& c : text) {
    // tolower is undefined for negative values, which a plain char can hold for bytes above 127,
    // hence the cast first.
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return text;
}

bool starts_with(const std::string& text, const std::string& prefix) {
  // A search backwards from position 0 can match at the start alone, so the rest of the text is
  // not scanned.
  return text.rfind(prefix, 0) == 0;
}

std::string wayland_refusal(const std::string& name, const PlatformEnvironment& environment,
                            const PlatformProbes& probes) {
  // The client library takes a handed-over socket before it looks for one by name.
  if (environment.wayland_socket_set) {
    return {};
  }
  // The default stands in for an unset variable; one that is set but empty stays empty and is
  // refused below.
  const std::string socket_name = environment.wayland_display.value_or("wayland-0");
  if (socket_name.empty()) {
    return name + ": WAYLAND_DISPLAY is empty";
  }
  std::string path = socket_name;
  // An absolute path is used as it stands, a bare name lies in the runtime directory: "wayland-0"
  // with "/run/user/1000" becomes "/run/user/1000/wayland-0".
  if (socket_name.front() != '/') {
    if (environment.xdg_runtime_dir.empty()) {
      return name + ": XDG_RUNTIME_DIR is not set";
    }
    path = environment.xdg_runtime_dir + "/" + socket_name;
  }
  if (!probes.socket_connects(path)) {
    return name + ": could not connect to the compositor at " + path;
  }
  return {};
}

// The DRM integrations take the first card there is and stop the process when it cannot be opened.
std::string eglfs_refusal(const PlatformEnvironment& environment, const PlatformProbes& probes) {
  const std::string integration = lower(environment.eglfs_integration);
  // With no integration named, Qt may pick a DRM one by itself, so that case is checked like the
  // eglfs_kms family. Another integration named explicitly is accepted without looking for cards.
  if (!integration.empty() && !starts_with(integration, "eglfs_kms")) {
    return {};
  }
  const auto cards = probes.drm_cards();
  if (cards.empty()) {
    return "eglfs: no DRM device found in /dev/dri";
  }
  if (!probes.device_writable(cards.front())) {
    return "eglfs: cannot open " + cards.front();
  }
  return {};
}

QStringList plugin_directories() {
  QStringList dirs;
  const QString own = QString::fromStdString(env("QT_QPA_PLATFORM_PLUGIN_PATH"));
  if (!own.isEmpty()) {
    dirs << own;
  }
  // The variable above names a directory that holds platform plugins directly, while these are
  // plugin roots with a "platforms" directory inside: "/a::/b" adds "/a/platforms" and
  // "/b/platforms".
  for (const QString& base :
       QString::fromStdString(env("QT_PLUGIN_PATH")).split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
    dirs << base + QStringLiteral("/platforms");
  }
  dirs << QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms");
  return dirs;
}

// Qt finds a platform by the keys in its plugins' metadata, not by file name ("wayland" is
// libqwayland-generic.so); reading the metadata does not load the library.
bool system_plugin_installed(const std::string& name) {
  const QString wanted = QString::fromStdString(name);
  for (const QString& path : plugin_directories()) {
    const QDir dir(path);
    for (const QString& file : dir.entryList({QStringLiteral("*.so")}, QDir::Files)) {
      const QPluginLoader loader(dir.filePath(file));
      // A missing level in the JSON yields an empty object or array, so a library that is not a Qt
      // plugin has no keys and is passed over.
      const QJsonArray keys =
          loader.metaData().value(QStringLiteral("MetaData")).toObject().value(QStringLiteral("Keys")).toArray();
      for (const auto& key : keys) {
        if (key.toString().compare(wanted, Qt::CaseInsensitive) == 0) {
          return true;
        }
      }
    }
  }
  return false;
}

// Connects with the X client library the way the xcb plugin does, loaded only for this check.
bool system_x11_connects(const std::string& display) {
  void* library = dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    return false;
  }
  using Connect = void* (*)(const char*, int*);
  using HasError = int (*)(void*);
  using Disconnect = void (*)(void*);
  auto* connect = reinterpret_cast<Connect>(dlsym(library, "xcb_connect"));
  auto* has_error = reinterpret_cast<HasError>(dlsym(library, "xcb_connection_has_error"));
  auto* disconnect = reinterpret_cast<Disconnect>(dlsym(library, "xcb_disconnect"));
  bool connected = false;
  if (connect != nullptr && has_error != nullptr && disconnect != nullptr) {
    // xcb_connect reports failure through the connection's error state, not by returning null, and
    // even a failed connection has to be released with xcb_disconnect.
    void* connection = connect(display.c_str(), nullptr);
    if (connection != nullptr) {
      connected = has_error(connection) == 0;
      disconnect(connection);
    }
  }
  // Comes after the last call through the looked-up pointers, which may dangle once the library is
  // unloaded.
  dlclose(library);
  return connected;
}

bool system_socket_connects(const std::string& path) {
  sockaddr_un address{};
  // The terminating zero is copied too, so a path as long as sun_path is already too long: with
  // the 108 bytes of Linux, 107 characters fit.
  if (path.size() >= sizeof(address.sun_path)) {
    return false;
  }
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    return false;
  }
  // Connecting tells more than finding the file: a socket file left behind by a compositor that
  // has ended still exists but refuses connections.
  const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
  ::close(fd);
  return connected;
}

bool system_device_writable(const std::string& path) {
  // A real open also fails for a missing or busy device, which a look at the permission bits would
  // not show.
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  ::close(fd);
  return true;
}

std::vector<std::string> system_drm_cards() {
  std::vector<std::pair<unsigned long, std::string>> found;
  std::error_code error;
  // With the error code passed in, a missing /dev/dri gives an empty range instead of an
  // exception, and so an empty list.
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error)) {
    const std::string name = entry.path().filename().string();
    // The length test keeps out a bare "card", for which all_of would hold on an empty range and
    // stoul would then throw. Connector or render entries such as "renderD128" fail the prefix.
    if (name.size() > 4 && starts_with(name, "card") &&
        std::all_of(name.begin() + 4, name.end(), [](unsigned char c) { return std::isdigit(c) != 0; })) {
      found.emplace_back(std::stoul(name.substr(4)), entry.path().string());
    }
  }
  // The pairs sort by number first, so "card2" comes before "card10", which sorting by text would
  // reverse. eglfs_refusal looks at the front entry, so this order decides which card is tested.
  std::sort(found.begin(), found.end());
  std::vector<std::string> cards;
  for (auto& card : found) {
    cards.push_back(std::move(card.second));
  }
  return cards;
}

}  // namespace

PlatformEnvironment PlatformEnvironment::from_process() {
  PlatformEnvironment environment;
  environment.qpa_platform = env("QT_QPA_PLATFORM");
  environment.display = env("DISPLAY");
  // Assigned just when the variable exists, so that unset and empty stay distinct for candidates
  // and wayland_refusal.
  if (const char* wayland_display = std::getenv("WAYLAND_DISPLAY")) {
    environment.wayland_display = wayland_display;
  }
  environment.wayland_socket_set = std::getenv("WAYLAND_SOCKET") != nullptr;
  environment.xdg_runtime_dir = env("XDG_RUNTIME_DIR");
  environment.xdg_session_type = env("XDG_SESSION_TYPE");
  environment.eglfs_integration = env("QT_QPA_EGLFS_INTEGRATION");
  return environment;
}

PlatformProbes PlatformProbes::system() {
  // The order must follow the fields of the struct: the first four share one signature, so
  // swapping two of them would still compile.
  return {system_plugin_installed, system_x11_connects, system_socket_connects, system_device_writable,
          system_drm_cards};
}

std::vector<std::string> candidates(const PlatformEnvironment& environment) {
  if (!environment.qpa_platform.empty()) {
    std::vector<std::string> listed;
    // Empty entries are dropped and options stay attached: "xcb;;linuxfb:fb=/dev/fb1" gives two
    // candidates. A lone ";" gives none, which choose_platform reports as an error.
    for (std::string& part : split(environment.qpa_platform, ';')) {
      if (!part.empty()) {
        listed.push_back(std::move(part));
      }
    }
    return listed;
  }
  // Qt's own default: X11, with Wayland tried before it when a Wayland display is announced,
  // whatever the desktop.
  if (environment.wayland_display.has_value() || environment.xdg_session_type == "wayland") {
    return {"wayland", "xcb"};
  }
  return {"xcb"};
}

std::string refusal(const std::string& candidate, const PlatformEnvironment& environment,
                    const PlatformProbes& probes) {
  // The name comes first and its options follow, so the checks below compare the name without
  // them.
  const auto parts = split(candidate, ':');
  const std::string& given = parts.front();
  if (given.empty()) {
    return "empty platform name";
  }
  // Qt matches plugin names regardless of case.
  const std::string name = lower(given);
  if (!probes.plugin_installed(name)) {
    return "the platform plugin \"" + given + "\" is not installed";
  }
  if (name == "xcb") {
    if (environment.display.empty()) {
      return "xcb: DISPLAY is not set";
    }
    if (!probes.x11_connects(environment.display)) {
      return "xcb: could not connect to display " + environment.display;
    }
    return {};
  }
  // The prefix also covers variants such as "wayland-egl", which need the same compositor socket.
  if (starts_with(name, "wayland")) {
    return wayland_refusal(name, environment, probes);
  }
  if (name == "eglfs") {
    return eglfs_refusal(environment, probes);
  }
  if (name == "linuxfb") {
    std::string device = "/dev/fb0";
    // For "linuxfb:fb=/dev/fb1" the second part is "fb=/dev/fb1", and dropping three characters
    // leaves the device path. If fb= is given twice, the last one counts.
    for (std::size_t i = 1; i < parts.size(); ++i) {
      if (starts_with(parts[i], "fb=")) {
        device = parts[i].substr(3);
      }
    }
    if (!probes.device_writable(device)) {
      return "linuxfb: cannot open " + device;
    }
  }
  // Platforms without a display server (offscreen, minimal, vnc, ...) need only their plugin.
  return {};
}

core::Result<std::string> choose_platform(const PlatformEnvironment& environment, const PlatformProbes& probes) {
  const auto listed = candidates(environment);
  // Happens just when QT_QPA_PLATFORM is set but holds nothing except separators, since the
  // defaults name at least one platform.
  if (listed.empty()) {
    return core::AppError("No display is available for the user interface",
                          {"QT_QPA_PLATFORM names no platform: \"" + environment.qpa_platform + "\""});
  }
  std::vector<std::string> reasons;
  for (const std::string& candidate : listed) {
    std::string reason = refusal(candidate, environment, probes);
    if (reason.empty()) {
      return candidate;
    }
    reasons.push_back(std::move(reason));
  }
  return core::AppError("No display is available for the user interface", std::move(reasons));
}

}  // namespace ui
