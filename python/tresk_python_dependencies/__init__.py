"""The tresk-python-dependencies program, for the Python environment it serves.

``python -m tresk_python_dependencies COMMAND ...`` runs the program with this interpreter as the
served one; :func:`generate_extras_to_setup` gives a setup script the pinned release groups in
one call. Both run the program that the wheel installs into the environment's scripts folder.
"""

from __future__ import annotations

import importlib.metadata
import json
import os
import subprocess
import sys
import tempfile
from pathlib import Path
from typing import Sequence, Union

from . import _program

__all__ = [
    "DEFAULT_EXCLUDE_TXT",
    "DEFAULT_EXTRAS_PYPI",
    "DEFAULT_TRUSTED_DOMAINS",
    "PROGRAM",
    "ROOT_PATH",
    "RUNTIME_FOLDER",
    "RUNTIME_REQUIREMENTS",
    "SETUP_FOLDER",
    "ProgramError",
    "generate_extras_to_setup",
]

try:
    __version__ = importlib.metadata.version(_program.DISTRIBUTION)
except importlib.metadata.PackageNotFoundError:  # the sources, not an installed wheel
    __version__ = "0+unknown"

StrPath = Union[str, "os.PathLike[str]"]

# The settings, computed once when the package is loaded, as the program computes its own: the
# installation root is the parent of the folder that holds the program (the virtual
# environment, for a program in its bin/ or Scripts\), unless TRESK_ROOT_PATH names another.
PROGRAM: Path = _program.find_program()
ROOT_PATH: Path = Path(
    os.environ.get("TRESK_ROOT_PATH") or os.path.normpath(PROGRAM.parent.parent)
).absolute().resolve()
RUNTIME_FOLDER: Path = ROOT_PATH / "runtime"
RUNTIME_REQUIREMENTS: Path = RUNTIME_FOLDER / "requirements_tresk_runtime.txt"
SETUP_FOLDER: Path = ROOT_PATH / "setup"
DEFAULT_EXCLUDE_TXT: Path = SETUP_FOLDER / "exclude.txt"
PINNED_TXT_NAME = "tresk_runtime_pinned_versions.txt"

# The default index URLs carry the private index's credentials. They are built by the program
# from INDEX_USER and INDEX_PASS, which reach it through its environment and never through a
# command line; None stands for them here, and for the default trusted hosts. What the program's
# settings are made of is taken now, when the package is loaded, and handed to every run: a
# later change within this process does not reach them.
DEFAULT_EXTRAS_PYPI = None
DEFAULT_TRUSTED_DOMAINS = None
_TRUSTED_DOMAINS_VARIABLE = "TRESK_TRUSTED_DOMAINS"
_LOADED_SETTINGS = {
    name: os.environ.get(name)
    for name in ("INDEX_USER", "INDEX_PASS", "TRESK_ROOT_PATH", "TRESK_PRIVATE_INDEX_HOST",
                 _TRUSTED_DOMAINS_VARIABLE)
}


class ProgramError(RuntimeError):
    """A command of the program failed. ``str()`` is the program's own message (its last line on
    standard error); ``stderr`` holds all it wrote there, ``returncode`` its exit status."""

    def __init__(self, command: str, returncode: int, stderr: str) -> None:
        lines = [line for line in stderr.splitlines() if line.strip()]
        message = lines[-1] if lines else f"{command} ended with exit status {returncode}"
        super().__init__(message)
        self.command = command
        self.returncode = returncode
        self.stderr = stderr


def _environment(**settings: str) -> dict[str, str]:
    environment = _program.served_environment()
    for name, value in {**_LOADED_SETTINGS, **settings}.items():
        if value is None:
            environment.pop(name, None)
        else:
            environment[name] = value
    return environment


