#!/usr/bin/env bash
# Installs what is needed, builds, starts the stand-in back office with its
# demo data and the app connected to it.
#
# Settings (environment):
#   WF_JOBS      parallel compile jobs (default: the number of cores)
#   WF_DATA_DIR  where the stand-in keeps its demo file, backoffice.db
#                (default ~/.local/share/wrenfold-demo)
#   WF_PORT      the stand-in's port on 127.0.0.1 (default 8400)
#   WF_FRESH=1   start the demo afresh: forget the app's stored device, jobs
#                and settings, and the stand-in's demo file, before starting
#   WF_DISPLAY   the Xvfb display used when there is no desktop (default :99)
#   WF_SCREEN    the size of that Xvfb screen, WIDTHxHEIGHT (default 540x960;
#                the app's window opens at 480x800; 1000x1000 leaves room to
#                resize it to 800x480, see the README)
#   WF_CONTROL   the stand-in's control file, emptied at each start: append
#                directives to it while the demo runs (default
#                $WF_DATA_DIR/control; see backoffice/README.md)
# Arguments are passed to the app.
set -euo pipefail
cd "$(dirname "$0")/.."

SCREEN="${WF_SCREEN:-540x960}"
if ! [[ "$SCREEN" =~ ^[1-9][0-9]*x[1-9][0-9]*$ ]]; then
  echo "WF_SCREEN must be WIDTHxHEIGHT, such as 540x960 (got \"$SCREEN\")." >&2
  exit 2
fi

bash scripts/setup.sh

JOBS="${WF_JOBS:-$(nproc)}"
LAUNCHER=()
command -v ccache >/dev/null && LAUNCHER=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S . -B build/app -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWF_BUILD_TESTS=OFF "${LAUNCHER[@]}"
echo "Building the app and the stand-in back office (the first build takes a while; see the README)."
cmake --build build/app -j "$JOBS" --target wrenfold wrenfold-backoffice

DATA_DIR="${WF_DATA_DIR:-$HOME/.local/share/wrenfold-demo}"
PORT="${WF_PORT:-8400}"
# Where the app keeps its databases (photos and notes in the job database)
# and its settings file.
APP_DATA="${XDG_DATA_HOME:-$HOME/.local/share}/Wrenfold/wrenfold"

if [ "${WF_FRESH:-0}" = 1 ]; then
  echo "Starting afresh: removing $APP_DATA and $DATA_DIR/backoffice.db."
  rm -rf "$APP_DATA"
  rm -f "$DATA_DIR/backoffice.db" "$DATA_DIR/backoffice.db-wal" "$DATA_DIR/backoffice.db-shm"
fi
mkdir -p "$DATA_DIR"
CONTROL="${WF_CONTROL:-$DATA_DIR/control}"
# Directives are for this run: what they changed stays in backoffice.db.
mkdir -p "$(dirname "$CONTROL")"
: > "$CONTROL"

APP=build/app/src/app/wrenfold
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; }
trap cleanup EXIT

build/app/backoffice/wrenfold-backoffice --port "$PORT" --data "$DATA_DIR/backoffice.db" --control "$CONTROL" &
pids+=($!)
sleep 1
echo "Stand-in back office on 127.0.0.1:$PORT; demo devices: VAN-01 (mobile), COUNTER-01 (counter)."
echo "Stand-in directives: append them to $CONTROL; each takes effect at the stand-in's next call,"
echo "  e.g. echo 'seed VAN-01 5 3' >> $CONTROL   then Refresh in the app's To Do list."
# A first run: prove and store VAN-01 on the stand-in through the app's own
# settings store, so the app opens on a working home screen.
if STORED="$("$APP" --stored-device)"; then
  echo "The app's stored device: $STORED (change it in the app's Settings)."
elif "$APP" --configure 127.0.0.1 "$PORT" VAN-01; then
  echo "The app is set up as VAN-01 on 127.0.0.1:$PORT."
else
  echo "Setting up VAN-01 failed: in the app's Settings, enter address 127.0.0.1, port $PORT and a device name."
fi
echo "The app keeps its jobs and settings in $APP_DATA (XDG_DATA_HOME)."
echo "To try the counter device: open Settings (double-tap the header), Ping, then type COUNTER-01, Verify"
echo "  (Yes if it asks), Back."

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  export DISPLAY="${WF_DISPLAY:-:99}"
  Xvfb "$DISPLAY" -screen 0 "${SCREEN}x24" -nolisten tcp &
  pids+=($!)
  sleep 1
  echo "No desktop: the app runs under Xvfb on display $DISPLAY ($SCREEN)."
  echo "  With no window manager, keys (MENU too) reach the app once its window has focus: click into it first."
  echo "  Screenshot: DISPLAY=$DISPLAY import -window root shot.png   (apt-get install imagemagick)"
fi
"$APP" "$@"
