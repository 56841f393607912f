"""The win_amd64 wheel: its layout, pip's acceptance of it, and its program under Wine.

Run by ctest in the Windows leg (tests/CMakeLists.txt), after scripts/build-wheels.sh windows;
WHEEL_TEST_BUILD names the cross build (its program and its Wine prefix)."""

from __future__ import annotations

import base64
import hashlib
import os
import subprocess
import unittest
from pathlib import Path

import wheel_support as support

BUILD = Path(os.environ.get("WHEEL_TEST_BUILD", support.ROOT / "build-windows"))
PROGRAM = "tresk-python-dependencies.exe"
PACKAGE = "tresk_python_dependencies"


def record_hash(data: bytes) -> str:
    return "sha256=" + base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()


def under_wine(program: Path, *arguments: str) -> subprocess.CompletedProcess:
    return subprocess.run(
        [str(support.ROOT / "cmake" / "wine-emulator.sh"), str(BUILD / "wineprefix"), str(program),
         *arguments],
        stdin=subprocess.DEVNULL, capture_output=True, text=True, check=False)


class WindowsWheelTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls) -> None:
        cls.wheel = support.the_wheel("win_amd64")
        cls.files = support.wheel_files(cls.wheel)
        name, version = cls.wheel.name.split("-")[:2]
        cls.data = f"{name}-{version}.data"
        cls.dist_info = f"{name}-{version}.dist-info"

    def test_the_program_lies_in_the_scripts_folder_beside_the_package(self) -> None:
        sources = sorted(
            f"{PACKAGE}/{path.name}" for path in (support.ROOT / "python" / PACKAGE).glob("*.py"))
        self.assertEqual(
            sorted(self.files),
            sorted([*sources, f"{self.data}/scripts/{PROGRAM}",
                    f"{self.dist_info}/METADATA", f"{self.dist_info}/WHEEL",
                    f"{self.dist_info}/RECORD"]))
        self.assertEqual(self.files[f"{self.data}/scripts/{PROGRAM}"],
                         (BUILD / PROGRAM).read_bytes())
        wheel = self.files[f"{self.dist_info}/WHEEL"].decode().splitlines()
        self.assertIn("Tag: py3-none-win_amd64", wheel)
        self.assertIn("Root-Is-Purelib: false", wheel)

    def test_record_holds_every_file_with_its_hash_and_size(self) -> None:
        record = f"{self.dist_info}/RECORD"
        expected = sorted(
            f"{name},{record_hash(data)},{len(data)}" for name, data in self.files.items()
            if name != record) + [f"{record},,"]
        self.assertEqual(sorted(self.files[record].decode().splitlines()), sorted(expected))

    def test_pip_installs_it_for_windows_and_lays_the_files_out(self) -> None:
        target = support.temporary_folder(self) / "target"
        support.pip("install", "--no-deps", "--platform", "win_amd64", "--only-binary=:all:",
                    "--target", str(target), str(self.wheel))
        self.assertEqual((target / "bin" / PROGRAM).read_bytes(), (BUILD / PROGRAM).read_bytes())
        for name, data in self.files.items():
            if name.startswith(f"{PACKAGE}/"):
                self.assertEqual((target / name).read_bytes(), data, name)

        # The program pip laid out runs under Wine as the build's own does.
        for arguments in (["--help"], ["release", "--help"], ["no-such-command"]):
            with self.subTest(arguments=arguments):
                installed = under_wine(target / "bin" / PROGRAM, *arguments)
                built = under_wine(BUILD / PROGRAM, *arguments)
                self.assertEqual(
                    (installed.returncode, installed.stdout, installed.stderr),
                    (built.returncode, built.stdout, built.stderr))
        self.assertEqual(under_wine(target / "bin" / PROGRAM, "--help").returncode, 0)


if __name__ == "__main__":
    unittest.main()