def _run(arguments: Sequence[str], **settings: str) -> None:
    """Runs one command of the program. What it prints is for a person at a terminal and is
    dropped. Its diagnostics (standard error: the program's own and pip-compile's, which says why
    a resolution failed) pass on to this process's standard error as they come, and are kept for
    the ProgramError of a failure."""
    try:
        process = subprocess.Popen(
            [str(PROGRAM), *arguments],
            env=_environment(**settings),
            stdin=subprocess.DEVNULL,
            stdout=subprocess.DEVNULL,
            stderr=subprocess.PIPE,
            encoding="utf-8",
            errors="replace",
        )
    except OSError as error:
        raise ProgramError(arguments[0], 127, f"cannot run {PROGRAM}: {error.strerror}") from None
    kept = []
    with process:
        # Line by line, as the lines come: a resolution may take minutes.
        for line in process.stderr:
            kept.append(line)
            if sys.stderr is not None:  # pythonw has no standard error
                sys.stderr.write(line)
                sys.stderr.flush()
    if process.returncode != 0:
        raise ProgramError(arguments[0], process.returncode, "".join(kept))


def _texts(values: Sequence[str] | None, parameter: str) -> list[str] | None:
    if values is not None and isinstance(values, (str, bytes)):
        raise TypeError(f"{parameter} must be a list of texts, not the text {values!r}")
    return None if values is None else list(values)


def _flags(flag: str, values: list[str]) -> list[str]:
    return [argument for value in values for argument in (flag, value)]


def generate_extras_to_setup(
    input_in_file_path: StrPath = RUNTIME_REQUIREMENTS,
    output_req_txt_path: StrPath = SETUP_FOLDER,
    output_txt_name: str = PINNED_TXT_NAME,
    exclude_txt_path: StrPath | None = DEFAULT_EXCLUDE_TXT,
    extras_list: Sequence[str] | None = DEFAULT_EXTRAS_PYPI,
    trusted_domains: Sequence[str] | None = DEFAULT_TRUSTED_DOMAINS,
) -> dict[str, list[str]]:
    """Resolves ``input_in_file_path`` into ``output_req_txt_path``/``output_txt_name``, installs
    it into this interpreter's environment, and returns the pinned release groups: each group
    name, then each pinned package, mapped to its list of pinned requirement strings, in the
    program's order. ``extras_list`` and ``trusted_domains`` replace the program's default index
    URLs and trusted hosts; None keeps them. An empty ``trusted_domains`` trusts no host; an
    empty ``extras_list`` is refused, since the program always has default index URLs.
    ``exclude_txt_path`` None excludes nothing.

    What the program and pip-compile write on standard error is passed on to this process's as it
    comes. A failing step raises :class:`ProgramError` with the program's message; what was done
    before stays done (the pinned file written, the packages installed)."""
    pinned_txt = Path(output_req_txt_path) / output_txt_name
    urls = _texts(extras_list, "extras_list")
    hosts = _texts(trusted_domains, "trusted_domains")
    if urls == []:
        # The command line takes the default URLs when it is given none, and they are always
        # two: no index URLs at all cannot be asked for.
        raise ValueError(
            "extras_list is empty; pass None for the default index URLs, or at least one URL"
        )
    # Options first and the paths after "--": a relative path may begin with "-".
    resolve = ["resolve", "--install", *_flags("-i", urls or []), *_flags("-d", hosts or []),
               "--", os.fspath(input_in_file_path), os.fspath(pinned_txt)]
    # No trusted host at all: the program's default list, made empty.
    _run(resolve, **({_TRUSTED_DOMAINS_VARIABLE: ""} if hosts == [] else {}))
    with tempfile.TemporaryDirectory(prefix="tresk-release-") as folder:
        release_json = Path(folder) / "release.json"
        exclude = [] if exclude_txt_path in (None, "") else ["-x", os.fspath(exclude_txt_path)]
        _run(["release", *exclude, "--", os.fspath(pinned_txt), os.fspath(release_json)])
        with open(release_json, encoding="utf-8") as file:
            # Python's dicts keep insertion order: the groups stay in release order.
            groups = json.load(file)
    return {name: list(requirements) for name, requirements in groups.items()}
