#!/usr/bin/env python3
"""Fails when a QML file shows a text that doesn't come from the key file.

    check_qml_texts.py KEYS.json PATH…

Every user-visible text of the interface is looked up by key (L10n.t/f/p), so a
translation reaches it. This reads each .qml file under the given paths and reports, as
"file:line: …":
- any qsTr/qsTrId/QT_TR_NOOP call: those key on the source text and never reach our tables;
- a string literal in a user-visible property (text, title, placeholderText, a tooltip or an
  accessibility name or description), also inside an expression or a JavaScript object,
  unless the literal is a key of the key file, empty, or the name given to Design.symbol().
Exit status 1 when anything was reported, 2 on a usage error.
"""

import json
import pathlib
import re
import sys

VISIBLE = re.compile(
    r"(?<![\w.])(?:text|title|placeholderText|ToolTip\.text|Accessible\.name|"
    r"Accessible\.description)\s*:\s*(\S)")
TRANSLATE = re.compile(r"\b(?:qsTr|qsTrId|qsTranslate|QT_TR_NOOP|QT_TRID_NOOP)\s*\(")
LITERAL = re.compile(r'"((?:[^"\\]|\\.)*)"|\'((?:[^\'\\]|\\.)*)\'')
SYMBOL = re.compile(r'Design\.symbol\(\s*"[^"]*"\s*\)')


def strip_comment(line):
    """The line without a trailing // comment (one outside string literals)."""
    quote = None
    i = 0
    while i < len(line):
        c = line[i]
        if quote:
            if c == "\\":
                i += 1
            elif c == quote:
                quote = None
        elif c in "\"'":
            quote = c
        elif line.startswith("//", i):
            return line[:i]
        i += 1
    return line


CONTINUES = ("?", ":", "+", "||", "&&", "(", ",", "[")


def expression_at(lines, index, start):
    """The value bound at lines[index][start:], up to a top-level ",", ";" or closing
    bracket, followed onto the next lines while a bracket or an operator leaves it open:
    a list of (line index, text) pieces."""
    parts = []
    depth = 0
    while index < len(lines):
        line = strip_comment(lines[index])
        quote = None
        end = len(line)
        i = start
        while i < len(line):
            c = line[i]
            if quote:
                if c == "\\":
                    i += 1
                elif c == quote:
                    quote = None
            elif c in "\"'":
                quote = c
            elif c in "([{":
                depth += 1
            elif c in ")]}":
                if depth == 0:
                    end = i
                    break
                depth -= 1
            elif c in ",;" and depth == 0:
                end = i
                break
            i += 1
        parts.append((index, line[start:end]))
        if end < len(line):
            break
        following = lines[index + 1].strip() if index + 1 < len(lines) else ""
        if depth == 0 and not parts[-1][1].rstrip().endswith(CONTINUES) and \
                not following.startswith(("?", ":", "+", "||", "&&", ".")):
            break
        index += 1
        start = 0
    return parts


def check(path, keys):
    problems = []
    lines = path.read_text(encoding="utf-8").splitlines()
    for number, raw in enumerate(lines, 1):
        line = strip_comment(raw)
        if TRANSLATE.search(line):
            problems.append(f"{path}:{number}: translated by source text: {raw.strip()}")
            continue
        for match in VISIBLE.finditer(line):
            for index, piece in expression_at(lines, number - 1, match.start(1)):
                for literal in LITERAL.finditer(SYMBOL.sub("", piece)):
                    text = literal.group(1) if literal.group(1) is not None else literal.group(2)
                    if text == "" or text in keys:
                        continue
                    problems.append(
                        f"{path}:{index + 1}: literal text \"{text}\": {lines[index].strip()}")
    return problems


def main(argv):
    if len(argv) < 3:
        print(__doc__.strip().splitlines()[2].strip(), file=sys.stderr)
        return 2
    keys = {row["key"] for row in json.loads(pathlib.Path(argv[1]).read_text(encoding="utf-8"))}
    files = []
    for name in argv[2:]:
        root = pathlib.Path(name)
        files += [root] if root.is_file() else sorted(root.rglob("*.qml"))
    if not files:
        print("no QML files found", file=sys.stderr)
        return 2
    problems = [p for f in files for p in check(f, keys)]
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
