# Shared by the Windows test scripts that drive programs under wine from the Linux side
# (sourced, not run). After `wine_test_begin STEM`:
#   $wine     the wine64 loader ($QR7_WINE64 or Debian's)
#   $work     a temporary folder of the script's own, removed at exit with every process in
#             $pids (add background processes there)
#   a wine prefix: $WINEPREFIX when set (scripts/windows-test makes a fresh one per run), else
#             a temporary one of the script's own (with `wine_test_begin STEM own-prefix`)
# and the checks: `check "what" command...` counts a failure instead of stopping the script;
# `wine_test_end` ends it with the count (1 when any failed); `standin_inf FILE` writes a
# stand-in "nvvirtual.inf" for duopin and the installer.

wine=${QR7_WINE64:-/usr/lib/wine/wine64}
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
failures=0
pids=()

wine_test_begin() {   # wine_test_begin STEM [own-prefix]
  if [ ! -x "$wine" ]; then
    echo "FAIL: wine64 not found at '$wine' (Debian's wine64 package; scripts/bootstrap installs it)" >&2
    exit 1
  fi
  work=$(mktemp -d "/tmp/qr7-$1-XXXXXX")
  trap wine_test_cleanup EXIT
  if [ "${2:-}" = own-prefix ] && [ -z "${WINEPREFIX:-}" ]; then
    own_prefix=$work/prefix
    export WINEPREFIX=$own_prefix
    "$wine" wineboot -i >/dev/null 2>&1
  fi
}

wine_test_cleanup() {
  local p
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  if [ -n "${own_prefix:-}" ]; then
    WINEPREFIX=$own_prefix "$(dirname "$wine")/wineserver" -k 2>/dev/null || true
  fi
  rm -rf "$work"
}

check() {   # check "what" command...
  local what=$1; shift
  if "$@"; then echo "ok: $what"; else echo "FAIL: $what"; failures=$((failures + 1)); fi
}

wait_until() {   # wait_until MS command...: polls every 100 ms, false when MS ran out
  local ms=$1 waited=0; shift
  until "$@"; do
    [ "$waited" -ge "$ms" ] && return 1
    sleep 0.1
    waited=$((waited + 100))
  done
}

standin_inf() {   # standin_inf FILE: a stand-in for the virtual touch device's information file
  cat >"$1" <<'INF'
; A stand-in for the virtual touch device's information file: only its setup class matters.
[Version]
Signature="$WINDOWS NT$"
Class=HIDClass
ClassGuid={745a17a0-74d3-11d0-b6fe-00a0c90f57da}
Provider=%Maker%
DriverVer=01/01/2026,1.0.0.0

[Strings]
Maker="QR7 test"
INF
}

all_exist() { local f; for f in "$@"; do [ -e "$f" ] || { echo "  missing: $f"; return 1; }; done; }
none_exist() { local f; for f in "$@"; do [ ! -e "$f" ] || { echo "  left behind: $f"; return 1; }; done; }

wine_test_end() {
  if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
  fi
  echo "all checks passed"
}
