#!/usr/bin/env python3
"""One line on the tests a CTest run skipped: how many, why, and whether this
machine could have run them.

    tools/skipped-tests.py JUNIT.xml        (ctest --output-junit JUNIT.xml)

With D7_NO_SKIPPED_TESTS=1 in the environment, skipped tests fail the run (exit
status 1), except those that run only on request (their reason says "on request").
"""
import collections
import os
import re
import shutil
import subprocess
import sys
import xml.etree.ElementTree as ElementTree

# Wrappers around the cause in the tests' own messages.
PREFIXES = (
    "Skipped: ",
    "needs the simulated ICMP network: ",
    "the real NetworkManager runs in a network namespace: ",
)


def reason_of(output):
    """The first sentence of the message GoogleTest printed for the skip."""
    lines = output.splitlines()
    for number, line in enumerate(lines):
        if line.endswith(": Skipped") and number + 1 < len(lines):
            text = lines[number + 1].strip()
            if text.startswith("[  SKIPPED ]"):
                return "no reason given"
            changed = True
            while changed:
                changed = False
                for prefix in PREFIXES:
                    if text.startswith(prefix):
                        text = text[len(prefix):]
                        changed = True
            return re.split(r"\. (?=[A-Z])", text, maxsplit=1)[0].rstrip(".")
    return "no reason given"


def succeeds(command):
    if shutil.which(command[0]) is None:
        return False
    return subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL, check=False).returncode == 0


def namespaces_possible():
    """How this machine can make network namespaces; empty when it cannot."""
    if os.geteuid() == 0:
        return "this runs as root"
    if succeeds(["unshare", "--user", "--map-root-user", "--mount", "--net", "true"]):
        return "user namespaces work here"
    if succeeds(["sudo", "-n", "true"]):
        return "sudo asks for no password"
    return ""


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    try:
        cases = ElementTree.parse(sys.argv[1]).getroot().iter("testcase")
    except (OSError, ElementTree.ParseError) as error:
        print(f"== cannot read the test results: {error}")
        return 1
    total = 0
    reasons = collections.Counter()
    for case in cases:
        total += 1
        if case.find("skipped") is not None:
            reasons[reason_of(case.findtext("system-out") or "")] += 1
    skipped = sum(reasons.values())
    if skipped == 0:
        print(f"== skipped tests: none of {total}")
        return 0

    on_request = sum(n for reason, n in reasons.items() if "on request" in reason)
    parts = [f"{n} because {reason}" for reason, n in reasons.most_common()]
    line = f"== skipped {skipped} of {total} tests: " + "; ".join(parts)

    could = []
    needing_namespaces = sum(n for reason, n in reasons.items() if "namespace" in reason)
    possible = namespaces_possible() if needing_namespaces else ""
    if possible:
        could.append(f"{needing_namespaces} need network namespaces, and {possible}")
    missing = sum(n for reason, n in reasons.items() if "tools/packages.txt" in reason)
    if missing:
        could.append(f"{missing} need packages of tools/packages.txt (./dev.sh installs them)")
    if could:
        line += ". THIS MACHINE COULD HAVE RUN THEM: " + "; ".join(could)
    print(line)

    if os.environ.get("D7_NO_SKIPPED_TESTS") == "1" and skipped > on_request:
        print(f"== D7_NO_SKIPPED_TESTS=1: {skipped - on_request} skipped test(s) fail this run")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
