# shellcheck shell=sh
# Sourced by the stand-ins in bin/: the commands that the terminal runs on the system, for the
# terminal that scripts/run starts on a PC. They change nothing on the PC and reach no network;
# each appends what it was asked to the log named by SIM_SYSTEM_LOG and answers as the real
# command does. What they keep between calls (the WiFi networks joined) lives in SIM_SYSTEM_STATE.

log=${SIM_SYSTEM_LOG:?"the stand-ins of scripts/run write to the file named by SIM_SYSTEM_LOG"}
state=${SIM_SYSTEM_STATE:?"the stand-ins of scripts/run keep their state in the folder named by SIM_SYSTEM_STATE"}
mkdir -p "$state"

# One argument as a shell would need it typed: quoted when empty or holding anything unusual.
quoted() {
  case $1 in
    '' | *[!A-Za-z0-9_./:@=,+%-]*) printf "'%s'" "$(printf '%s' "$1" | sed "s/'/'\\\\''/g")" ;;
    *) printf '%s' "$1" ;;
  esac
}

# Appends one line to the log: the UTC time, the command as called, then the note $1 (if any).
# Called as: record NOTE "$0" "$@"
record() {
  note=$1
  shift
  line=$(basename "$1")
  shift
  for word in "$@"; do
    line="$line $(quoted "$word")"
  done
  [ -z "$note" ] || line="$line  ($note)"
  printf '%s %s\n' "$(date -u +%Y-%m-%dT%H:%M:%SZ)" "$line" >>"$log"
}
