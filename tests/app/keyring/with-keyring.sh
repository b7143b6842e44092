#!/bin/sh
# Runs the given program beside a keyring daemon of its own on the session bus that
# dbus-run-session made: the daemon keeps its files in a temporary home, its login
# keyring unlocked with a password of the test's, and goes when the bus does.
set -eu
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/data" "$home/run"
chmod 700 "$home/run"
printf '%s' 'keyring of the test' |
  HOME="$home" XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home/run" \
    gnome-keyring-daemon --unlock --components=secrets --daemonize >/dev/null
"$@"
