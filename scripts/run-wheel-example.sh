#!/usr/bin/env bash
# The main job, as a user runs it: sets the machine up, builds the Linux wheel, installs it with
# pip into a fresh virtual environment (build-example/venv), and there resolves the product's
# runtime requirements, installs them, shows the release groups and writes the release JSON.
# The product's distributions are small stand-ins (tests/data/wheels/), served by a package index
# on 127.0.0.1 for the length of the run; nothing reaches another index.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
scripts/setup.sh
scripts/build-wheels.sh linux >/dev/null

example=$root/build-example
rm -rf "$example"
mkdir -p "$example"
export PIP_CONFIG_FILE=/dev/null PIP_DISABLE_PIP_VERSION_CHECK=1
unset VIRTUAL_ENV TRESK_PYTHON TRESK_ROOT_PATH PIP_EXTRA_INDEX_URL PIP_FIND_LINKS

# The index: the product's distributions, and pip-tools with what it needs.
.venv/bin/python tests/tools/make_wheels.py tests/data/wheels/product-distributions.json \
  "$example/index" >/dev/null
cp .wheelhouse/*.whl "$example/index/"
read -r port pid < <(.venv/bin/python tests/tools/index_server.py start "$example/index")
trap '.venv/bin/python tests/tools/index_server.py stop "$pid"' EXIT
index=http://127.0.0.1:$port/simple
export PIP_INDEX_URL=$index

echo "== pip install of the wheel into a fresh virtual environment"
python3 -m venv "$example/venv"
venv=$example/venv
"$venv/bin/python" -m pip install -q pip-tools dist/tresk_python_dependencies-*-manylinux*.whl
ls "$venv/bin/tresk-python-dependencies"

# The environment is the program's installation root: the default files live below it.
mkdir -p "$venv/runtime" "$venv/setup"
cp tests/data/wheels/requirements_tresk_runtime.txt "$venv/runtime/"
echo six > "$venv/setup/exclude.txt"

echo "== resolve --install"
cd "$example"
"$venv/bin/python" -m tresk_python_dependencies resolve \
  "$venv/runtime/requirements_tresk_runtime.txt" "$venv/setup/tresk_runtime_pinned_versions.txt" \
  --install -i "$index"
cat "$venv/setup/tresk_runtime_pinned_versions.txt"

echo "== groups --release (tree)"
"$venv/bin/python" -m tresk_python_dependencies groups \
  "$venv/setup/tresk_runtime_pinned_versions.txt" --release --graph

echo "== release"
"$venv/bin/python" -m tresk_python_dependencies release \
  "$venv/setup/tresk_runtime_pinned_versions.txt" release.json -x "$venv/setup/exclude.txt"
cat release.json
echo

echo "== generate_extras_to_setup, as a setup script calls it"
"$venv/bin/python" - "$index" <<'PYTHON'
import sys
from tresk_python_dependencies import generate_extras_to_setup

extras = generate_extras_to_setup(extras_list=[sys.argv[1]])
for name, requirements in extras.items():
    print(f"{name}: {', '.join(requirements)}")
PYTHON
