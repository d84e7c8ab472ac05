# Shared by the scripts in tools/: package installation and the build.
# Sourced, not run.

LUMIVAR_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

LUMIVAR_PACKAGES=(
  cmake g++ make ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libx11-dev libxext-dev libxmu-dev libxtst-dev libjpeg-dev
  xvfb xauth x11-utils xfonts-base xfonts-75dpi xfonts-100dpi xfonts-scalable
  imagemagick netpbm libjpeg-turbo-progs
)

# ensure_packages [extra...]: installs whatever of the list is missing.
# Quick when everything is there: one dpkg-query, no apt-get.
ensure_packages() {
  local wanted=("${LUMIVAR_PACKAGES[@]}" "$@") missing=() p
  for p in "${wanted[@]}"; do
    if ! dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed'; then
      missing+=("$p")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq || return 1
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" || return 1
}

# configure_and_build DIR [cmake args...]: incremental build into DIR, with
# LUMIVAR_JOBS compile jobs (every core when unset).
configure_and_build() {
  local dir=$1; shift
  if [ ! -f "$dir/build.ninja" ]; then
    cmake -S "$LUMIVAR_ROOT" -B "$dir" -G Ninja "$@" || return 1
  fi
  cmake --build "$dir" -j "${LUMIVAR_JOBS:-$(nproc)}" || return 1
}

# build_targets DIR TARGET...: configures DIR when it has no build yet and
# builds only the named targets (and what they depend on).
build_targets() {
  local dir=$1; shift
  if [ ! -f "$dir/build.ninja" ]; then
    cmake -S "$LUMIVAR_ROOT" -B "$dir" -G Ninja || return 1
  fi
  local targets=() t
  for t in "$@"; do targets+=(--target "$t"); done
  cmake --build "$dir" -j "${LUMIVAR_JOBS:-$(nproc)}" "${targets[@]}" || return 1
}

# start_xvfb: starts a private Xvfb on a free display and exports DISPLAY.
# stop_xvfb ends it; the caller traps EXIT to call it. A watcher ends the
# server too should the caller die without running its traps.
#
# The server picks its own display number (-displayfd). When several start
# at once one of them can lose the race for a number and give up, and on a
# loaded machine start-up can take many seconds: a server that dies before
# naming its display is started again, a slow one is waited for.
LUMIVAR_XVFB_PID=""
LUMIVAR_XVFB_WATCHER=""
LUMIVAR_XVFB_DIR=""
start_xvfb() {
  LUMIVAR_XVFB_DIR=$(mktemp -d) || return 1
  local numberFile="$LUMIVAR_XVFB_DIR/display" log="$LUMIVAR_XVFB_DIR/log" attempt i
  for attempt in 1 2 3 4 5; do
    : >"$numberFile"
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset "$@" \
      3>"$numberFile" >"$log" 2>&1 &
    LUMIVAR_XVFB_PID=$!
    for i in $(seq 1 600); do
      # Written as one line once the server listens; wait for its newline.
      if [ "$(wc -l <"$numberFile")" -ge 1 ]; then
        export DISPLAY=":$(head -n1 "$numberFile" | tr -d '[:space:]')"
        start_xvfb_watcher "$$" "$LUMIVAR_XVFB_PID"
        return 0
      fi
      kill -0 "$LUMIVAR_XVFB_PID" 2>/dev/null || break
      sleep 0.1
    done
    stop_xvfb_server
    echo "Xvfb did not start (attempt $attempt):"; cat "$log"
    sleep "$attempt"
  done
  return 1
}
start_xvfb_watcher() {
  local owner=$1 server=$2
  (
    trap '' INT HUP
    while kill -0 "$owner" 2>/dev/null && kill -0 "$server" 2>/dev/null; do sleep 1; done
    kill "$server" 2>/dev/null
  ) </dev/null >/dev/null 2>&1 &
  LUMIVAR_XVFB_WATCHER=$!
}
stop_xvfb_server() {
  [ -n "$LUMIVAR_XVFB_PID" ] || return 0
  kill "$LUMIVAR_XVFB_PID" 2>/dev/null
  local i
  for i in $(seq 1 50); do
    kill -0 "$LUMIVAR_XVFB_PID" 2>/dev/null || break
    sleep 0.1
  done
  kill -KILL "$LUMIVAR_XVFB_PID" 2>/dev/null
  wait "$LUMIVAR_XVFB_PID" 2>/dev/null
  LUMIVAR_XVFB_PID=""
}
stop_xvfb() {
  stop_xvfb_server
  if [ -n "$LUMIVAR_XVFB_WATCHER" ]; then
    kill "$LUMIVAR_XVFB_WATCHER" 2>/dev/null
    wait "$LUMIVAR_XVFB_WATCHER" 2>/dev/null
    LUMIVAR_XVFB_WATCHER=""
  fi
  [ -n "$LUMIVAR_XVFB_DIR" ] && rm -rf "$LUMIVAR_XVFB_DIR"
  LUMIVAR_XVFB_DIR=""
}
