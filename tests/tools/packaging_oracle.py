#!/usr/bin/env python3
"""What packaging makes of requirements, markers, versions and specifiers, for the differential
tests of the standards module. Run with the interpreter of the tests' virtual environment:

    packaging_oracle.py corpus OUTPUT          the Requires-Dist lines of every installed
                                               distribution, as a JSON list
    packaging_oracle.py evaluate INPUT OUTPUT  answers for the cases of INPUT (JSON)
    packaging_oracle.py random COUNT SEED OUTPUT  COUNT requirement-like texts, built from the
                                               grammar's pieces and then damaged at random

INPUT holds "requirements" (texts), "environments" (mappings to evaluate markers on),
"versions" (texts) and "specifiers" (texts), each optional. OUTPUT mirrors it.
"""

import importlib.metadata
import json
import random
import sys
import warnings

from packaging.markers import UndefinedComparison, UndefinedEnvironmentName
from packaging.requirements import InvalidRequirement, Requirement
from packaging.specifiers import InvalidSpecifier, SpecifierSet
from packaging.version import InvalidVersion, Version

# Unknown escapes in quoted marker values ("\d") warn on some Pythons; the value is still read.
warnings.simplefilter("ignore")


def corpus():
    lines = []
    for distribution in sorted(importlib.metadata.distributions(),
                               key=lambda d: (d.metadata["Name"] or "").lower()):
        lines.extend(distribution.requires or [])
    return lines


# Pieces of requirements, the awkward ones included: legacy variable names, escapes, versions
# of every spelling, Unicode white space (which only some rules accept). The first pieces of
# each list are common, the rest rare, so that most texts are requirements.
_NAMES = ["a", "Name", "zope.interface", "x_y-z", "n.b", "na-", "n.", "n\u00e4", "1x"]
_COMMON_NAMES = 5
_BLANKS = ["\t", "  ", "\u3000", "\u00a0"]
_OPERATORS = ["==", "!=", "<=", ">=", "<", ">", "~=", "===", "in", "not in", "= ", "notin"]
_COMMON_OPERATORS = 10
_VERSIONS = ["1.0", "1", "v1.0", "1.0a1", "1!2.0", "1.0.post1.dev2", "1.0-1", "3.11", "1.0RC1",
             "20240101123000123456789", "1.0.*", "1.*", "2.0rc1.*", "1.0+local", "1.0+ABC", "x",
             "1.0,", "", "3.11.7+local", "1.0po\u017ft"]
_COMMON_VERSIONS = 10
_VARIABLES = ["python_version", "python_full_version", "os.name", "os_name", "sys.platform",
              "platform.version", "platform_release", "python_implementation",
              "implementation_version", "extra", "extras", "dependency_groups",
              "platform.release", "foo"]
_COMMON_VARIABLES = 12
_VALUES = ["'3.8'", '"3.11"', "'posix'", "'Test_Extra'", "'a\\x41'", "'it\"s'", "'3.*'", "''",
           "'6.1.0'", "' 3.11 '", "'\u00c9'", "'\\101'", "\"'\"", "'linux'", "'a\\'",
           "'a\nb'", "'\\x4'"]
_COMMON_VALUES = 14
_DAMAGE = [",", ";", "(", ")", "[", "]", "'", '"', "\\", " ", "\t", "@", "*", "+", "!", ".",
           "\u00e9", "\u3000", "\n", "=", "<", ">", "~", "a", "1", "x", "_", "-", "and", "or",
           "not", "in", "extra", "\u0130", "\u00b2"]


