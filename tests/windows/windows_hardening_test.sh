#!/usr/bin/env bash
# The installer's programs and DLLs are hardened: every file the installer stages has a
# relocation section and the image flags for ASLR (also above 4 GB) and DEP (DYNAMIC_BASE,
# HIGH_ENTROPY_VA, NX_COMPAT), and each program as built calls the stack protector's check.
# Runs on the Linux side with the cross-build's objdump; no wine needed.
# Usage: windows_hardening_test.sh OBJDUMP STAGE_BIN_FOLDER PROGRAM...
set -uo pipefail
objdump=$1 stage=$2
shift 2
fail() { echo "FAIL: $*"; exit 1; }

shopt -s nullglob
staged=("$stage"/*.exe "$stage"/*.dll)
[ "${#staged[@]}" -gt 0 ] || fail "nothing staged in $stage"
[ "${#staged[@]}" -eq "$#" ] || fail "${#staged[@]} files staged in $stage, $# programs given"
for f in "${staged[@]}"; do
  header=$("$objdump" -p "$f") || fail "objdump -p $f"
  for flag in DYNAMIC_BASE HIGH_ENTROPY_VA NX_COMPAT; do
    grep -qw "$flag" <<<"$header" || fail "$(basename "$f") lacks $flag"
  done
  "$objdump" -h "$f" | grep -q '\.reloc' || fail "$(basename "$f") has no relocations (no ASLR)"
done

for f in "$@"; do
  calls=$("$objdump" -d --no-show-raw-insn "$f" | grep -cE '(call|jmp) .*<__stack_chk_fail>')
  [ "$calls" -gt 0 ] || fail "$(basename "$f") never calls the stack protector's check"
  echo "$(basename "$f"): ASLR, DEP, $calls stack protector checks"
done
echo "hardening ok"
