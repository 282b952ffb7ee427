// The callback rules: QML invokes, the program's one registered handler runs on the UI thread;
// without a handler nothing happens; registering again replaces the handler.
#include <gtest/gtest.h>
#include <QThread>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/ui/harness.h"
#include "ui/app_state.h"
#include "ui/keyboard_global.h"

namespace ui {
namespace {

using testing::Harness;

// One recorded handler call. Both fields are text so that cases with different argument types
// share one comparison: an int is stored through std::to_string and a callback without an argument
// stores an empty string.
struct Invocation {
  std::string callback;
  std::string argument;
};

// One row of the callback table. The function in register_handler installs a handler that keeps a
// reference to the vector it is given, so that vector must be alive whenever the callback is
// invoked.
struct CallbackCase {
  const char* qml;  // the call as a screen writes it
  std::function<void(Harness&, std::vector<Invocation>&)> register_handler;
  Invocation expected;
};

// Builds the registration step for a callback without arguments. The returned function runs later,
// once a harness exists; it fetches AppState from that harness and installs a handler that records
// the name. Only the pointer to the name is captured, so it has to be a string literal, which the
// macros below supply.
template <typename Register>
std::function<void(Harness&, std::vector<Invocation>&)> no_argument(const char* name, Register registration) {
  return [name, registration](Harness& harness, std::vector<Invocation>& seen) {
    registration(*harness.main().app_state_global(), [name, &seen] { seen.push_back({name, {}}); });
  };
}

// The same for a callback with one string. The text is copied into a std::string as UTF-8 during
// the call, so the record does not depend on the QString reference afterwards.
template <typename Register>
std::function<void(Harness&, std::vector<Invocation>&)> text_argument(const char* name, Register registration) {
  return [name, registration](Harness& harness, std::vector<Invocation>& seen) {
    registration(*harness.main().app_state_global(), [name, &seen](const QString& text) {
      seen.push_back({name, text.toStdString()});
    });
  };
}

// The macros derive the recorded name and the registration method from one token, so the two
// cannot drift apart. NO_ARG(wifi_scan) becomes no_argument("wifi_scan", ...) with a lambda that
// calls s.on_wifi_scan.
#define NO_ARG(name) no_argument(#name, [](AppState& s, std::function<void()> h) { s.on_##name(std::move(h)); })
#define TEXT_ARG(name) \
  text_argument(#name, [](AppState& s, std::function<void(const QString&)> h) { s.on_##name(std::move(h)); })

// The table serves two tests: one registers a handler for each row, the other uses only the qml
// text. A new callback needs a row here and a higher count in the first test.
std::vector<CallbackCase> callback_cases() {
  return {
      {"AppState.pin_submitted('1234')", TEXT_ARG(pin_submitted), {"pin_submitted", "1234"}},
      {"AppState.request_clock_action(3)",
       [](Harness& harness, std::vector<Invocation>& seen) {
         // Neither helper fits an int argument, so this row registers its handler itself and
         // records 3 as "3".
         harness.main().app_state_global()->on_request_clock_action([&seen](int action) {
           seen.push_back({"request_clock_action", std::to_string(action)});
         });
       },
       {"request_clock_action", "3"}},
      {"AppState.back_to_idle()", NO_ARG(back_to_idle), {"back_to_idle", ""}},
      {"AppState.start_fingerprint_enrollment()",
       NO_ARG(start_fingerprint_enrollment),
       {"start_fingerprint_enrollment", ""}},
      {"AppState.cancel_fingerprint_enrollment()",
       NO_ARG(cancel_fingerprint_enrollment),
       {"cancel_fingerprint_enrollment", ""}},
      {"AppState.start_nfc_enrollment()", NO_ARG(start_nfc_enrollment), {"start_nfc_enrollment", ""}},
      {"AppState.cancel_nfc_enrollment()", NO_ARG(cancel_nfc_enrollment), {"cancel_nfc_enrollment", ""}},
      {"AppState.admin_login('654321')", TEXT_ARG(admin_login), {"admin_login", "654321"}},
      {"AppState.exit_admin()", NO_ARG(exit_admin), {"exit_admin", ""}},
      {"AppState.language_selected('en')", TEXT_ARG(language_selected), {"language_selected", "en"}},
      {"AppState.save_admin_settings()", NO_ARG(save_admin_settings), {"save_admin_settings", ""}},
      {"AppState.change_admin_pin('112233')", TEXT_ARG(change_admin_pin), {"change_admin_pin", "112233"}},
      {"AppState.action_confirmed()", NO_ARG(action_confirmed), {"action_confirmed", ""}},
      {"AppState.wifi_scan()", NO_ARG(wifi_scan), {"wifi_scan", ""}},
      {"AppState.wifi_connect()", NO_ARG(wifi_connect), {"wifi_connect", ""}},
      {"AppState.start_system_update()", NO_ARG(start_system_update), {"start_system_update", ""}},
      {"AppState.request_reboot()", NO_ARG(request_reboot), {"request_reboot", ""}},
      {"AppState.clear_fingerprints()", NO_ARG(clear_fingerprints), {"clear_fingerprints", ""}},
      {"AppState.request_shutdown()", NO_ARG(request_shutdown), {"request_shutdown", ""}},
      {"KeyboardGlobal.keyboard_key('\\b')",
       [](Harness& harness, std::vector<Invocation>& seen) {
         // The helpers reach only AppState, so the keyboard row also registers by hand. The C++
         // text '\\b' arrives in QML as '\b', which JavaScript reads as the backspace character,
         // hence "\x08" as the expected argument.
         harness.main().keyboard_global()->on_keyboard_key([&seen](const QString& key) {
           seen.push_back({"keyboard_key", key.toStdString()});
         });
       },
       {"keyboard_key", "\x08"}},
  };
}

class CallbacksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test starts its own harness, so no handler registered by one test is present in the
    // next. A failed assertion here makes googletest skip the test body, which dereferences
    // harness_ without checking.
    harness_ = Harness::start();
    ASSERT_NE(harness_, nullptr);
  }
  std::unique_ptr<Harness> harness_;
};

TEST_F(CallbacksTest, EveryCallbackReachesItsHandlerWithItsArgument) {
  const auto cases = callback_cases();
  EXPECT_EQ(cases.size(), 20u);  // the 19 of AppState and the keyboard's
  for (const CallbackCase& c : cases) {
    SCOPED_TRACE(c.qml);
    // A new vector for each row: a size of one then shows that this callback ran exactly once and
    // no other recorded anything here.
    std::vector<Invocation> seen;
    // The handler stays registered after this pass while its vector does not, so the qml of a
    // later row must not invoke the callback of an earlier one.
    c.register_handler(*harness_, seen);
    harness_->run_qml(QString::fromLatin1(c.qml));
    // This must be fatal, because the next lines read seen[0].
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].callback, c.expected.callback);
    EXPECT_EQ(seen[0].argument, c.expected.argument);
  }
}

