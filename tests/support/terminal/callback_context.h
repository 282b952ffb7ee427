#pragma once

#include <memory>

#include "app/ui_callbacks.h"
#include "support/terminal/rig.h"

namespace terminal_test {

// The record start-up hands to the callback registration, made of the rig's pieces.
inline app::UiCallbackContext callback_context(Rig& rig) {
  app::UiCallbackContext c;
  c.buzzer = rig.buzzer.sender;
  c.terminal_id = rig.settings.terminal.id;
  c.settings = rig.settings;
  c.session = rig.session;
  c.auth_manager = rig.auth_manager;
  c.api_client = rig.api_client;
  c.database = rig.database;
  c.admin_pin_hash = std::make_shared<callbacks::AdminPinHashCell>();
  c.support_tunnel = std::make_shared<callbacks::SupportTunnelSlot>();
  return c;
}

}  // namespace terminal_test
