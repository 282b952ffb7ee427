#pragma once

#include <memory>

#include "config/settings.h"
#include "hardware/buzzer.h"
#include "ui/post.h"

namespace callbacks {

// Handler of `save_admin_settings`: writes the authentication tab's three method switches into
// the configuration file and, once the file is written, offers exactly those methods on the idle
// screen whose device is there (NFC needs the reader, fingerprints the worker, both as opened at
// start-up). A failed write changes nothing but the log and the error tone.
//
// `saved_settings` is the configuration as last saved in this run, shared with the other handlers
// that save it, so that no save puts back a value another one changed; used on the UI thread only.
class OnAdminSettingsSaved {
 public:
  OnAdminSettingsSaved(hardware::BuzzerSender buzzer, std::shared_ptr<config::Settings> saved_settings,
                       ui::WeakWindow window, bool nfc_reader_available, bool fingerprint_worker_running);

  void operator()() const;

 private:
  hardware::BuzzerSender buzzer_;
  std::shared_ptr<config::Settings> saved_settings_;
  ui::WeakWindow window_;
  bool nfc_reader_available_;
  bool fingerprint_worker_running_;
};

}  // namespace callbacks