TEST_F(CallbacksTest, WithoutAHandlerNothingHappens) {
  // Every callback once, then a write: the write still happens, so each call returned normally.
  QString calls;
  for (const CallbackCase& c : callback_cases()) {
    calls += QString::fromLatin1(c.qml) + QStringLiteral("; ");
  }
  // All calls and the write form one script, so a JavaScript error in any call would end the
  // script before user_name is set.
  harness_->run_qml(calls + QStringLiteral("AppState.user_name = 'after the calls'"));
  EXPECT_EQ(harness_->main().app_state_global()->user_name(), QStringLiteral("after the calls"));
}

TEST_F(CallbacksTest, RegisteringAgainReplacesTheHandler) {
  AppState& state = *harness_->main().app_state_global();
  std::vector<std::string> seen;
  state.on_admin_login([&seen](const QString& pin) { seen.push_back("first " + pin.toStdString()); });
  state.on_admin_login([&seen](const QString& pin) { seen.push_back("second " + pin.toStdString()); });
  harness_->run_qml(QStringLiteral("AppState.admin_login('000000')"));
  // Comparing the whole vector also shows that the first handler did not run alongside the second.
  EXPECT_EQ(seen, std::vector<std::string>{"second 000000"});
}

TEST_F(CallbacksTest, AHandlerMayReplaceItselfWhileRunning) {
  AppState& state = *harness_->main().app_state_global();
  std::vector<std::string> seen;
  state.on_wifi_scan([&] {
    seen.push_back("old");
    // This replaces the handler whose body is still executing. The push after it uses captured
    // references, so the running function object has to survive until it returns. The first
    // wifi_scan() gives "old" and "old, still alive"; only the second reaches the new handler and
    // gives "new".
    state.on_wifi_scan([&] { seen.push_back("new"); });
    seen.push_back("old, still alive");
  });
  harness_->run_qml(QStringLiteral("AppState.wifi_scan(); AppState.wifi_scan()"));
  EXPECT_EQ(seen, (std::vector<std::string>{"old", "old, still alive", "new"}));
}

TEST_F(CallbacksTest, TheHandlerRunsOnTheUiThreadBeforeTheCallReturns) {
  AppState& state = *harness_->main().app_state_global();
  std::thread::id handler_thread;
  // A null pointer and a default thread id match no running thread, so the checks below also fail
  // if the handler never ran.
  QThread* handler_qthread = nullptr;
  state.on_pin_submitted([&](const QString&) {
    handler_thread = std::this_thread::get_id();
    handler_qthread = QThread::currentThread();
    state.set_error_message(QStringLiteral("written by the handler"));
  });
  // The statement after the call sees the handler's write: the call is synchronous.
  harness_->run_qml(QStringLiteral("AppState.pin_submitted('1111'); AppState.user_name = AppState.error_message"));
  // The test body itself runs on the UI thread, so the handler must report the same thread id, and
  // the window's thread must be the one it saw.
  EXPECT_EQ(handler_thread, std::this_thread::get_id());
  EXPECT_EQ(handler_qthread, harness_->window()->thread());
  // The script copies error_message into user_name right after the call. A handler queued for
  // later would have left the empty default to be copied.
  EXPECT_EQ(state.user_name(), QStringLiteral("written by the handler"));
}

}  // namespace
}  // namespace ui
