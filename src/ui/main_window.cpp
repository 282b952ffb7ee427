#include "ui/main_window.h"

#include <QtQml/qqmlextensionplugin.h>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlError>
#include <QQuickWindow>
#include <QUrl>

#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ui/app_state.h"
#include "ui/application.h"
#include "ui/keyboard_global.h"
#include "ui/palette.h"
#include "ui/translation_global.h"
#include "ui/widget_style.h"
#include "ui/window_anchor.h"

// The QML module is linked statically; this pulls in its plugin, which registers its types and files.
Q_IMPORT_QML_PLUGIN(TerminalPlugin)

namespace ui {

namespace {
const QUrl kMainQml(QStringLiteral("qrc:/Terminal/Main.qml"));
}  // namespace

MainWindow::MainWindow() : anchor_(std::make_shared<detail::WindowAnchor>()) {}

core::Result<std::unique_ptr<MainWindow>> MainWindow::create() {
  auto app = ensure_application();
  if (!app.ok()) {
    return std::move(app).error();
  }
  std::unique_ptr<MainWindow> self(new MainWindow());
  if (auto loaded = self->load(); !loaded.ok()) {
    return std::move(loaded).error();
  }
  return self;
}

core::Status MainWindow::load() {
  // The globals first, in the order the interface expects them, each at its defaults.
  app_state_ = std::make_unique<AppState>(nullptr);
  palette_ = std::make_unique<Palette>(nullptr);
  translation_ = std::make_unique<TranslationGlobal>(nullptr);
  keyboard_ = std::make_unique<KeyboardGlobal>(nullptr);
  widget_style_ = std::make_unique<WidgetStyle>(nullptr);

  engine_ = std::make_unique<QQmlApplicationEngine>();
  engine_->addImportPath(QStringLiteral("qrc:/"));
  app_state_->expose_to(*engine_);
  palette_->expose_to(*engine_);
  translation_->expose_to(*engine_);
  keyboard_->expose_to(*engine_);
  widget_style_->expose_to(*engine_);

  std::vector<std::string> problems;
  const auto collector =
      QObject::connect(engine_.get(), &QQmlEngine::warnings, [&problems](const QList<QQmlError>& warnings) {
        for (const QQmlError& warning : warnings) {
          problems.push_back(warning.toString().toStdString());
        }
      });
  engine_->load(kMainQml);
  QObject::disconnect(collector);

  window_ = engine_->rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(engine_->rootObjects().front());
  if (window_ == nullptr) {
    return core::AppError("Failed to load the user interface", std::move(problems));
  }
  // The platform window exists from now on; showing it later reuses it.
  window_->create();
  if (window_->handle() == nullptr) {
    return core::AppError::msg("Failed to create the platform window");
  }
  widget_style_->follow_window(window_);

  job_context_ = std::make_unique<QObject>();
  const std::lock_guard guard(anchor_->mutex);
  anchor_->context = job_context_.get();
  anchor_->window = this;
  anchor_->ui_thread = std::this_thread::get_id();
  return {};
}

MainWindow::~MainWindow() {
  {
    const std::lock_guard guard(anchor_->mutex);
    anchor_->context = nullptr;
    anchor_->window = nullptr;
  }
  // Jobs still queued for the window are discarded with their context.
  job_context_.reset();
  engine_.reset();
  // Screens and modal contents that went away release their objects through deferred deletion; with
  // the engine gone nothing may still point at the globals afterwards.
  if (QCoreApplication::instance() != nullptr) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

core::Status MainWindow::run() {
  if (window_ == nullptr) {
    return core::AppError::msg("The window has no platform window");
  }
  window_->show();
  const int status = QGuiApplication::exec();
  window_->hide();
  if (status != 0) {
    return core::AppError::msg("The event loop ended with status " + std::to_string(status));
  }
  return {};
}

QQuickWindow* MainWindow::window() const {
  return window_;
}
AppState* MainWindow::app_state_global() const {
  return app_state_.get();
}
KeyboardGlobal* MainWindow::keyboard_global() const {
  return keyboard_.get();
}
TranslationGlobal* MainWindow::translation_global() const {
  return translation_.get();
}
Palette* MainWindow::palette_global() const {
  return palette_.get();
}
WidgetStyle* MainWindow::widget_style_global() const {
  return widget_style_.get();
}
QQmlApplicationEngine* MainWindow::engine() const {
  return engine_.get();
}
WeakWindow MainWindow::as_weak() const {
  return WeakWindow(anchor_);
}

}  // namespace ui
