// What a screen switch costs the UI thread with each form of the tap component: the interface is
// loaded once per form, each in a window and an engine of its own, and every iteration switches the
// same way in each of them, one after the other in a rotating order, so whatever else loads the
// machine weighs on every form alike. Timed: writing the screen (or the admin tab) and deleting what
// it replaces, i.e. building the new content and removing the old one; drawing is not.
//
// The forms, all loaded from this program's resources the same way (not compiled ahead as the
// module's files are):
//   earlier    a tap handler and a hover handler on an item (kept here only as the reference);
//   mixed      a touch item for fingers, a mouse-only tap handler and a hover handler on an item
//              (the form the current one replaced);
//   current    the module's own ui/components/TouchArea.qml.
// Reports the median and the 95th percentile of each form in microseconds, of the wall time and of
// the UI thread's CPU time (which a machine busy with other work disturbs less).
#include <stdlib.h>
#include <time.h>

#include <QCoreApplication>
#include <QEvent>
#include <QQmlAbstractUrlInterceptor>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QUrl>

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include "smoke.h"
#include "ui/app_state.h"
#include "ui/application.h"
#include "ui/keyboard_global.h"
#include "ui/palette.h"
#include "ui/translation_global.h"
#include "ui/widget_style.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Form {
  const char* name;
  const char* file;
};
constexpr std::array<Form, 3> kForms = {{
    {"earlier", "qrc:/touch_area_forms/TouchAreaPointerHandlers.qml"},
    {"mixed", "qrc:/touch_area_forms/TouchAreaTouchItemAndHandlers.qml"},
    {"current", "qrc:/touch_area_forms/TouchArea.qml"},
}};

// Gives the engine the form's file wherever the module's tap component is asked for.
class TapComponentSwap : public QQmlAbstractUrlInterceptor {
 public:
  explicit TapComponentSwap(QUrl form) : form_(std::move(form)) {}
  QUrl intercept(const QUrl& url, DataType type) override {
    if (type == QmlFile && url.path().endsWith(QLatin1StringView("/components/TouchArea.qml"))) {
      ++swapped;
      return form_;
    }
    return url;
  }
  int swapped = 0;

 private:
  QUrl form_;
};

