#include "ui/platform_check.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QLibraryInfo>
#include <QStringList>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace ui {

namespace {

std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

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

bool contains_gnome(std::string text) {
  for (char& c : text) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return text.find("gnome") != std::string::npos;
}

// The candidates in the order Qt tries them: its built-in default (X11, or Wayland in a Wayland
// session outside GNOME), replaced by QT_QPA_PLATFORM when that is set.
std::vector<std::string> candidates(const PlatformEnvironment& environment) {
  if (!environment.qpa_platform.empty()) {
    return split(environment.qpa_platform, ';');
  }
  if (environment.xdg_session_type == "wayland" && !contains_gnome(environment.xdg_current_desktop) &&
      !contains_gnome(environment.xdg_session_desktop)) {
    return {"wayland"};
  }
  return {"xcb"};
}

// Empty when the candidate can be used, otherwise why not.
std::string refusal(const std::string& candidate, const PlatformEnvironment& environment,
                    const PlatformProbes& probes) {
  const auto parts = split(candidate, ':');
  const std::string& name = parts.front();
  if (name.empty()) {
    return "empty platform name";
  }
  if (!probes.plugin_installed(name)) {
    return "the platform plugin \"" + name + "\" is not installed";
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
  if (name.rfind("wayland", 0) == 0) {
    if (environment.wayland_socket_set) {
      return {};
    }
    const std::string socket_name = environment.wayland_display.empty() ? "wayland-0" : environment.wayland_display;
    std::string path = socket_name;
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
  if (name == "linuxfb") {
    std::string device = "/dev/fb0";
    for (std::size_t i = 1; i < parts.size(); ++i) {
      if (parts[i].rfind("fb=", 0) == 0) {
        device = parts[i].substr(3);
      }
    }
    if (!probes.device_writable(device)) {
      return "linuxfb: cannot open " + device;
    }
  }
  // Platforms without a display server (offscreen, minimal, vnc, eglfs, ...) need only their plugin.
  return {};
}

QStringList plugin_directories() {
  QStringList dirs;
  const QString own = QString::fromStdString(env("QT_QPA_PLATFORM_PLUGIN_PATH"));
  if (!own.isEmpty()) {
    dirs << own;
  }
  for (const QString& base :
       QString::fromStdString(env("QT_PLUGIN_PATH")).split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
    dirs << base + QStringLiteral("/platforms");
  }
  dirs << QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms");
  return dirs;
}

bool system_plugin_installed(const std::string& name) {
  const QString plain = QStringLiteral("libq%1.so").arg(QString::fromStdString(name));
  const bool wayland = name.rfind("wayland", 0) == 0;
  for (const QString& path : plugin_directories()) {
    const QDir dir(path);
    if (dir.exists(plain)) {
      return true;
    }
    // The Wayland plugins answer to "wayland" under names of their own (wayland-egl, wayland-generic).
    if (wayland && !dir.entryList({QStringLiteral("libqwayland*.so")}, QDir::Files).isEmpty()) {
      return true;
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
    void* connection = connect(display.c_str(), nullptr);
    if (connection != nullptr) {
      connected = has_error(connection) == 0;
      disconnect(connection);
    }
  }
  dlclose(library);
  return connected;
}

bool system_socket_connects(const std::string& path) {
  sockaddr_un address{};
  if (path.size() >= sizeof(address.sun_path)) {
    return false;
  }
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    return false;
  }
  const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
  ::close(fd);
  return connected;
}

bool system_device_writable(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  ::close(fd);
  return true;
}

}  // namespace

PlatformEnvironment PlatformEnvironment::from_process() {
  PlatformEnvironment environment;
  environment.qpa_platform = env("QT_QPA_PLATFORM");
  environment.display = env("DISPLAY");
  environment.wayland_display = env("WAYLAND_DISPLAY");
  environment.wayland_socket_set = std::getenv("WAYLAND_SOCKET") != nullptr;
  environment.xdg_runtime_dir = env("XDG_RUNTIME_DIR");
  environment.xdg_session_type = env("XDG_SESSION_TYPE");
  environment.xdg_current_desktop = env("XDG_CURRENT_DESKTOP");
  environment.xdg_session_desktop = env("XDG_SESSION_DESKTOP");
  return environment;
}

PlatformProbes PlatformProbes::system() {
  return {system_plugin_installed, system_x11_connects, system_socket_connects, system_device_writable};
}

core::Result<std::string> choose_platform(const PlatformEnvironment& environment, const PlatformProbes& probes) {
  std::vector<std::string> reasons;
  for (const std::string& candidate : candidates(environment)) {
    std::string reason = refusal(candidate, environment, probes);
    if (reason.empty()) {
      return candidate;
    }
    reasons.push_back(std::move(reason));
  }
  return core::AppError("No display is available for the user interface", std::move(reasons));
}

}  // namespace ui
