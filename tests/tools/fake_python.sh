#!/bin/sh
# Stands in for the served interpreter where a test needs how a tool ends rather than its work.
# It appends its arguments to TRESK_RECORD_ARGUMENTS when that is set (as recording_python.sh
# does), writes the text of TRESK_FAKE_OUTPUT to the path that follows "--output-file" when both
# are there, and then ends by the signal TRESK_FAKE_SIGNAL or with the status TRESK_FAKE_STATUS
# (0 when neither is set).
set -eu
# A test may limit the size of the files it writes, to make its own write of the pinned file
# fail; the file written here is not the one under test.
ulimit -S -f unlimited 2>/dev/null || :
if [ -n "${TRESK_RECORD_ARGUMENTS:-}" ]; then
  for argument in "$@"; do
    printf '%s\n' "$argument" >>"$TRESK_RECORD_ARGUMENTS"
  done
  printf '\n' >>"$TRESK_RECORD_ARGUMENTS"
fi
if [ -n "${TRESK_FAKE_OUTPUT+set}" ]; then
  while [ $# -gt 0 ]; do
    if [ "$1" = "--output-file" ] && [ $# -gt 1 ]; then
      printf '%s' "$TRESK_FAKE_OUTPUT" >"$2"
    fi
    shift
  done
fi
if [ -n "${TRESK_FAKE_SIGNAL:-}" ]; then
  kill -s "$TRESK_FAKE_SIGNAL" $$
fi
exit "${TRESK_FAKE_STATUS:-0}"
