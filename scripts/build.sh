# Sourced by scripts/test, scripts/demo, scripts/bench and scripts/package.
# configure_and_build BUILD_DIR BUILD_TYPE [TARGET...] [-- CMAKE_OPTION...]:
# CMake configure and build; the build's progress shows as percent lines, the
# details go to BUILD_DIR/build.log; on failure shows the end of the log and
# exits.
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd -P)

configure_and_build() {
  local dir=$1 type=$2; shift 2
  local gen=() targets=() options=()
  while [[ $# -gt 0 ]]; do
    if [[ $1 == -- ]]; then shift; options+=("$@"); break; fi
    targets+=(--target "$1"); shift
  done
  mkdir -p "$ROOT/$dir"
  # A generator can only be chosen for a fresh build folder.
  if [[ ! -f $ROOT/$dir/CMakeCache.txt ]] && command -v ninja >/dev/null; then gen=(-G Ninja); fi
  # A compiler cache makes switching a folder between Debug and Release cheap.
  if [[ -z ${CMAKE_CXX_COMPILER_LAUNCHER:-} ]] && command -v ccache >/dev/null; then
    options+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  fi
  echo "configuring $dir ($type)..."
  if ! cmake -S "$ROOT" -B "$ROOT/$dir" "${gen[@]}" -DCMAKE_BUILD_TYPE="$type" "${options[@]}" \
       >"$ROOT/$dir/configure.log" 2>&1; then
    echo "cmake configure failed; the end of $dir/configure.log:" >&2
    tail -n 40 "$ROOT/$dir/configure.log" >&2
    exit 1
  fi
  echo "building $dir ($type, log: $dir/build.log)..."
  local t0=$SECONDS
  if ! cmake --build "$ROOT/$dir" -j2 "${targets[@]}" 2>&1 | tee "$ROOT/$dir/build.log" \
       | build_progress; then
    echo "build failed; the end of $dir/build.log:" >&2
    tail -n 60 "$ROOT/$dir/build.log" >&2
    exit 1
  fi
  echo "built $dir in $((SECONDS - t0)) s"
}

# Turns Ninja's "[12/172] ..." and Make's "[ 7%] ..." lines into a line at
# every tenth of the way.
build_progress() {
  awk '
    match($0, /^\[[0-9]+\/[0-9]+\]/) {
      split(substr($0, 2, RLENGTH - 2), n, "/")
      pct = int(100 * n[1] / n[2]); step = n[1] "/" n[2]
    }
    match($0, /^\[ *[0-9]+%\]/) {
      pct = substr($0, 2, RLENGTH - 3) + 0; step = ""
    }
    pct >= shown + 10 || (pct == 100 && shown < 100) {
      shown = pct - pct % 10
      printf "  %3d%%%s\n", pct, (step == "" ? "" : " (" step ")")
      fflush()
    }'
}
