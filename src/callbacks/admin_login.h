#pragma once

#include <QString>

#include <memory>

#include "callbacks/admin_pin_hash_cell.h"
#include "callbacks/command_deadlines.h"
#include "callbacks/job_runner.h"
#include "config/settings.h"
#include "hardware/buzzer.h"
#include "session/session_state.h"
#include "storage/database.h"
#include "ui/post.h"

namespace callbacks {

// The configuration as the admin area has saved it during this run: the one copy that the login
// shows and that every admin save changes and writes, so no save puts back what another changed.
// UI thread only.
using SavedSettings = std::shared_ptr<config::Settings>;

// Handler of `admin_login`: checks the PIN against the admin PIN hash in force and, when it
// matches, ends any employee session, fills the admin area's properties from the settings and shows
// the admin screen at once. The database counts and the network information are read on a job
// thread and fill in when they arrive (until then the fields are empty).
class OnAdminLogin {
 public:
  OnAdminLogin(hardware::BuzzerSender buzzer, SavedSettings settings, std::shared_ptr<storage::Database> database,
               std::shared_ptr<callbacks::AdminPinHashCell> admin_pin_hash,
               std::shared_ptr<session::SessionState> session, ui::WeakWindow window, std::string start_language,
               std::shared_ptr<JobRunner> jobs, CommandDeadlines deadlines = {});

  void operator()(const QString& pin) const;

 private:
  hardware::BuzzerSender buzzer_;
  SavedSettings settings_;
  std::shared_ptr<storage::Database> database_;
  std::shared_ptr<session::SessionState> session_;
  std::shared_ptr<callbacks::AdminPinHashCell> admin_pin_hash_;
  ui::WeakWindow window_;
  std::string start_language_;
  std::shared_ptr<JobRunner> jobs_;
  CommandDeadlines deadlines_;
};

// Handler of `change_admin_pin`: a new PIN of exactly six ASCII digits is saved as its hash in the
// configuration file and is in force for the next login at once; anything else, or a failed save,
// is reported in the dialog and leaves the PIN in force as it was.
class OnChangeAdminPin {
 public:
  OnChangeAdminPin(hardware::BuzzerSender buzzer, SavedSettings settings,
                   std::shared_ptr<callbacks::AdminPinHashCell> admin_pin_hash, ui::WeakWindow window,
                   std::string start_language);

  void operator()(const QString& pin) const;

 private:
  hardware::BuzzerSender buzzer_;
  SavedSettings settings_;
  std::shared_ptr<callbacks::AdminPinHashCell> admin_pin_hash_;
  ui::WeakWindow window_;
  std::string start_language_;
};

}  // namespace callbacks
