#pragma once

#include <memory>
#include <stop_token>
#include <string>
#include <type_traits>
#include <utility>

#include "callbacks/job_runner.h"
#include "ui/post.h"

namespace ui {
class MainWindow;
}

namespace callbacks {

// The shape of every handler: it takes its inputs on the UI thread and returns at once; `work`
// runs on a job thread with what it captured and may block (server, database, commands); its
// result travels back to the UI thread, where `show(window, result)` writes the UI, unless the
// window is gone by then. `work` may take the job's stop token; a job that was stopped (the
// program is ending) reports nothing.
template <typename Work, typename Show>
void run_ui_job(JobRunner& jobs, std::string name, ui::WeakWindow window, Work work, Show show) {
  jobs.start(std::move(name), [window = std::move(window), work = std::move(work),
                               show = std::move(show)](std::stop_token stop) mutable {
    auto call_work = [&] {
      if constexpr (std::is_invocable_v<Work&, std::stop_token>) {
        return work(stop);
      } else {
        return work();
      }
    };
    using Result = decltype(call_work());
    if constexpr (std::is_void_v<Result>) {
      call_work();
      if (stop.stop_requested()) return;
      ui::post(window, [show = std::move(show)](ui::MainWindow& w) mutable { show(w); });
    } else {
      // Shared, so the posted closure stays copyable whatever the result type.
      auto result = std::make_shared<Result>(call_work());
      if (stop.stop_requested()) return;
      ui::post(window, [result, show = std::move(show)](ui::MainWindow& w) mutable { show(w, std::move(*result)); });
    }
  });
}

}  // namespace callbacks
