#!/usr/bin/env bash
# The main job on the built-in example, as a user runs it: sets the machine up, builds the Linux
# wheel, installs it with pip into a fresh virtual environment, activates that environment and
# there runs the installed program: resolve --install, groups as trees and as depth listings,
# the release groups, the release JSON written and shown; then `python -m` once, and
# generate_extras_to_setup as a setup script calls it.
#
# The example's product (tests/data/example/): tiny wheels that tests/tools/make_wheels.py makes
# from wheels.json (the in-house distributions of the release groups and a few third-party
# stand-ins), served by tests/tools/index_server.py on 127.0.0.1 with basic authentication, as
# the private index is, at its repository paths. The virtual environment is the installation
# root: its runtime/ and setup/ hold the root requirements and the exclude file.
#
# Everything it makes is in build/example/ (made afresh on every run). Nothing reaches another
# index: pip and pip-compile see the local index only (pip-tools comes from .wheelhouse), and no
# pip configuration file. The credentials and the port are masked in the commands shown.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
scripts/setup.sh
scripts/build-wheels.sh linux >/dev/null
wheel=$(ls dist/tresk_python_dependencies-*-manylinux*.whl)

example=$root/build/example
rm -rf "$example"
mkdir -p "$example"
.venv/bin/python tests/tools/make_wheels.py tests/data/example/wheels.json "$example/index" \
  >/dev/null

# The index's credentials reach the server and pip through the environment only.
export INDEX_USER=example-user
export INDEX_PASS=example-secret
export EXAMPLE_INDEX_CREDENTIALS="$INDEX_USER:$INDEX_PASS"
read -r port server_pid < <(.venv/bin/python tests/tools/index_server.py start "$example/index" \
  --credentials-env EXAMPLE_INDEX_CREDENTIALS --log "$example/index.log")
trap '"$root/.venv/bin/python" "$root/tests/tools/index_server.py" stop "$server_pid"' EXIT
index=http://$EXAMPLE_INDEX_CREDENTIALS@127.0.0.1:$port/repository

# No pip setting of this machine, and pip's default index is the example's, so that nothing
# reaches PyPI. No setting of the program either: the installation root is the environment's.
for variable in $(env | sed -n 's/^\(PIP_[A-Z_]*\)=.*/\1/p'); do unset "$variable"; done
unset VIRTUAL_ENV TRESK_PYTHON TRESK_ROOT_PATH TRESK_PRIVATE_INDEX_HOST TRESK_TRUSTED_DOMAINS \
  TRESK_LOG_LEVEL PYTHONHOME
export PIP_CONFIG_FILE=/dev/null PIP_DISABLE_PIP_VERSION_CHECK=1 PIP_NO_INPUT=1
export PIP_INDEX_URL=$index/pypi-all/simple

mask() {
  sed -e "s|$EXAMPLE_INDEX_CREDENTIALS@127.0.0.1:$port|USER:PASS@127.0.0.1:PORT|g"
}
show() {
  printf '\n$ %s\n' "$*" | mask
  "$@"
}

cd "$example"
show python3 -m venv venv
printf '\n$ . venv/bin/activate\n'
# shellcheck disable=SC1091
. venv/bin/activate
show pip install -q --no-index --find-links ../../.wheelhouse "../../$wheel" pip-tools
show mkdir venv/runtime venv/setup
show cp ../../tests/data/example/requirements_tresk_runtime.txt venv/runtime/
show cp ../../tests/data/example/exclude.txt venv/setup/
# The program run below is the wheel's, found on the activated environment's PATH.
program=$(command -v tresk-python-dependencies)
if [ "$program" != "$VIRTUAL_ENV/bin/tresk-python-dependencies" ]; then
  echo "run-example: tresk-python-dependencies is $program, not the virtual environment's" >&2
  exit 1
fi

show tresk-python-dependencies resolve -i "$index/pypi-all/simple" \
  -i "$index/pypi-snapshot/simple" --install
show cat resolved.txt
show tresk-python-dependencies groups resolved.txt -g "data-science:numpy,pandas" --graph
show tresk-python-dependencies groups resolved.txt -e mardell-tresk-kobalt --depth 1
show tresk-python-dependencies groups resolved.txt --release --graph
show tresk-python-dependencies release resolved.txt release.json -x venv/setup/exclude.txt
show cat release.json
echo
show python -m tresk_python_dependencies groups resolved.txt -g "data-science:numpy,pandas" \
  -x venv/setup/exclude.txt

snippet=$(cat <<'PYTHON'
import os
from tresk_python_dependencies import SETUP_FOLDER, generate_extras_to_setup

# Every default but the index: venv/runtime/requirements_tresk_runtime.txt is resolved into
# venv/setup/tresk_runtime_pinned_versions.txt and installed here; venv/setup/exclude.txt is
# excluded from the groups.
extras = generate_extras_to_setup(extras_list=[os.environ["PIP_INDEX_URL"]])
print(os.path.relpath(SETUP_FOLDER / "tresk_runtime_pinned_versions.txt"))
print(", ".join(extras))
print("data-science:", extras["data-science"])
PYTHON
)
printf "\n\$ python - <<'PYTHON'\n%s\nPYTHON\n" "$snippet"
python - <<<"$snippet"

echo
echo "program: build/example/venv/bin/tresk-python-dependencies, installed from $wheel"
echo "example: build/example/ (venv/ with runtime/ and setup/, resolved.txt, release.json;" \
  "index/, the wheels served)"
