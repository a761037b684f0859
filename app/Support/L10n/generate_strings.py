#!/usr/bin/env python3
"""Writes Strings.generated.h from keys.json: one accessor in namespace L10n per plain key.

The accessor's name is the key with every "." removed and the letter after it upper-cased
("menu.status.upToDate" -> menuStatusUpToDate). Two keys that give one name would make one
of them unreachable, so that stops the build, as does a malformed row.

    generate_strings.py keys.json Strings.generated.h
"""

import json
import re
import sys

KEY = re.compile(r"[a-z][A-Za-z0-9]*(\.[A-Za-z][A-Za-z0-9]*)*")
KINDS = {"plain", "format", "plural"}


def accessor(key):
    return re.sub(r"\.(.)", lambda m: m.group(1).upper(), key)


def cpp_text(text):
    out = []
    for ch in text:
        if ch in '\\"':
            out.append("\\" + ch)
        elif ord(ch) < 0x20 or ord(ch) > 0x7E:
            out.append("\\u%04x" % ord(ch) if ord(ch) <= 0xFFFF else "\\U%08x" % ord(ch))
        else:
            out.append(ch)
    return 'u"' + "".join(out) + '"'


def main(source, target):
    with open(source, encoding="utf-8") as f:
        rows = json.load(f)
    errors = []
    seen_keys = set()
    names = {}
    plain = []
    for row in rows:
        key, kind = row.get("key"), row.get("kind")
        if not isinstance(key, str) or not KEY.fullmatch(key):
            errors.append(f"malformed key {key!r}")
            continue
        if kind not in KINDS:
            errors.append(f"{key}: unknown kind {kind!r}")
            continue
        if key in seen_keys:
            errors.append(f"{key}: listed twice")
        seen_keys.add(key)
        if kind == "plural":
            forms = row.get("forms")
            if not isinstance(forms, dict) or "other" not in forms:
                errors.append(f"{key}: a plural needs its forms, with 'other'")
            continue
        if not isinstance(row.get("english"), str):
            errors.append(f"{key}: no English default")
            continue
        if kind != "plain":
            continue
        name = accessor(key)
        if name in names:
            errors.append(f"{key}: accessor {name} is also {names[name]}'s")
        names[name] = key
        plain.append((name, key, row["english"]))
    if errors:
        for error in errors:
            print(f"{source}: {error}", file=sys.stderr)
        return 1
    lines = [
        "// Generated from keys.json by generate_strings.py: do not edit.",
        "#pragma once",
        "",
        '#include "L10n.h"',
        "",
        "namespace L10n {",
        "",
    ]
    for name, key, english in plain:
        lines.append(f"inline QString {name}() {{ return string({cpp_text(key)}, {cpp_text(english)}); }}")
    lines += ["", "}  // namespace L10n", ""]
    with open(target, "w", encoding="utf-8") as f:
        f.write("\n".join(lines))
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    sys.exit(main(sys.argv[1], sys.argv[2]))
