#!/bin/sh
# Stands in for the served interpreter in tests: appends the arguments it was given to the file
# named by TRESK_RECORD_ARGUMENTS, one per line, with an empty line after each run, then runs the
# interpreter named by TRESK_REAL_PYTHON with the same arguments. It shows what the command line
# of a child held, which any local user can read while the child runs.
set -eu
for argument in "$@"; do
  printf '%s\n' "$argument" >>"$TRESK_RECORD_ARGUMENTS"
done
printf '\n' >>"$TRESK_RECORD_ARGUMENTS"
exec "$TRESK_REAL_PYTHON" "$@"
