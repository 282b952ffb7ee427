// x11-screenshot: saves the whole X screen of $DISPLAY as a PNG file.
//
//   x11-screenshot FILE.png
//
// For scripts/run on a machine without a display, where the terminal runs under Xvfb.
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: x11-screenshot FILE.png\n", stderr);
    return 2;
  }
  const QString file = QString::fromLocal8Bit(argv[1]);
  static char program[] = "x11-screenshot";
  static char platform_option[] = "-platform";
  static char platform[] = "xcb";
  static char* qt_argv[] = {program, platform_option, platform, nullptr};
  int qt_argc = 3;
  QGuiApplication app(qt_argc, qt_argv);
  QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr || !screen->grabWindow(0).save(file, "PNG")) {
    std::fprintf(stderr, "x11-screenshot: cannot save %s\n", argv[1]);
    return 1;
  }
  return 0;
}
