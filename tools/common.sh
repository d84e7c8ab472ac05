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

# configure_and_build DIR [cmake args...]: incremental build into DIR.
configure_and_build() {
  local dir=$1; shift
  if [ ! -f "$dir/build.ninja" ]; then
    cmake -S "$LUMIVAR_ROOT" -B "$dir" -G Ninja "$@" || return 1
  fi
  cmake --build "$dir" -j "$(nproc)" || return 1
}

# start_xvfb: starts a private Xvfb on a free display and exports DISPLAY.
# stop_xvfb ends it; the caller traps EXIT to call it.
LUMIVAR_XVFB_PID=""
LUMIVAR_XVFB_DIR=""
start_xvfb() {
  LUMIVAR_XVFB_DIR=$(mktemp -d)
  local fifo="$LUMIVAR_XVFB_DIR/display"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset "$@" \
    3>"$fifo" >"$LUMIVAR_XVFB_DIR/log" 2>&1 &
  LUMIVAR_XVFB_PID=$!
  local i
  for i in $(seq 1 100); do
    if [ -s "$fifo" ]; then
      export DISPLAY=":$(head -n1 "$fifo" | tr -d '[:space:]')"
      return 0
    fi
    kill -0 "$LUMIVAR_XVFB_PID" 2>/dev/null || break
    sleep 0.1
  done
  echo "Xvfb did not start:"; cat "$LUMIVAR_XVFB_DIR/log"
  return 1
}
stop_xvfb() {
  if [ -n "$LUMIVAR_XVFB_PID" ]; then
    kill "$LUMIVAR_XVFB_PID" 2>/dev/null
    wait "$LUMIVAR_XVFB_PID" 2>/dev/null
    LUMIVAR_XVFB_PID=""
  fi
  [ -n "$LUMIVAR_XVFB_DIR" ] && rm -rf "$LUMIVAR_XVFB_DIR"
  LUMIVAR_XVFB_DIR=""
}
