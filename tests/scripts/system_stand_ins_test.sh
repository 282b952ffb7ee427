#!/usr/bin/env bash
# The stand-ins of the system's commands that scripts/run puts first on the terminal's PATH on a PC,
# called as the terminal calls them: their answers, their log, and the WiFi password, which reaches
# nmcli on standard input and must never stand in the log.
#
#   system_stand_ins_test.sh SOURCE_DIR
set -euo pipefail
bin=$(realpath -- "$1")/tools/system-stand-ins/bin
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export SIM_SYSTEM_LOG=$scratch/system-commands.log SIM_SYSTEM_STATE=$scratch/state
failures=0

# Behind the stand-ins, recorders of the same names: a stand-in that is missing never lets the
# machine's own command run (a real reboot, say); its recorder answers and the checks fail.
mkdir "$scratch/recorders"
for name in apt-get systemctl nmcli ssh ssh-keygen iwgetid curl; do
  printf '#!/bin/sh\necho "%s $*" >>"%s"\n' "$name" "$scratch/recorded" >"$scratch/recorders/$name"
  chmod +x "$scratch/recorders/$name"
done
export PATH=$bin:$scratch/recorders:$PATH

# check INPUT STATUS OUT_TEXT LOG_TEXT COMMAND...: runs COMMAND with INPUT on its standard input and
# expects its exit status, a text in its standard output and error (an empty text: no output at
# all), and a text in its one log line.
check() {
  local input=$1 status=$2 out_text=$3 log_text=$4 got=0
  shift 4
  : >"$SIM_SYSTEM_LOG"
  printf '%s' "$input" | "$@" >"$scratch/out" 2>&1 || got=$?
  local problem=
  [ "$got" -eq "$status" ] || problem="status $got, not $status"
  if [ -z "$out_text" ]; then
    [ ! -s "$scratch/out" ] || problem="$problem; output where none belongs"
  else
    grep -qF -- "$out_text" "$scratch/out" || problem="$problem; output lacks \"$out_text\""
  fi
  [ "$(wc -l <"$SIM_SYSTEM_LOG")" -eq 1 ] || problem="$problem; not one log line"
  grep -qF -- "$log_text" "$SIM_SYSTEM_LOG" || problem="$problem; log lacks \"$log_text\""
  if [ -n "$problem" ]; then
    echo "FAIL: $*: $problem"
    echo "  output: $(cat "$scratch/out")"
    echo "  log:    $(cat "$SIM_SYSTEM_LOG")"
    failures=$((failures + 1))
  fi
}

# The update and the power commands: a short real-like answer, nothing done.
check "" 0 "Reading package lists" "apt-get update" sh -c "apt-get update 2>&1"
check "" 0 "0 upgraded" "apt-get upgrade -y" sh -c "DEBIAN_FRONTEND=noninteractive apt-get upgrade -y 2>&1"
check "" 0 "0 to remove" "apt-get autoremove -y" sh -c "DEBIAN_FRONTEND=noninteractive apt-get autoremove -y 2>&1"
check "" 100 "Invalid operation" "apt-get install vim" apt-get install vim
check "" 0 "" "systemctl reboot  (nothing ended)" systemctl reboot
check "" 0 "" "systemctl poweroff  (nothing ended)" systemctl poweroff

# WiFi: the sample networks in nmcli's terse form, then joining them.
check "" 0 "Werkstatt:64:WPA1 WPA2" "nmcli -t -f SSID,SIGNAL,SECURITY device wifi list" \
  nmcli -t -f SSID,SIGNAL,SECURITY device wifi list
check "" 0 "" "nmcli device wifi rescan" nmcli device wifi rescan
check "" 255 "" "iwgetid -r" iwgetid -r
check "" 4 "Secrets were required" "no password; refused" nmcli device wifi connect Lager
check $'falsch\n' 4 "Secrets were required" "wrong; refused" nmcli --ask device wifi connect Lager
check $'zeiterfassung\n' 10 "No network with SSID 'Nirgendwo' found" "no such network" \
  nmcli --ask device wifi connect Nirgendwo
check "" 0 "" "nmcli -t -f NAME connection show" nmcli -t -f NAME connection show  # none saved yet
check $'zeiterfassung\n' 0 "successfully activated" "right; joined" nmcli --ask device wifi connect Lager
check "" 0 "Lager" "iwgetid -r" iwgetid -r
check "" 0 "Lager" "nmcli -t -f NAME connection show" nmcli -t -f NAME connection show
# Joined once, it is a saved connection: no password needed any more.
check "" 0 "successfully activated" "saved connection; joined" nmcli device wifi connect Lager
check "" 0 "successfully activated" "open network; joined" nmcli device wifi connect "Gäste"
check "" 0 "Gäste" "iwgetid -r" iwgetid -r
# Neither password ever reached a log line, nor the argument list.
if grep -q "zeiterfassung\|falsch" "$scratch"/system-commands.log "$scratch"/state/*; then
  echo "FAIL: a WiFi password stands in the stand-ins' files"
  failures=$((failures + 1))
fi

# The admin area's network information stays on the PC.
check "" 0 "203.0.113.10" "curl -s -m 3 https://api.ipify.org" curl -s -m 3 https://api.ipify.org
check "" 7 "Failed to connect" "no network here" curl -s https://example.com

# Remote support: a placeholder key pair, a registration that is accepted, a tunnel with a port.
key=$scratch/support/support_key
mkdir "$scratch/support"
check "" 0 "Your public key has been saved in $key.pub" "ssh-keygen -t ed25519 -f $key -N '' -C terminal-T-01" \
  ssh-keygen -t ed25519 -f "$key" -N "" -C terminal-T-01
grep -q "^ssh-ed25519 [A-Za-z0-9+/]* terminal-T-01\$" "$key.pub" || {
  echo "FAIL: the public key is not one line of ssh's form: $(cat "$key.pub")"
  failures=$((failures + 1))
}
check "" 1 "already exists" "ssh-keygen" ssh-keygen -t ed25519 -f "$key" -N "" -C terminal-T-01
check "T-01 $(cat "$key.pub")" 0 "OK" "registration of terminal T-01 accepted" \
  ssh -T -i "$scratch/registration_key" -o StrictHostKeyChecking=accept-new -o BatchMode=yes -o ConnectTimeout=10 \
  -p 22 tunnel@127.0.0.1
# The tunnel reports its port at once and then stays until it is ended.
: >"$SIM_SYSTEM_LOG"
ssh -R 0:localhost:22 -N -o ExitOnForwardFailure=yes -i "$key" -p 22 tunnel@127.0.0.1 \
  2>"$scratch/tunnel" &
tunnel=$!
for _ in $(seq 100); do
  grep -q "Allocated port 40022 for remote forward" "$scratch/tunnel" && break
  sleep 0.1
done
if ! grep -q "Allocated port 40022 for remote forward" "$scratch/tunnel" || ! kill -0 "$tunnel" 2>/dev/null; then
  echo "FAIL: the tunnel did not report its port and stay: $(cat "$scratch/tunnel")"
  failures=$((failures + 1))
fi
kill "$tunnel" 2>/dev/null || true
wait "$tunnel" 2>/dev/null || true

if [ -e "$scratch/recorded" ]; then
  echo "FAIL: commands without a stand-in: $(cat "$scratch/recorded")"
  failures=$((failures + 1))
fi
if [ "$failures" -ne 0 ]; then
  echo "$failures failed"
  exit 1
fi
echo PASS
