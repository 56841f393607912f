#!/usr/bin/env bash
# Sets the machine up and builds the project. The command-line program does not exist yet, so
# there is no example to run; this builds the library and the tests.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/scripts/setup.sh"
echo "built: $root/build (library and tests; the command-line program is not built yet)"