def random_requirements(count, seed):
    rng = random.Random(seed)

    def blank():
        roll = rng.random()
        return "" if roll < 0.6 else " " if roll < 0.95 else rng.choice(_BLANKS)

    def often(pieces, common):
        return rng.choice(pieces[:common] if rng.random() < 0.9 else pieces[common:])

    def specifiers():
        text = ",".join(blank() + rng.choice(_OPERATORS[:8] + ["=="] * 4) + blank()
                        + often(_VERSIONS, _COMMON_VERSIONS) + blank()
                        for _ in range(rng.randint(1, 3)))
        return "(" + text + ")" if rng.random() < 0.3 else text

    def marker(depth=0):
        if depth < 3 and rng.random() < 0.3:
            text = "(" + blank() + marker(depth + 1) + blank() + ")"
        else:
            operator = often(_OPERATORS, _COMMON_OPERATORS)
            text = ((often(_VARIABLES, _COMMON_VARIABLES) if rng.random() < 0.8
                     else often(_VALUES, _COMMON_VALUES)) + blank()
                    + (" " + operator + " " if rng.random() < 0.8 else operator) + blank()
                    + (often(_VALUES, _COMMON_VALUES) if rng.random() < 0.9
                       else often(_VARIABLES, _COMMON_VARIABLES)))
        if depth < 3 and rng.random() < 0.4:
            text += often([" and ", " or ", "and ", "or"], 2) + marker(depth + 1)
        return text

    def requirement():
        text = blank() + often(_NAMES, _COMMON_NAMES) + blank()
        if rng.random() < 0.3:
            text += "[" + ",".join(blank() + often(["a", "B_c", "x.y", ""], 3) + blank()
                                   for _ in range(rng.randint(0, 3))) + "]"
        kind = rng.random()
        if kind < 0.2:
            text += blank() + "@" + blank() + often(
                ["http://x/y.whl", "git+https://h/r.git@v1#egg=x", "file:///a b", ""], 2)
        elif kind < 0.8:
            text += blank() + specifiers()
        if rng.random() < 0.6:
            text += blank() + ";" + blank() + marker()
        text += blank()
        if rng.random() < 0.3:
            for _ in range(rng.randint(1, 3)):
                at = rng.randrange(len(text) + 1)
                choice = rng.random()
                if choice < 0.4:
                    text = text[:at] + rng.choice(_DAMAGE) + text[at:]
                elif choice < 0.7:
                    text = text[:at] + text[at + 1:]
                else:
                    source = rng.randrange(len(text) + 1)
                    text = text[:at] + text[source:source + 5] + text[at:]
        return text

    return [requirement() for _ in range(count)]


def evaluation(marker, environment):
    try:
        return marker.evaluate(environment)
    except UndefinedComparison:
        return "UndefinedComparison"
    except UndefinedEnvironmentName:
        return "UndefinedEnvironmentName"


def requirement_answer(text, environments):
    try:
        requirement = Requirement(text)
    except InvalidRequirement:
        return {"valid": False}
    answer = {
        "valid": True,
        "name": requirement.name,
        "extras": sorted(requirement.extras),
        "specifier": str(requirement.specifier),
        "url": requirement.url,
        "marker": None,
        "evaluations": [],
    }
    try:
        answer["text"] = str(requirement)
    except ValueError:
        answer["text"] = None  # a marker value with both quote characters cannot be written
    if requirement.marker is not None:
        try:
            answer["marker"] = str(requirement.marker)
        except ValueError:
            pass
        answer["evaluations"] = [evaluation(requirement.marker, e) for e in environments]
    return answer


def version_answer(text):
    try:
        version = Version(text)
    except InvalidVersion:
        return {"valid": False}
    return {"valid": True, "text": str(version), "prerelease": version.is_prerelease}


def main():
    if sys.argv[1] == "corpus":
        result = corpus()
        output = sys.argv[2]
    elif sys.argv[1] == "random":
        result = random_requirements(int(sys.argv[2]), int(sys.argv[3]))
        output = sys.argv[4]
    else:
        with open(sys.argv[2], encoding="utf-8") as stream:
            cases = json.load(stream)
        output = sys.argv[3]
        environments = cases.get("environments", [])
        versions = cases.get("versions", [])
        parsed = [Version(v) for v in versions if version_answer(v)["valid"]]
        specifiers = []
        for text in cases.get("specifiers", []):
            try:
                specifier_set = SpecifierSet(text)
            except InvalidSpecifier:
                specifiers.append({"valid": False})
                continue
            specifiers.append({
                "valid": True,
                "text": str(specifier_set),
                # For each version text: contains with prereleases None, True, False.
                "contains": [[specifier_set.contains(v, prereleases=p) for p in (None, True, False)]
                             for v in versions],
            })
        result = {
            "requirements": [requirement_answer(t, environments)
                             for t in cases.get("requirements", [])],
            "versions": [version_answer(v) for v in versions],
            # -1, 0 or 1 for each pair of valid versions, in the order given.
            "order": [[(a > b) - (a < b) for b in parsed] for a in parsed],
            "specifiers": specifiers,
        }
    with open(output, "w", encoding="utf-8") as stream:
        json.dump(result, stream, ensure_ascii=True)


if __name__ == "__main__":
    main()
