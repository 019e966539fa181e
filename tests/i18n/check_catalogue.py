#!/usr/bin/env python3
"""Keeps what the local user reads translatable and translated.

  check_catalogue.py SOURCE_DIR WORK_DIR

1. Every message the sources mark (i18n::tr, i18n::marked) in the files listed in po/POTFILES has an
   English entry in po/en.po, whose {} placeholders and line ends match its id; en.po keeps no entry
   that no source holds any more.
2. In those files and the window's toolkit code, a string literal with Chinese text is either marked,
   or goes where the log or an error value takes it (errors are looked up where they are shown), or its
   line says why it stays as it is ("// for the log", "// not shown").
3. The layers whose texts go to the Hub or the log never look anything up, and every file that does is
   in po/POTFILES (so that its messages are extracted).
4. In the files po/VALUEFILES lists (the desktop backends, whose sentences reach doctor and the tray's
   tooltip as values), every Chinese literal but the log's has an English entry.
"""
import ast
import os
import re
import subprocess
import sys

SOURCE, WORK = sys.argv[1], sys.argv[2]
problems = []


def read(path):
    with open(os.path.join(SOURCE, path), encoding="utf-8") as f:
        return f.read()


def po_entries(text):
    """(msgid, msgstr, fuzzy) of each entry of a PO or POT text, the header left out."""
    entries = []
    for block in re.split(r"\n\s*\n", text):
        fuzzy = re.search(r"^#,.*\bfuzzy\b", block, re.M) is not None
        fields = {}
        key = None
        for line in block.splitlines():
            m = re.match(r'^(msgid|msgstr|msgctxt|msgid_plural)\s+(".*")$', line)
            if m:
                key = m.group(1)
                fields[key] = [m.group(2)]
            elif line.startswith('"') and key:
                fields[key].append(line)
        if "msgid" not in fields:
            continue
        def joined(k):
            return "".join(eval(s) for s in fields.get(k, ['""']))  # PO strings are C strings
        msgid = joined("msgid")
        if msgid:
            entries.append((msgid, joined("msgstr"), fuzzy))
    return entries


def xgettext(files, extra):
    out = os.path.join(WORK, "extract.pot")
    run = subprocess.run(["xgettext", "--from-code=UTF-8", "--language=C++", "--no-wrap", "-o", out,
                          "--directory", SOURCE, *extra, *files], capture_output=True, text=True)
    if run.returncode != 0:
        sys.exit("xgettext failed:\n" + run.stderr)
    with open(out, encoding="utf-8") as f:
        return po_entries(f.read())


potfiles = [l.strip() for l in read("po/POTFILES").splitlines() if l.strip() and not l.startswith("#")]
marked = {e[0] for e in xgettext(potfiles, ["--keyword=tr", "--keyword=marked"])}
english = {}
for msgid, msgstr, fuzzy in po_entries(read("po/en.po")):
    english[msgid] = (msgstr, fuzzy)

# 1. Every marked message translated, with the same placeholders and line ends.
for msgid in sorted(marked):
    if msgid not in english or not english[msgid][0] or english[msgid][1]:
        problems.append(f"po/en.po: no English for {msgid!r}")
placeholder = re.compile(r"\{([0-9]*)(:[^{}]*)?\}")


def placeholders_agree(msgid, msgstr):
    """The translation has the id's placeholders, in order ({}) or numbered ({0}, {1}) when the English
    needs another order; each numbered one used once, with the id's format."""
    wanted = [form or "" for _, form in placeholder.findall(msgid.replace("{{", "").replace("}}", ""))]
    given = placeholder.findall(msgstr.replace("{{", "").replace("}}", ""))
    if all(index == "" for index, _ in given):
        return [form or "" for _, form in given] == wanted
    if any(index == "" for index, _ in given):
        return False
    return sorted((int(index), form or "") for index, form in given) == list(enumerate(wanted))


for msgid, (msgstr, _) in english.items():
    if msgstr and not placeholders_agree(msgid, msgstr):
        problems.append(f"po/en.po: placeholders differ for {msgid!r}")
    if msgstr and msgid.endswith("\n") != msgstr.endswith("\n"):
        problems.append(f"po/en.po: line end differs for {msgid!r}")
# Entries beyond the marked ones are sentences made elsewhere and looked up where they are shown: each
# must still be a literal somewhere in the sources.
all_sources = sorted(os.path.relpath(os.path.join(d, f), SOURCE)
                     for d, _, fs in os.walk(os.path.join(SOURCE, "src")) for f in fs
                     if f.endswith((".cpp", ".hpp")))
if set(english) - marked:
    literals = {e[0] for e in xgettext(all_sources, ["-a"])}
    for msgid in sorted(set(english) - marked - literals):
        problems.append(f"po/en.po: {msgid!r} is in no source any more")

# 2. Chinese literals outside the lookup.
CJK = re.compile(r"[\u3000-\u303f\u4e00-\u9fff\uff00-\uffef]")
ALLOWED_CALLS = {"tr", "marked",  # looked up
                 "info", "warn", "error", "debug", "trace", "critical", "note_exit_reason",  # the log
                 "fail", "Error", "context", "refuse",  # error values: looked up where shown
                 "find", "contains"}  # matching a text, not showing it
# and every call named *_logged, which writes its text to the log
LINE_MARKERS = ("// for the log", "// not shown")


