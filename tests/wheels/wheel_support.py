"""What the wheel tests share: where things are, a fresh virtual environment with a wheel
installed, the local package index, and runs of the program that compare side by side.

Nothing here reaches a network index: pip and pip-compile get every PIP_* value they rely on,
with PIP_CONFIG_FILE pointing nowhere."""

from __future__ import annotations

import json
import os
import subprocess
import sys
import tempfile
import zipfile
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
DIST = ROOT / "dist"
WHEELHOUSE = ROOT / ".wheelhouse"  # pip-tools and what it needs (scripts/setup.sh)
TOOLS = ROOT / "tests" / "tools"
TEST_PYTHON = Path(sys.executable)  # .venv's: the one with pip and build
sys.path.insert(0, str(TOOLS))

import make_wheels  # noqa: E402  (tests/tools)


def the_wheel(platform_part: str) -> Path:
    """The one wheel in dist/ whose platform tag holds platform_part."""
    found = sorted(DIST.glob(f"tresk_python_dependencies-*-py3-none-*{platform_part}*.whl"))
    if len(found) != 1:
        raise AssertionError(
            f"expected one {platform_part} wheel in {DIST} (scripts/build-wheels.sh makes it), "
            f"found {[path.name for path in found]}"
        )
    return found[0]


def clean_environment(**settings: str) -> dict[str, str]:
    """The environment of every tool the tests run: nothing of the machine's pip settings, no
    virtual environment, no setting of the program's own, no index but the given ones."""
    environment = {
        name: value
        for name, value in os.environ.items()
        if not name.startswith(("PIP_", "TRESK_", "INDEX_")) and name not in ("VIRTUAL_ENV",)
    }
    environment.update(
        PIP_CONFIG_FILE=os.devnull,
        PIP_DISABLE_PIP_VERSION_CHECK="1",
        PIP_NO_INPUT="1",
        PYTHONDONTWRITEBYTECODE="1",
    )
    environment.update(settings)
    return environment


def pip(*arguments: str, environment: dict[str, str] | None = None) -> None:
    """pip of the tests' .venv, offline unless the environment names an index."""
    environment = environment or clean_environment(PIP_NO_INDEX="1")
    completed = subprocess.run(
        [str(TEST_PYTHON), "-m", "pip", *arguments],
        env=environment, capture_output=True, text=True, check=False,
    )
    if completed.returncode != 0:
        raise AssertionError(
            f"pip {' '.join(arguments)} failed:\n{completed.stdout}{completed.stderr}")


class FreshEnvironment:
    """A new virtual environment with pip-tools from the wheelhouse and the given wheels, all
    installed by pip as a user would."""

    def __init__(self, folder: Path, *wheels: Path) -> None:
        self.root = folder / "venv"
        subprocess.run([str(TEST_PYTHON), "-m", "venv", "--without-pip", str(self.root)],
                       check=True)
        bin_folder = "Scripts" if os.name == "nt" else "bin"
        self.python = self.root / bin_folder / ("python.exe" if os.name == "nt" else "python")
        self.program = self.root / bin_folder / (
            "tresk-python-dependencies" + (".exe" if os.name == "nt" else ""))
        pip("--python", str(self.python), "install", "--no-index", "--find-links", str(WHEELHOUSE),
            "pip-tools", *map(str, wheels))

    def install(self, *requirements: str, find_links: Path) -> None:
        pip("--python", str(self.python), "install", "--no-index", "--find-links", str(find_links),
            *requirements)


class IndexServer:
    """tests/tools/index_server.py over a folder, on 127.0.0.1, for the life of a test class."""

    def __init__(self, folder: Path) -> None:
        self.process = subprocess.Popen(
            [str(TEST_PYTHON), str(TOOLS / "index_server.py"), "serve", str(folder),
             "--lifetime", "600"],
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        port = self.process.stdout.readline().strip()
        if not port:
            raise AssertionError(f"the index server did not start ({self.process.wait()})")
        self.url = f"http://127.0.0.1:{port}/simple"

    def close(self) -> None:
        self.process.terminate()
        self.process.wait()
        self.process.stdout.close()


# The example's product (scripts/run-example.sh): its in-house distributions and stand-ins of the
# public ones, its root requirements and its exclude file.
DATA = ROOT / "tests" / "data" / "example"
DISTRIBUTIONS = json.loads((DATA / "wheels.json").read_text())
ROOTS = (DATA / "requirements_tresk_runtime.txt").read_text()
EXCLUDE = (DATA / "exclude.txt").read_text()


def write_distributions(folder: Path) -> Path:
    folder.mkdir(parents=True, exist_ok=True)
    make_wheels.write_wheels(DISTRIBUTIONS, folder)
    return folder


def wheel_files(wheel: Path) -> dict[str, bytes]:
    with zipfile.ZipFile(wheel) as archive:
        return {name: archive.read(name) for name in archive.namelist() if not name.endswith("/")}


def temporary_folder(test) -> Path:
    """A folder removed after the test (or, given a test class, after all its tests)."""
    folder = tempfile.TemporaryDirectory(prefix="tresk-wheel-test-")
    if isinstance(test, type):
        test.addClassCleanup(folder.cleanup)
    else:
        test.addCleanup(folder.cleanup)
    return Path(folder.name)
