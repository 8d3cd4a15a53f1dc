#!/usr/bin/env bash
# The programs' command lines and the suite's version, one case per call:
#   cli_test.sh help    NAME=PATH...  --help: the usage on standard output, nothing on standard
#                                     error, status 0, and nothing else happens (no file, no
#                                     shared object, no device started)
#   cli_test.sh version SOURCE NAME=PATH...  --version: "NAME <version>", the version
#                                     cmake/Qr7Version.cmake gives for the source tree
#   cli_test.sh order   SOURCE        versions from git: every commit's is newer for dpkg than the
#                                     one before, a tag starts a newer series; a tarball's
#                                     VERSION file is taken as it is
set -uo pipefail
case_=$1
shift
fail() { echo "FAIL: $*"; exit 1; }
. "$(dirname "$0")/../support/program_texts.sh"
work=$(mktemp -d)
namespace="clitest-$$"
objects=$(QR7_NAMESPACE=$namespace "$(dirname "$0")/../../scripts/object-folder")
trap 'rm -rf "$work" "$objects"' EXIT

case $case_ in
help)
  for entry in "$@"; do
    name=${entry%%=*} program=${entry#*=}
    run=$work/$name
    mkdir -p "$run/cwd" "$run/home"
    # A missing uhid node: a duopin that went on would print its error line.
    why=$(cd "$run/cwd" && help_ok "$name" "$run/out" "$run/err" \
            env HOME="$run/home" QR7_NAMESPACE=$namespace QR7_VTOUCH_UHID="$run/no-uhid" timeout 20 "$program") ||
      fail "$why"
    [ "$(wc -l <"$run/out")" -ge 3 ] || fail "$name --help: no description"
    [ ! -s "$run/err" ] || fail "$name --help wrote to standard error: $(head -n 2 "$run/err")"
    ! grep -q "Error Code" "$run/out" || fail "$name --help went on to run"
    made=$(find "$run/cwd" "$run/home" -mindepth 1)
    [ -z "$made" ] || fail "$name --help made files: $made"
    [ ! -e "$objects" ] || fail "$name --help opened the shared objects"
    echo "$name --help ok"
  done
  ;;
version)
  source=$1
  shift
  expected=$(cmake -DSOURCE_DIR="$source" -P "$source/cmake/Qr7Version.cmake") || fail "version script"
  [[ $expected =~ ^[0-9]+\.[0-9]+\+[0-9]+\.g[0-9a-f]+$ ]] || fail "version '$expected' is not X.Y+N.gHASH"
  for entry in "$@"; do
    name=${entry%%=*} program=${entry#*=}
    out=$(cd "$work" && QR7_NAMESPACE=$namespace timeout 20 "$program" --version 2>"$work/err" </dev/null)
    rc=$?
    [ $rc = 0 ] || fail "$name --version: status $rc"
    [ "$out" = "$name $expected" ] || fail "$name --version: '$out', not '$name $expected'"
    [ ! -s "$work/err" ] || fail "$name --version wrote to standard error"
    echo "$name --version ok"
  done
  ;;
order)
  source=$1
  script=$source/cmake/Qr7Version.cmake
  repo=$work/repo
  mkdir -p "$repo"
  git -C "$repo" init -q
  git -C "$repo" config user.email test@example.org
  git -C "$repo" config user.name test
  echo 0.1 >"$repo/VERSION"
  versions=()
  for i in 1 2 3 4 5 6 7 8 9 10 11; do
    echo "$i" >"$repo/file"
    git -C "$repo" add -A && git -C "$repo" commit -qm "commit $i"
    [ $i = 10 ] && git -C "$repo" tag v0.2
    versions+=("$(cmake -DSOURCE_DIR="$repo" -P "$script")")
  done
  echo "versions: ${versions[*]}"
  [[ ${versions[0]} =~ ^0\.1\+1\.g[0-9a-f]{7}$ ]] || fail "first commit: ${versions[0]}"
  [[ ${versions[9]} =~ ^0\.2\+0\.g[0-9a-f]{7}$ ]] || fail "tagged commit: ${versions[9]}"
  [[ ${versions[10]} =~ ^0\.2\+1\.g[0-9a-f]{7}$ ]] || fail "commit after the tag: ${versions[10]}"
  for i in $(seq 1 10); do
    dpkg --compare-versions "${versions[$i]}" gt "${versions[$((i - 1))]}" ||
      fail "${versions[$i]} is not newer than ${versions[$((i - 1))]}"
  done
  [ "$(cmake -DSOURCE_DIR="$repo" -DNUMERIC=1 -P "$script")" = "0.2.1.0" ] || fail "four numbers"
  # A tarball: no history, VERSION holds the whole version.
  mkdir -p "$work/tarball"
  echo "0.1+245.gabc1234" >"$work/tarball/VERSION"
  [ "$(cmake -DSOURCE_DIR="$work/tarball" -P "$script")" = "0.1+245.gabc1234" ] || fail "tarball version"
  [ "$(cmake -DSOURCE_DIR="$work/tarball" -DNUMERIC=1 -P "$script")" = "0.1.245.0" ] || fail "tarball numbers"
  echo "order ok"
  ;;
*)
  fail "unknown case $case_"
  ;;
esac
