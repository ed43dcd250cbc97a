#!/usr/bin/env bash
# Runs a program inside a private desktop session: an Xvfb display of its own (no TCP, a fresh
# authorisation cookie), the openbox window manager and a private D-Bus session bus. Sets
# DISPLAY, XAUTHORITY, QT_QPA_PLATFORM=xcb and DBUS_SESSION_BUS_ADDRESS explicitly, never relies on
# autolaunching, and removes everything it started when the program ends. The whole session reads
# one language and time zone, the ones the test programs set for themselves.
set -euo pipefail

# Listing a test program's tests needs no session.
for argument in "$@"; do
    if [[ "$argument" == --gtest_list_tests ]]; then
        exec "$@"
    fi
done

for tool in Xvfb openbox xauth dbus-run-session; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "run-in-session: $tool is missing (see scripts/packages.txt)" >&2
        exit 1
    fi
done

export LANG=C.UTF-8 LC_ALL=C.UTF-8 TZ=UTC
unset LANGUAGE

work=$(mktemp -d "${TMPDIR:-/tmp}/kestrova-session-XXXXXX")
xvfb_pid=""
openbox_pid=""
cleanup() {
    # A test that held the window manager back and ended before letting it go leaves it stopped.
    [[ -n "$openbox_pid" ]] && kill -CONT "$openbox_pid" 2>/dev/null || true
    [[ -n "$openbox_pid" ]] && kill "$openbox_pid" 2>/dev/null && wait "$openbox_pid" 2>/dev/null || true
    [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The server accepts the cookie whatever its display number; clients look it up by number.
cookie=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
touch "$work/server.auth"
xauth -q -f "$work/server.auth" add :0 . "$cookie"

# Xvfb picks a free display and writes its number once it accepts connections.
mkfifo "$work/display"
Xvfb -displayfd 3 -nolisten tcp -auth "$work/server.auth" -screen 0 1280x800x24 \
    3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
if ! read -r -t 30 display <"$work/display"; then
    echo "run-in-session: Xvfb did not start" >&2
    cat "$work/xvfb.log" >&2 || true
    exit 1
fi
touch "$work/client.auth"
xauth -q -f "$work/client.auth" add ":$display" . "$cookie"

export DISPLAY=":$display"
export XAUTHORITY="$work/client.auth"
export QT_QPA_PLATFORM=xcb

# openbox runs its start-up command once it manages the screen.
DBUS_SESSION_BUS_ADDRESS="disabled:" openbox --sm-disable --startup "touch $work/wm-ready" \
    >"$work/openbox.log" 2>&1 &
openbox_pid=$!
for _ in $(seq 1 300); do
    [[ -e "$work/wm-ready" ]] && break
    if ! kill -0 "$openbox_pid" 2>/dev/null; then
        echo "run-in-session: openbox did not start" >&2
        cat "$work/openbox.log" >&2 || true
        exit 1
    fi
    sleep 0.1
done
if [[ ! -e "$work/wm-ready" ]]; then
    echo "run-in-session: openbox did not become ready" >&2
    exit 1
fi

# Tests that need the window manager busy (stopped and continued) find it here.
export KESTROVA_SESSION_WM_PID="$openbox_pid"

# dbus-run-session sets DBUS_SESSION_BUS_ADDRESS for the program and stops the bus afterwards.
status=0
dbus-run-session -- "$@" || status=$?
exit "$status"
