# What every program of the suite prints for --help and --version, checked alike for the
# build's programs (tests/cli), the package's launchers (tests/package) and the Windows
# programs under wine (tests/windows). Sourced, not run. Each check takes the program as the
# command that runs it ("$@": a Windows one behind the wine loader, an environment or a time
# limit in front), runs it with standard input from /dev/null in the current folder and drops
# carriage returns (Windows line ends). On a failure it prints why and returns 1.

# help_ok NAME OUT ERR CMD...: `CMD --help` ends with status 0 and its standard output (kept in
# OUT, standard error in ERR) has a line that begins "Usage: NAME".
help_ok() {
  local name=$1 out=$2 err=$3 rc
  shift 3
  "$@" --help </dev/null 2>"$err" | tr -d '\r' >"$out"
  rc=${PIPESTATUS[0]}
  [ "$rc" = 0 ] || { echo "$name --help: status $rc"; return 1; }
  grep -q "^Usage: $name" "$out" || { echo "$name --help: no 'Usage: $name' line: $(head -n 2 "$out")"; return 1; }
}

# version_ok NAME PATTERN CMD...: `CMD --version` prints a line "NAME VERSION" on standard output,
# VERSION matching the extended regular expression PATTERN.
version_ok() {
  local name=$1 pattern=$2 text
  shift 2
  text=$("$@" --version </dev/null 2>/dev/null | tr -d '\r')
  grep -Eqx "$name $pattern" <<<"$text" || { echo "$name --version: '$text', not '$name $pattern'"; return 1; }
}