// The interface as the main window loads it, with the globals at their defaults, on an engine that
// takes the tap component from `form`.
class FormWindow {
 public:
  explicit FormWindow(const Form& form)
      : app_state_(std::make_unique<ui::AppState>(nullptr)),
        palette_(std::make_unique<ui::Palette>(nullptr)),
        translation_(std::make_unique<ui::TranslationGlobal>(nullptr)),
        keyboard_(std::make_unique<ui::KeyboardGlobal>(nullptr)),
        widget_style_(std::make_unique<ui::WidgetStyle>(nullptr)),
        swap_(QUrl(QString::fromLatin1(form.file))),
        engine_(std::make_unique<QQmlApplicationEngine>()) {
    engine_->addUrlInterceptor(&swap_);
    engine_->addImportPath(QStringLiteral("qrc:/"));
    app_state_->expose_to(*engine_);
    palette_->expose_to(*engine_);
    translation_->expose_to(*engine_);
    keyboard_->expose_to(*engine_);
    widget_style_->expose_to(*engine_);
    engine_->load(QUrl(QStringLiteral("qrc:/Terminal/Main.qml")));
    if (engine_->rootObjects().isEmpty() || qobject_cast<QQuickWindow*>(engine_->rootObjects().front()) == nullptr) {
      throw std::runtime_error(std::string("the interface did not load with the form ") + form.name);
    }
    if (swap_.swapped == 0) {
      throw std::runtime_error(std::string("the form ") + form.name + " was never asked for");
    }
  }
  ~FormWindow() {
    engine_->removeUrlInterceptor(&swap_);
    engine_.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  FormWindow(const FormWindow&) = delete;
  FormWindow& operator=(const FormWindow&) = delete;

  ui::AppState& state() { return *app_state_; }

 private:
  std::unique_ptr<ui::AppState> app_state_;
  std::unique_ptr<ui::Palette> palette_;
  std::unique_ptr<ui::TranslationGlobal> translation_;
  std::unique_ptr<ui::KeyboardGlobal> keyboard_;
  std::unique_ptr<ui::WidgetStyle> widget_style_;
  TapComponentSwap swap_;
  std::unique_ptr<QQmlApplicationEngine> engine_;
};

// Lets whatever the last switch queued run, outside the timed part.
void settle() {
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The windows of every form, each shown every screen and tab once, so that no form's files are
// compiled within a measured switch.
std::vector<std::unique_ptr<FormWindow>>& windows() {
  static std::vector<std::unique_ptr<FormWindow>> all;
  if (all.empty()) {
    for (const Form& form : kForms) {
      all.push_back(std::make_unique<FormWindow>(form));
      ui::AppState& app = all.back()->state();
      for (const ui::Screen screen : {ui::Screen::action, ui::Screen::idle, ui::Screen::admin}) {
        app.set_current_screen(screen);
        settle();
      }
      for (int tab = 4; tab >= 0; --tab) {
        app.set_admin_tab(tab);
        settle();
      }
      app.set_current_screen(ui::Screen::idle);
      settle();
    }
  }
  return all;
}

double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[index];
}

// The CPU time of the calling thread in microseconds: unlike the wall time, it leaves out the time
// the thread waited for a core that other work held.
double thread_cpu_micros() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

struct Sample {
  double wall_micros;
  double cpu_micros;
};

// One switch in one window: `change` writes the state; the old content is deleted within the time.
template <typename Change>
Sample timed_switch(Change change) {
  const double cpu_started = thread_cpu_micros();
  const auto started = Clock::now();
  change();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  return {std::chrono::duration<double, std::micro>(Clock::now() - started).count(), thread_cpu_micros() - cpu_started};
}

// Each iteration prepares every window (untimed), then makes the timed change in each of them, the
// first form rotating from one iteration to the next. The iteration's time is the sum over the forms.
template <typename Prepare, typename Change>
void switch_in_every_form(benchmark::State& state, Prepare prepare, Change change) {
  auto& all = windows();
  std::array<std::vector<double>, kForms.size()> wall;
  std::array<std::vector<double>, kForms.size()> cpu;
  std::size_t round = 0;
  for (auto _ : state) {
    for (auto& window : all) {
      prepare(window->state(), round);
    }
    settle();
    double total = 0;
    for (std::size_t k = 0; k < all.size(); ++k) {
      const std::size_t form = (round + k) % all.size();
      const Sample sample = timed_switch([&] { change(all[form]->state(), round); });
      wall[form].push_back(sample.wall_micros);
      cpu[form].push_back(sample.cpu_micros);
      total += sample.wall_micros;
      settle();
    }
    state.SetIterationTime(total / 1e6);
    ++round;
  }
  for (std::size_t form = 0; form < kForms.size(); ++form) {
    const std::string name = kForms[form].name;
    state.counters[name + "_p50_us"] = percentile(wall[form], 0.50);
    state.counters[name + "_p95_us"] = percentile(wall[form], 0.95);
    state.counters[name + "_cpu_p50_us"] = percentile(cpu[form], 0.50);
    state.counters[name + "_cpu_p95_us"] = percentile(cpu[form], 0.95);
  }
}

void BM_IdleToAction(benchmark::State& state) {
  switch_in_every_form(
      state, [](ui::AppState& app, std::size_t) { app.set_current_screen(ui::Screen::idle); },
      [](ui::AppState& app, std::size_t) { app.set_current_screen(ui::Screen::action); });
}

void BM_ActionToIdle(benchmark::State& state) {
  switch_in_every_form(
      state, [](ui::AppState& app, std::size_t) { app.set_current_screen(ui::Screen::action); },
      [](ui::AppState& app, std::size_t) { app.set_current_screen(ui::Screen::idle); });
}

// The admin screen stays; each iteration goes on to the next of the five tabs.
void BM_AdminTabs(benchmark::State& state) {
  constexpr int kTabs = 5;
  switch_in_every_form(
      state,
      [](ui::AppState& app, std::size_t round) {
        app.set_current_screen(ui::Screen::admin);
        app.set_admin_tab(static_cast<int>(round % kTabs));
      },
      [](ui::AppState& app, std::size_t round) { app.set_admin_tab(static_cast<int>((round + 1) % kTabs)); });
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  const bool smoke = bench::take_smoke_flag(argc, argv);
  if (auto app = ui::ensure_application(); !app.ok()) {
    return 1;
  }
  const int iterations = smoke ? 3 : 2000;
  using Function = void (*)(benchmark::State&);
  const std::pair<const char*, Function> cases[] = {
      {"BM_IdleToAction", BM_IdleToAction}, {"BM_ActionToIdle", BM_ActionToIdle}, {"BM_AdminTabs", BM_AdminTabs}};
  for (const auto& [name, function] : cases) {
    benchmark::RegisterBenchmark(name, function)
        ->UseManualTime()
        ->Unit(benchmark::kMicrosecond)
        ->Iterations(iterations);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  windows().clear();
  benchmark::Shutdown();
  return 0;
}
