#!/bin/sh
# Stands in for the served interpreter in tests: appends the arguments it was given to the file
# named by TRESK_RECORD_ARGUMENTS, one per line, with an empty line after each run, then runs the
# interpreter named by TRESK_REAL_PYTHON with the same arguments. It shows what the command line
# of a child held, which any local user can read while the child runs. When
# TRESK_RECORD_MODULE_ARGUMENTS names a file too, each run appends to it one line with what
# TRESK_CHILD_ARGUMENTS held (the module and arguments handed to a launcher in the environment,
# which only the child's own user can read), empty when it was unset.
set -eu
for argument in "$@"; do
  printf '%s\n' "$argument" >>"$TRESK_RECORD_ARGUMENTS"
done
printf '\n' >>"$TRESK_RECORD_ARGUMENTS"
if [ -n "${TRESK_RECORD_MODULE_ARGUMENTS:-}" ]; then
  printf '%s\n' "${TRESK_CHILD_ARGUMENTS:-}" >>"$TRESK_RECORD_MODULE_ARGUMENTS"
fi
exec "$TRESK_REAL_PYTHON" "$@"
