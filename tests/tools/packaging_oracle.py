#!/usr/bin/env python3
"""What packaging makes of requirements, markers, versions and specifiers, for the differential
tests of the standards module. Run with the interpreter of the tests' virtual environment:

    packaging_oracle.py corpus OUTPUT          the Requires-Dist lines of every installed
                                               distribution, as a JSON list
    packaging_oracle.py evaluate INPUT OUTPUT  answers for the cases of INPUT (JSON)

INPUT holds "requirements" (texts), "environments" (mappings to evaluate markers on),
"versions" (texts) and "specifiers" (texts), each optional. OUTPUT mirrors it.
"""

import importlib.metadata
import json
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
