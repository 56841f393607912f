#!/bin/sh
# Runs a Windows program under Wine: wine-emulator.sh PREFIX PROGRAM [ARGUMENTS...]
# The Wine prefix is the build's own, so builds never share or disturb a user's ~/.wine.
set -eu
WINEPREFIX=$1
shift
export WINEPREFIX
# Wine's own debug channels would mix with the program's stderr, which tests read.
export WINEDEBUG=-all
wine=/usr/lib/wine/wine64
server=/usr/lib/wine/wineserver64

# The first start creates the prefix; parallel tests wait for one of them to do it instead of
# racing to create it.
mkdir -p "$WINEPREFIX"
if [ ! -f "$WINEPREFIX/.ready" ]; then
  (
    flock 9
    if [ ! -f "$WINEPREFIX/.ready" ]; then
      "$wine" wineboot --init </dev/null >/dev/null 2>&1 9>&- || {
        echo "wine-emulator.sh: wineboot could not create the Wine prefix $WINEPREFIX" >&2
        exit 1
      }
      touch "$WINEPREFIX/.ready"
    fi
  ) 9>"$WINEPREFIX.lock"
fi

# One Wine session serves a whole ctest run: the server stays up for a while after the last
# program instead of starting anew for every test. It exits with status 2 when one already runs.
"$server" -p10 </dev/null >/dev/null 2>&1 || true

# The first program of a session starts Wine's background processes (services.exe and the
# like), and they inherit its standard streams. Were those ctest's pipes, ctest would wait for
# the background processes to exit, seconds after the test itself. So the program writes to
# files, which are copied to the real streams when it is done.
output=$(mktemp -d)
trap 'rm -rf "$output"' EXIT
status=0
"$wine" "$@" >"$output/stdout" 2>"$output/stderr" || status=$?
cat "$output/stdout"
cat "$output/stderr" >&2
exit "$status"
