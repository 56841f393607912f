"""Where the program lies and how it is run with the interpreter that loaded this package."""

from __future__ import annotations

import importlib.metadata
import os
import subprocess
import sys
import sysconfig
from pathlib import Path, PurePosixPath
from typing import Mapping, Sequence

DISTRIBUTION = "tresk-python-dependencies"
PROGRAM_NAME = "tresk-python-dependencies" + (".exe" if os.name == "nt" else "")


def _installed_program() -> Path | None:
    """The program as this distribution's RECORD lists it: right for every install scheme
    (a virtual environment, --user, --prefix, --target), where sysconfig knows only one."""
    try:
        files = importlib.metadata.distribution(DISTRIBUTION).files or []
    except importlib.metadata.PackageNotFoundError:
        return None
    for file in files:
        path = PurePosixPath(str(file).replace("\\", "/"))
        if path.name == PROGRAM_NAME and path.parent.name in ("bin", "Scripts"):
            return Path(os.path.abspath(file.locate()))
    return None


def find_program() -> Path:
    """The program installed with this package; else the place pip gives scripts of this
    interpreter's environment, which is where a wheel puts it."""
    return _installed_program() or Path(sysconfig.get_path("scripts")) / PROGRAM_NAME


def served_environment(base: Mapping[str, str] | None = None) -> dict[str, str]:
    """The environment of a run: this interpreter is the served one unless the caller chose
    another with TRESK_PYTHON (set to the empty text, as the program reads it, it chooses none)."""
    environment = dict(os.environ if base is None else base)
    if not environment.get("TRESK_PYTHON"):
        environment["TRESK_PYTHON"] = sys.executable
    return environment


def run_passing_through(arguments: Sequence[str]) -> int:
    """Runs the program with the standard streams of this process; returns its exit status."""
    program = find_program()
    command = [str(program), *arguments]
    environment = served_environment()
    if os.name != "nt":
        # The program takes this process's place: streams, signals and exit status are then
        # its own, with nothing in between.
        sys.stdout.flush()
        sys.stderr.flush()
        try:
            os.execve(program, command, environment)
        except OSError as error:
            print(f"error: cannot run {program}: {error.strerror}", file=sys.stderr)
            return 127
    # Windows has no exec: os.execv there starts a new process and ends this one at once, so
    # a shell would go on before the program ends. Wait for it instead.
    try:
        completed = subprocess.run(command, env=environment, check=False)
    except OSError as error:
        print(f"error: cannot run {program}: {error.strerror}", file=sys.stderr)
        return 127
    return completed.returncode
