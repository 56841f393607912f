"""python -m tresk_python_dependencies COMMAND ...: the program, serving this interpreter."""

import sys

from ._program import run_passing_through


def main() -> int:
    return run_passing_through(sys.argv[1:])


if __name__ == "__main__":
    try:
        sys.exit(main())
    except KeyboardInterrupt:
        # The program shares the console and has had the interrupt itself (Windows).
        sys.exit(130)
