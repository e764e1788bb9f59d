#!/usr/bin/env bash
# Installs what is needed, builds, starts the stand-in back office with its
# demo data and the app connected to it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

JOBS="${WF_JOBS:-$(nproc)}"
cmake -S . -B build/app -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWF_BUILD_TESTS=OFF
cmake --build build/app -j "$JOBS"

DATA_DIR="${WF_DATA_DIR:-$HOME/.local/share/wrenfold-demo}"
mkdir -p "$DATA_DIR"
PORT="${WF_PORT:-8400}"

APP=build/app/src/app/wrenfold
BACKOFFICE_PID=""
if [ -x build/app/backoffice/wrenfold-backoffice ]; then
  build/app/backoffice/wrenfold-backoffice --port "$PORT" --data "$DATA_DIR/backoffice.db" &
  BACKOFFICE_PID=$!
  trap '[ -n "$BACKOFFICE_PID" ] && kill "$BACKOFFICE_PID" 2>/dev/null || true' EXIT
  sleep 1
  echo "Stand-in back office on 127.0.0.1:$PORT; demo devices: VAN-01 (mobile), COUNTER-01 (counter)."
  # A first run: prove and store VAN-01 on the stand-in through the app's own
  # settings store, so the app opens on a working home screen.
  if STORED="$("$APP" --stored-device)"; then
    echo "The app's stored device: $STORED (change it in the app's Settings)."
  elif "$APP" --configure 127.0.0.1 "$PORT" VAN-01; then
    echo "The app is set up as VAN-01 on 127.0.0.1:$PORT."
  else
    echo "Setting up VAN-01 failed: in the app's Settings, enter address 127.0.0.1, port $PORT and a device name."
  fi
  echo "To try the counter device: open Settings (double-tap the header), type COUNTER-01, Ping, Verify, Back."
fi

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  "$APP" "$@"
else
  echo "No display: running the app under Xvfb."
  xvfb-run -a -s "-screen 0 540x960x24" "$APP" "$@"
fi
