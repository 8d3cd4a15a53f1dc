#!/usr/bin/env bash
# Reads one case's result line from the VM's console log; on failure prints the case's output
# (or the whole log when the case never ran).
#   check-case.sh CONSOLE_LOG CASE
set -u
log=$1 case=$2
if grep -q "^QR7VM CASE $case PASS" "$log" 2>/dev/null; then
  grep "^\[$case\] " "$log" | tail -n 5
  echo "QR7VM CASE $case PASS"
  exit 0
fi
if grep -q "^QR7VM CASE $case " "$log" 2>/dev/null; then
  grep "^\[$case\] \|^QR7VM CASE $case " "$log"
else
  echo "case $case did not run; console log:"
  cat "$log" 2>/dev/null || echo "(no console log)"
fi
exit 1