def code_without_comments(text):
    """The text with comments blanked (same length, lines kept) and the string literals' spans."""
    out = list(text)
    spans = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            for k in range(i, j):
                out[k] = " "
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            for k in range(i, j):
                if out[k] != "\n":
                    out[k] = " "
            i = j
        elif c == "'":
            j = i + 1
            while j < n and text[j] != "'":
                j += 2 if text[j] == "\\" else 1
            i = j + 1
        elif c == '"':
            j = i + 1
            while j < n and text[j] != '"':
                j += 2 if text[j] == "\\" else 1
            spans.append((i, j + 1))
            i = j + 1
        else:
            i += 1
    return "".join(out), spans


def enclosing_call(code, at):
    """The name of the call whose parentheses hold position `at`, and where its "(" is."""
    depth = 0
    for i in range(at - 1, -1, -1):
        c = code[i]
        if c in ")]}":
            depth += 1
        elif c in "([{":
            if depth == 0:
                if c != "(":
                    return None, i
                m = re.search(r"([A-Za-z_][A-Za-z_0-9]*)\s*$", code[:i])
                return (m.group(1) if m else None), i
            depth -= 1
        elif c == ";" and depth == 0:
            return None, i
    return None, 0


scanned = set(potfiles)
for d, _, fs in os.walk(os.path.join(SOURCE, "src/platform/linux/gtk")):
    scanned.update(os.path.relpath(os.path.join(d, f), SOURCE) for f in fs if f.endswith((".cpp", ".hpp")))
for path in sorted(scanned):
    text = read(path)
    code, spans = code_without_comments(text)
    lines = text.split("\n")
    for start, end in spans:
        if not CJK.search(text[start:end]):
            continue
        line_no = text.count("\n", 0, start)
        if any(m in lines[line_no] for m in LINE_MARKERS):
            continue
        # Walk back over the literals that go with this one ("a" "b").
        first = start
        while True:
            before = code[:first].rstrip()
            if before.endswith('"'):
                prev = [s for s in spans if s[1] == len(before)]
                if prev:
                    first = prev[0][0]
                    continue
            break
        # A literal that is an operand (a ? "x" : "y", "x" + y) belongs to the call around the expression.
        # Formatting and string building pass the text on: what counts is where the result goes.
        call, at = enclosing_call(code, first)
        while call in ("format", "runtime", "string", "string_view"):
            call, at = enclosing_call(code, at)
        if call in ALLOWED_CALLS or (call or "").endswith("_logged"):
            continue
        problems.append(f"{path}:{line_no + 1}: Chinese text outside i18n::tr: {text[start:end][:60]}")

# 4. Sentences made deep in the desktop backends travel as values to doctor and the tray's tooltip, where
# they are looked up whole or by their template: every Chinese literal of the files po/VALUEFILES lists
# has its English, except the ones only the log takes.
LOG_CALLS = {"info", "warn", "error", "debug", "trace", "critical", "note_exit_reason"}


def literal_groups(text):
    """Each run of adjacent string literals ("a" "b") of a source: its first span and its joined text."""
    code, spans = code_without_comments(text)
    groups = []
    for start, end in spans:
        piece = ast.literal_eval(text[start:end])
        if groups and not code[groups[-1][1]:start].strip():
            groups[-1] = (groups[-1][0], end, groups[-1][2] + piece)
        else:
            groups.append((start, end, piece))
    return code, groups


value_files = []
for entry in (l.strip() for l in read("po/VALUEFILES").splitlines()):
    if not entry or entry.startswith("#"):
        continue
    if entry.endswith("/"):
        value_files += sorted(os.path.relpath(os.path.join(d, f), SOURCE) for d, _, fs in os.walk(os.path.join(SOURCE, entry))
                              for f in fs if f.endswith((".cpp", ".hpp")))
    else:
        value_files.append(entry)
value_sentences = 0
for path in value_files:
    text = read(path)
    code, groups = literal_groups(text)
    lines = text.split("\n")
    for start, _, sentence in groups:
        if not CJK.search(sentence):
            continue
        line_no = text.count("\n", 0, start)
        call, at = enclosing_call(code, start)
        while call in ("format", "runtime", "string", "string_view"):
            call, at = enclosing_call(code, at)
        if call in LOG_CALLS or (call or "").endswith("_logged") or "// for the log" in lines[line_no]:
            continue
        value_sentences += 1
        if sentence not in english or not english[sentence][0] or english[sentence][1]:
            problems.append(f"{path}:{line_no + 1}: no English in po/en.po for {sentence!r}")

# 3. Lookups only where the reader is; none in the layers that speak to the Hub or the log.
LOOKUP = re.compile(r"\bi18n::(tr|tr_chain)\b|\bi18n\.hpp\b")
WIRE = ("src/hub/", "src/ops/", "src/agent/", "src/desktop/", "src/state/", "src/launch/", "src/imaging/",
        "src/app/worker")
for path in all_sources:
    if path.startswith("src/base/i18n."):
        continue
    if not LOOKUP.search(read(path)):
        continue
    if path.startswith(WIRE):
        problems.append(f"{path}: looks up the reader's language, but its texts go to the Hub or the log")
    elif path not in potfiles and path.endswith(".cpp"):
        problems.append(f"{path}: uses i18n but is not in po/POTFILES, so its messages are not extracted")

for p in problems:
    print(p)
print(f"{len(marked)} marked messages, {value_sentences} sentences of {len(value_files)} backend files, "
      f"{len(english)} English entries, {len(scanned)} files scanned, "
      f"{len(problems)} problems")
sys.exit(1 if problems else 0)
