"""The manylinux wheel, installed with pip into a fresh virtual environment: python -m against the
program run directly, generate_extras_to_setup against the program's own commands, and a real
setup script whose extras come from it.

Run by ctest (tests/CMakeLists.txt) after scripts/build-wheels.sh linux."""

from __future__ import annotations

import json
import subprocess
import textwrap
import unittest
import zipfile
from pathlib import Path

import wheel_support as support

# Runs generate_extras_to_setup in the served interpreter: keyword arguments as JSON in, the
# result (as a list of pairs, to show the order) or the failure as JSON out.
CALL = textwrap.dedent("""
    import json, sys
    import tresk_python_dependencies as t
    try:
        result = t.generate_extras_to_setup(**json.loads(sys.argv[1]))
    except Exception as error:
        print(json.dumps({"error": type(error).__name__, "message": str(error),
                          "returncode": getattr(error, "returncode", None)}))
    else:
        print(json.dumps({"result": list(result.items())}))
""")


class LinuxWheelTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls) -> None:
        cls.folder = support.temporary_folder(cls)
        cls.wheel = support.the_wheel("manylinux")
        cls.environment = support.FreshEnvironment(cls.folder, cls.wheel)
        cls.distributions = support.write_distributions(cls.folder / "distributions")
        cls.index = support.IndexServer(cls.distributions)
        cls.addClassCleanup(cls.index.close)
        (cls.folder / "requirements.in").write_text(support.ROOTS)
        (cls.folder / "exclude.txt").write_text(support.EXCLUDE)
        # The served environment gets the product's distributions as `resolve --install` gives
        # them; the runs below then read it.
        cls.resolved = cls.folder / "resolved.txt"
        completed = cls.direct("resolve", str(cls.folder / "requirements.in"), str(cls.resolved),
                               "--install", "-i", cls.index.url)
        assert completed.returncode == 0, completed.stderr

    @classmethod
    def tool_environment(cls, **settings: str) -> dict[str, str]:
        return support.clean_environment(PIP_INDEX_URL=cls.index.url, **settings)

    @classmethod
    def by_its_path(cls, *arguments: str, cwd: Path | None = None, **settings: str):
        """The installed program run by its path, as its console script is: told nothing."""
        return subprocess.run(
            [str(cls.environment.program), *arguments], cwd=cwd,
            env=cls.tool_environment(**settings),
            stdin=subprocess.DEVNULL, capture_output=True, text=True, check=False)

    @classmethod
    def direct(cls, *arguments: str, cwd: Path | None = None, **settings: str):
        """The program run directly, told its served interpreter as any caller would."""
        return cls.by_its_path(
            *arguments, cwd=cwd, **{"TRESK_PYTHON": str(cls.environment.python), **settings})

    @classmethod
    def module(cls, *arguments: str, cwd: Path | None = None, **settings: str):
        """python -m of the served interpreter, which tells the program nothing else."""
        return subprocess.run(
            [str(cls.environment.python), "-m", "tresk_python_dependencies", *arguments], cwd=cwd,
            env=cls.tool_environment(**settings),
            stdin=subprocess.DEVNULL, capture_output=True, text=True, check=False)

    def outcome(self, run, arguments: list[str], **settings: str) -> tuple:
        """Status, streams and the files written, by a run in a folder of its own."""
        folder = support.temporary_folder(self)
        completed = run(*arguments, cwd=folder, **settings)
        files = {path.name: path.read_text() for path in sorted(folder.iterdir())}
        return completed.returncode, completed.stdout, completed.stderr, files

    def test_python_m_is_the_program_serving_that_interpreter(self) -> None:
        resolved, exclude = str(self.resolved), str(self.folder / "exclude.txt")
        cases = [
            ["groups", resolved, "--release"],
            ["groups", resolved, "-g", "core: mardell-tresk-kobalt[all] , numpy", "--graph"],
            ["groups", resolved, "-e", "mardell-tresk-kobalt", "-x", exclude, "--depth", "1"],
            ["release", resolved, "release.json"],
            ["release", resolved, "release.json", "-x", exclude],
            ["resolve", str(self.folder / "requirements.in"), "again.txt", "-i", self.index.url],
            # Failures: a usage error of the parser, and one of a command.
            ["groups"],
            ["release", str(self.folder / "missing.txt"), "release.json"],
            ["groups", resolved, "-g", "a:x", "-g", "a:y"],
            ["--help"],
        ]
        for arguments in cases:
            with self.subTest(arguments=arguments):
                self.assertEqual(self.outcome(self.module, arguments),
                                 self.outcome(self.direct, arguments))
        # Not a comparison of two empty runs: the release carries the product's groups.
        status, _, _, files = self.outcome(self.module, ["release", resolved, "release.json"])
        self.assertEqual(status, 0)
        release = json.loads(files["release.json"])
        self.assertEqual(sorted(release["data-science"]), [
            "numpy==1.26.4", "pandas==2.2.1", "python-dateutil==2.9.0", "pytz==2024.1",
            "six==1.16.0"])
        self.assertEqual(list(release)[:8], ["full-runtime", "mardell-tresk-kobalt-all",
                                             "data-science", "full-quillon-internal",
                                             "external-runtime", "io", "data", "all"])

    def test_python_m_leaves_a_served_interpreter_the_caller_chose(self) -> None:
        # .venv has none of the product's distributions: its groups are empty.
        arguments = ["groups", str(self.resolved), "-e", "mardell-tresk-kobalt"]
        chosen = self.outcome(self.module, arguments, TRESK_PYTHON=str(support.TEST_PYTHON))
        self.assertEqual(chosen, self.outcome(self.direct, arguments,
                                              TRESK_PYTHON=str(support.TEST_PYTHON)))
        self.assertNotEqual(chosen, self.outcome(self.module, arguments))

    def test_the_program_run_by_its_path_serves_its_own_environment(self) -> None:
        # No TRESK_PYTHON and no VIRTUAL_ENV: a python3 on PATH would be another environment.
        resolved = str(self.resolved)
        for arguments in (["groups", resolved, "--release"], ["release", resolved, "release.json"]):
            with self.subTest(arguments=arguments):
                self.assertEqual(self.outcome(self.by_its_path, arguments),
                                 self.outcome(self.module, arguments))

    def call(self, cwd: Path | None = None, **arguments) -> dict:
        completed = subprocess.run(
            [str(self.environment.python), "-c", CALL, json.dumps(arguments)], cwd=cwd,
            env=self.tool_environment(), capture_output=True, text=True, check=False)
        self.assertEqual(completed.returncode, 0, completed.stderr)
        return json.loads(completed.stdout)

    def release_of_direct_commands(self, *exclude: str) -> list:
        """What resolve --install and then release give, run by hand."""
        folder = support.temporary_folder(self)
        for arguments in (["resolve", str(self.folder / "requirements.in"), "pinned.txt",
                           "--install", "-i", self.index.url],
                          ["release", "pinned.txt", "release.json", *exclude]):
            completed = self.direct(*arguments, cwd=folder)
            self.assertEqual(completed.returncode, 0, completed.stderr)
        return [list(pair) for pair in json.loads((folder / "release.json").read_text()).items()]

    def test_generate_extras_to_setup_gives_the_pinned_release_groups_in_order(self) -> None:
        output = support.temporary_folder(self)
        exclude = str(self.folder / "exclude.txt")
        given = self.call(input_in_file_path=str(self.folder / "requirements.in"),
                          output_req_txt_path=str(output), output_txt_name="pinned.txt",
                          exclude_txt_path=exclude, extras_list=[self.index.url])
        self.assertEqual(given, {"result": self.release_of_direct_commands("-x", exclude)})
        self.assertEqual((output / "pinned.txt").read_text(), self.resolved.read_text())
        # The exclude file's six is in no group.
        self.assertEqual(sorted(dict(given["result"])["data-science"]), [
            "numpy==1.26.4", "pandas==2.2.1", "python-dateutil==2.9.0", "pytz==2024.1"])

    def test_generate_extras_to_setup_takes_paths_that_look_like_options(self) -> None:
        # Relative paths may begin with "-": the program must take them as paths all the same.
        folder = support.temporary_folder(self)
        (folder / "-exclude.txt").write_text(support.EXCLUDE)
        given = self.call(cwd=folder, input_in_file_path=str(self.folder / "requirements.in"),
                          output_req_txt_path="", output_txt_name="-pinned.txt",
                          exclude_txt_path="-exclude.txt", extras_list=[self.index.url])
        self.assertEqual(given, {"result": self.release_of_direct_commands(
            "-x", str(self.folder / "exclude.txt"))})
        self.assertEqual((folder / "-pinned.txt").read_text(), self.resolved.read_text())

    def test_generate_extras_to_setup_with_every_default(self) -> None:
        # The defaults lie below the installation root, the virtual environment. The default
        # extra indexes are the private ones, which PIP_NO_INDEX leaves aside here.
        root = self.environment.root
        (root / "runtime").mkdir(exist_ok=True)
        (root / "runtime" / "requirements_tresk_runtime.txt").write_text(support.ROOTS)
        (root / "setup").mkdir(exist_ok=True)
        (root / "setup" / "exclude.txt").write_text(support.EXCLUDE)
        self.addCleanup(lambda: (root / "setup" / "exclude.txt").unlink())
        completed = subprocess.run(
            [str(self.environment.python), "-c", CALL, "{}"],
            env=support.clean_environment(PIP_NO_INDEX="1", PIP_FIND_LINKS=str(self.distributions)),
            capture_output=True, text=True, check=False)
        given = json.loads(completed.stdout)
        self.assertEqual((root / "setup" / "tresk_runtime_pinned_versions.txt").read_text(),
                         self.resolved.read_text())
        self.assertEqual(given, {"result": self.release_of_direct_commands("-x", str(
            root / "setup" / "exclude.txt"))})

    def test_generate_extras_to_setup_failures_carry_the_programs_message(self) -> None:
        missing = str(self.folder / "missing.in")
        output = support.temporary_folder(self)
        direct = self.direct("resolve", missing, str(output / "pinned.txt"), "--install",
                             "-i", self.index.url)
        self.assertNotEqual(direct.returncode, 0)
        self.assertEqual(
            self.call(input_in_file_path=missing, output_req_txt_path=str(output),
                      extras_list=[self.index.url]),
            {"error": "ProgramError", "message": direct.stderr.strip().splitlines()[-1],
             "returncode": direct.returncode})
        self.assertEqual(
            self.call(extras_list=[]),
            {"error": "ValueError", "returncode": None,
             "message": "extras_list is empty; pass None for the default index URLs, "
                        "or at least one URL"})

    def test_generate_extras_to_setup_shows_pip_compiles_reason_and_keeps_it(self) -> None:
        # A setup script's user must see why the resolution failed, not only the program's line.
        folder = support.temporary_folder(self)
        (folder / "requirements.in").write_text("numpy>=99\n")
        script = textwrap.dedent("""
            import json, sys
            import tresk_python_dependencies as t
            try:
                t.generate_extras_to_setup(input_in_file_path=sys.argv[1],
                                           output_req_txt_path=sys.argv[2], extras_list=[sys.argv[3]])
            except t.ProgramError as error:
                print(json.dumps({"stderr": error.stderr, "returncode": error.returncode}))
        """)
        completed = subprocess.run(
            [str(self.environment.python), "-c", script, str(folder / "requirements.in"),
             str(folder), self.index.url],
            env=self.tool_environment(), capture_output=True, text=True, check=False)
        self.assertEqual(completed.returncode, 0, completed.stderr)
        given = json.loads(completed.stdout)
        direct = self.direct("resolve", str(folder / "requirements.in"),
                             str(folder / "direct.txt"), "-i", self.index.url)
        self.assertEqual(given["returncode"], direct.returncode)
        self.assertNotEqual(direct.returncode, 0)
        self.assertIn("No matching distribution found for numpy>=99", completed.stderr)
        # What was shown is what the exception keeps, and what the program run by hand writes.
        self.assertEqual(completed.stderr, given["stderr"])
        self.assertEqual(given["stderr"], direct.stderr)

    def test_a_setup_script_declares_the_extras_it_is_given(self) -> None:
        project = support.temporary_folder(self) / "product"
        (project / "pinned").mkdir(parents=True)
        (project / "pyproject.toml").write_text(textwrap.dedent("""
            [build-system]
            requires = ["setuptools", "pip", "pip-tools", "tresk-python-dependencies"]
            build-backend = "setuptools.build_meta"
        """))
        (project / "setup.py").write_text(textwrap.dedent(f"""
            import sys
            from setuptools import setup
            from tresk_python_dependencies import ProgramError, generate_extras_to_setup

            try:
                extras = generate_extras_to_setup(
                    input_in_file_path={str(self.folder / "requirements.in")!r},
                    output_req_txt_path={str(project / "pinned")!r},
                    exclude_txt_path={str(self.folder / "exclude.txt")!r},
                    extras_list=[{self.index.url!r}])
            except ProgramError as error:
                sys.exit(error.stderr)
            setup(name="product", version="1.0", py_modules=[], extras_require=extras)
        """))
        # The tests' build frontend makes the isolated build environment from local wheels only:
        # the setup script's interpreter, which generate_extras_to_setup serves, is that one.
        environment = support.clean_environment(
            PIP_INDEX_URL=self.index.url,
            PIP_FIND_LINKS=f"{support.WHEELHOUSE} {self.wheel.parent} {self.distributions}")
        completed = subprocess.run(
            [str(support.TEST_PYTHON), "-m", "build", "--wheel", "--outdir", str(project / "dist"),
             str(project)], env=environment, capture_output=True, text=True, check=False)
        self.assertEqual(completed.returncode, 0, completed.stdout + completed.stderr)
        (wheel,) = (project / "dist").glob("*.whl")
        with zipfile.ZipFile(wheel) as archive:
            metadata = archive.read("product-1.0.dist-info/METADATA").decode().splitlines()
        declared = [line for line in metadata
                    if line.startswith(("Provides-Extra", "Requires-Dist"))]
        # setuptools declares each group as an extra of its name, every requirement under it.
        expected = []
        for name, requirements in self.release_of_direct_commands(
                "-x", str(self.folder / "exclude.txt")):
            expected.append(f"Provides-Extra: {name}")
            expected += [f'Requires-Dist: {requirement}; extra == "{name}"'
                         for requirement in requirements]
        self.assertEqual(declared, expected)
        self.assertIn('Requires-Dist: numpy==1.26.4; extra == "data-science"', declared)


if __name__ == "__main__":
    unittest.main()
