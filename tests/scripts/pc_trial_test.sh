#!/usr/bin/env bash
# The PC trial as a newcomer runs it: scripts/run without a display and without a configuration,
# then the admin area's update, restart and shutdown driven with scripts/sim, whose taps reach items
# scrolled away and name the window that covers one. Recorders named like
# the commands the admin area runs stand first on the caller's PATH; the terminal must reach the
# stand-ins of scripts/run instead, whose log names every call, and must still run afterwards.
# Then the dev server goes away and comes back with scripts/sim, and stopping scripts/run ends it.
#
#   pc_trial_test.sh SOURCE_DIR BUILD_DIR   (BUILD_DIR: a built folder with the tests, e.g. build/dev)
set -euo pipefail
source_dir=$(realpath -- "$1")
build=$(realpath -- "$2")
run_dir=$build/run

if [ -e /etc/velko-time-terminal/config.toml ]; then
  echo "SKIP: this machine has /etc/velko-time-terminal/config.toml, so scripts/run would start the real terminal"
  exit 77
fi

scratch=$(mktemp -d)
run_pid=
server_pid=
dev_server=$build/tools/dev-server/dev-server

# Whether process $1 still runs the dev server of this build.
is_dev_server() {
  [ "$(readlink "/proc/$1/exe" 2>/dev/null)" = "$(realpath -m -- "$dev_server")" ]
}

# As "kill %1" does: scripts/run stops what it started; whatever is left of its group after 30 s
# is killed, and the status tells (1).
stop_run() {
  kill -TERM "$run_pid" 2>/dev/null || true
  for _ in $(seq 300); do
    kill -0 -- "-$run_pid" 2>/dev/null || return 0
    sleep 0.1
  done
  kill -KILL -- "-$run_pid" 2>/dev/null || true
  return 1
}

cleanup() {
  [ -z "$run_pid" ] || stop_run || true
  # Started again by scripts/sim, the dev server is outside that group.
  if [ -n "$server_pid" ] && is_dev_server "$server_pid"; then kill "$server_pid"; fi
  rm -rf "$scratch"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*"
  echo "--- scripts/run and the terminal (last 60 lines)"
  tail -n 60 "$scratch/run.out" || true
  echo "--- $run_dir/system-commands.log"
  cat "$run_dir/system-commands.log" || true
  echo "--- recorders"
  cat "$scratch/recorded" 2>/dev/null || echo "(nothing)"
  exit 1
}

# Waits up to $3 seconds for a line holding the fixed text $1 in the file $2. The bounds are
# generous: the whole suite runs beside this test.
wait_for() {
  local text=$1 file=$2 seconds=$3
  for _ in $(seq $((seconds * 10))); do
    grep -qF -- "$text" "$file" 2>/dev/null && return 0
    kill -0 "$run_pid" 2>/dev/null || fail "scripts/run ended while waiting for \"$text\""
    [ ! -e "$scratch/recorded" ] || fail "the terminal reached commands of the PC"
    sleep 0.1
  done
  fail "no \"$text\" in $file within $seconds s"
}

# What the admin area may run on a device, except hostname, which only reads the PC's addresses.
mkdir "$scratch/recorders"
for name in apt-get systemctl nmcli ssh ssh-keygen iwgetid curl; do
  printf '#!/bin/sh\necho "%s $*" >>"%s"\n' "$name" "$scratch/recorded" >"$scratch/recorders/$name"
  chmod +x "$scratch/recorders/$name"
done

# A newcomer's shell: no display, no configuration of the terminal anywhere it looks.
mkdir "$scratch/home"
cd "$scratch"
export PATH=$scratch/recorders:$PATH HOME=$scratch/home XDG_CONFIG_HOME=$scratch/home/.config NO_COLOR=1
unset DISPLAY WAYLAND_DISPLAY XDG_RUNTIME_DIR QT_QPA_PLATFORM SPDLOG_LEVEL
export TERMINAL_RUN_BUILD_DIR=$build

# Only what this run's stand-ins write may count.
rm -f "$run_dir/system-commands.log"

# Its own process group (this shell runs without job control), so the cleanup reaches all of it.
setsid "$source_dir/scripts/run" >"$scratch/run.out" 2>&1 </dev/null &
run_pid=$!
out=$scratch/run.out
wait_for "Time Terminal ready!" "$out" 180

sim() { "$source_dir/scripts/sim" "$@" || fail "scripts/sim $* failed"; }
sim hold admin_hold_area 6000
for key in 1 3 5 7 0 10 11; do sim tap "keypad_key_$key"; done
wait_for "Admin login successful" "$out" 90

sim tap admin_tab_button_4  # maintenance
# The support card's button lies below the page's fold: the page is dragged up to reach it, and the
# update's button, tapped after the dialog it opens is cancelled, is then above the view.
sim tap support_register_button
sim tap confirm_dialog_cancel
sim tap start_update_button
wait_for "Starting system update" "$out" 90
wait_for "System update completed" "$out" 90
# The power card's restart button lies under the open update window: that tap is skipped and says so.
sim tap restart_button
wait_for 'Skipped "tap restart_button": item restart_button is covered by update_modal' "$out" 30
sim tap update_close_button

sim tap restart_button
sim tap confirm_dialog_confirm
wait_for "Confirmed: rebooting system" "$out" 90
wait_for "systemctl reboot" "$run_dir/system-commands.log" 90

sim tap shutdown_button
sim tap confirm_dialog_confirm
wait_for "Confirmed: shutting down system" "$out" 90
wait_for "systemctl poweroff" "$run_dir/system-commands.log" 90

for line in "Running apt-get update..." "Running apt-get upgrade..." "Running apt-get autoremove..."; do
  grep -qF -- "$line" "$out" || fail "the terminal did not log \"$line\""
done
for call in "apt-get update" "apt-get upgrade -y" "apt-get autoremove -y" "systemctl reboot" \
  "systemctl poweroff" "curl -s -m 3 https://api.ipify.org"; do
  grep -qE -- "^[^ ]+ $call( |\$)" "$run_dir/system-commands.log" || fail "the stand-ins' log does not name \"$call\""
done
[ ! -e "$scratch/recorded" ] || fail "the terminal reached commands of the PC"
if grep -qF -- "Failed to run" "$out" || grep -qF -- "System update failed" "$out"; then
  fail "a command of the admin area failed"
fi
# Nothing was rebooted or powered off: the terminal runs on.
sleep 1
kill -0 "$run_pid" 2>/dev/null || fail "scripts/run ended after the shutdown"

# Offline and back, as the README shows it: the dev server's port refuses, then answers again.
port=$(sed -n 's|^base_url = "http://127\.0\.0\.1:\([0-9]*\)"$|\1|p' "$run_dir/config.toml")
[ -n "$port" ] || fail "no dev server port in $run_dir/config.toml"
answers() { (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; }
answers || fail "the dev server does not answer on port $port"
sim server stop
! answers || fail "the dev server still answers after scripts/sim server stop"
sim server start
server_pid=$(cat "$run_dir/dev-server.pid")
is_dev_server "$server_pid" || fail "scripts/sim server start left no dev server in its pid file"
answers || fail "the dev server does not answer on port $port after scripts/sim server start"

# Stopping scripts/run ends the dev server that scripts/sim started again, too.
stop_run || fail "scripts/run and what it started did not end within 30 s of a SIGTERM"
run_pid=
for _ in $(seq 100); do
  is_dev_server "$server_pid" || break
  sleep 0.1
done
! is_dev_server "$server_pid" || fail "the dev server started again by scripts/sim outlived scripts/run"
echo "PASS"
