#!/usr/bin/env python3
"""Write tiny, valid wheels from a JSON description, for local package indexes in tests.

The wheels are pure-Python ("py3-none-any") zip files holding NAME-VERSION.dist-info/METADATA,
WHEEL and RECORD (with the sha256 hashes and sizes pip checks), and optionally one small module,
so that pip installs them with ``--no-index --find-links DIR`` and pip-compile resolves against
them. Only the standard library is used.

Description (a JSON list, or an object with a "wheels" list); each element:

    {
      "name": "Foo.Bar_baz",            # required; written as given in METADATA's Name
      "version": "1.0",                  # required
      "requires_dist": ["requests>=2", "pytest; extra == \\"test\\""],   # optional
      "provides_extra": ["test"],        # optional
      "requires_python": ">=3.8",        # optional
      "module": "foo_bar_baz",           # optional: a top-level module foo_bar_baz.py is added;
                                         #   true uses the normalized name
      "module_text": "VALUE = 1\\n"       # optional: content of that module
    }

"requires-dist" and "provides-extra" (with dashes) are accepted as well.

Command line:

    make_wheels.py DESCRIPTION.json OUTPUT_DIR     # DESCRIPTION "-" reads standard input
    make_wheels.py --json '[{"name": "a", "version": "1"}]' OUTPUT_DIR

It creates OUTPUT_DIR when needed and prints the path of each wheel written, one a line.
The file name follows the wheel naming rules (name with runs of "-_." made "_", lower case), so
pip finds it under any spelling of the name. The output is deterministic (fixed zip timestamps),
so writing the same description twice gives byte-identical files.

As a module: ``write_wheel(spec: dict, output_dir) -> pathlib.Path`` and
``write_wheels(specs: list, output_dir) -> list[pathlib.Path]``.
"""

from __future__ import annotations

import argparse
import base64
import hashlib
import json
import pathlib
import re
import sys
import zipfile

_FIXED_TIME = (2020, 1, 1, 0, 0, 0)


def _normalize(name: str) -> str:
    return re.sub(r"[-_.]+", "_", name).lower()


def _record_hash(data: bytes) -> str:
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=")
    return "sha256=" + digest.decode("ascii")


def _field(spec: dict, key: str, default=None):
    if key in spec:
        return spec[key]
    return spec.get(key.replace("_", "-"), default)


def _metadata(spec: dict) -> str:
    lines = ["Metadata-Version: 2.1", f"Name: {spec['name']}", f"Version: {spec['version']}"]
    requires_python = _field(spec, "requires_python")
    if requires_python:
        lines.append(f"Requires-Python: {requires_python}")
    for extra in _field(spec, "provides_extra", []) or []:
        lines.append(f"Provides-Extra: {extra}")
    for requirement in _field(spec, "requires_dist", []) or []:
        lines.append(f"Requires-Dist: {requirement}")
    return "\n".join(lines) + "\n\n"


def write_wheel(spec: dict, output_dir) -> pathlib.Path:
    """Write the wheel that ``spec`` describes into ``output_dir`` and return its path."""
    if "name" not in spec or "version" not in spec:
        raise ValueError(f"a wheel description needs 'name' and 'version', found {spec!r}")
    output_dir = pathlib.Path(output_dir)
    output_dir.mkdir(parents=True, exist_ok=True)
    stem = f"{_normalize(spec['name'])}-{spec['version']}"
    dist_info = f"{stem}.dist-info"

    files: list[tuple[str, bytes]] = []
    module = spec.get("module")
    if module:
        module_name = _normalize(spec["name"]) if module is True else str(module)
        text = spec.get("module_text", f"NAME = {spec['name']!r}\n")
        files.append((f"{module_name}.py", text.encode("utf-8")))
    files.append((f"{dist_info}/METADATA", _metadata(spec).encode("utf-8")))
    wheel_text = "Wheel-Version: 1.0\nGenerator: make_wheels\nRoot-Is-Purelib: true\nTag: py3-none-any\n"
    files.append((f"{dist_info}/WHEEL", wheel_text.encode("utf-8")))

    record_lines = [f"{path},{_record_hash(data)},{len(data)}" for path, data in files]
    record_lines.append(f"{dist_info}/RECORD,,")
    files.append((f"{dist_info}/RECORD", ("\n".join(record_lines) + "\n").encode("utf-8")))

    wheel_path = output_dir / f"{stem}-py3-none-any.whl"
    with zipfile.ZipFile(wheel_path, "w", compression=zipfile.ZIP_DEFLATED) as archive:
        for path, data in files:
            info = zipfile.ZipInfo(path, date_time=_FIXED_TIME)
            info.external_attr = 0o644 << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            archive.writestr(info, data)
    return wheel_path


def write_wheels(specs: list, output_dir) -> list[pathlib.Path]:
    """Write one wheel per description; return their paths in the same order."""
    return [write_wheel(spec, output_dir) for spec in specs]


def main(argv: list[str] | None = None) -> int:
    parser = argparse.ArgumentParser(description="Write tiny wheels from a JSON description.")
    source = parser.add_mutually_exclusive_group(required=True)
    source.add_argument("description", nargs="?", help="JSON file ('-' for standard input)")
    source.add_argument("--json", dest="json_text", help="the JSON description itself")
    parser.add_argument("output_dir", help="folder to write the wheels into")
    arguments = parser.parse_args(argv)

    if arguments.json_text is not None:
        document = json.loads(arguments.json_text)
    elif arguments.description == "-":
        document = json.load(sys.stdin)
    else:
        document = json.loads(pathlib.Path(arguments.description).read_text(encoding="utf-8"))
    specs = document["wheels"] if isinstance(document, dict) else document
    for path in write_wheels(specs, arguments.output_dir):
        print(path)
    return 0


if __name__ == "__main__":
    sys.exit(main())
