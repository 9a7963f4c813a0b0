#!/usr/bin/env python3
"""Collects seed inputs for the fuzzing harnesses from the repository.

Usage: extract_seeds.py <repo> <kind> <out-dir>, kind "klg" or "gmn".
Seeds are the files of that kind under tests/ and examples/ (for scores
these include the score corpus in tests/corpus/gmn), plus every string
literal of the unit tests that looks like such a text: adjacent literals are
joined as the compiler joins them and C escapes are decoded, so the seeds
are the very programs and scores the tests feed in.
"""
import glob
import hashlib
import os
import re
import shutil
import sys

LITERAL = re.compile(r'R"([^(]*)\((.*?)\)\1"|"((?:[^"\\\n]|\\.)*)"', re.S)
ESCAPES = {'n': b'\n', 't': b'\t', 'r': b'\r', '\\': b'\\', '"': b'"',
           "'": b"'", '?': b'?', 'a': b'\a', 'b': b'\b', 'f': b'\f', 'v': b'\v'}


def decode(body):
    out = bytearray()
    i = 0
    while i < len(body):
        c = body[i]
        if c != '\\':
            out += c.encode('latin-1', 'replace')
            i += 1
            continue
        e = body[i + 1]
        if e == 'x':
            m = re.match(r'[0-9A-Fa-f]+', body[i + 2:])
            out.append(int(m.group(0), 16) & 0xFF)
            i += 2 + len(m.group(0))
        elif e in '01234567':
            m = re.match(r'[0-7]{1,3}', body[i + 1:])
            out.append(int(m.group(0), 8) & 0xFF)
            i += 1 + len(m.group(0))
        else:
            out += ESCAPES.get(e, e.encode('latin-1', 'replace'))
            i += 2
    return bytes(out)


def literals(text):
    """Yields each run of adjacent string literals, joined."""
    run, end = [], None
    for m in LITERAL.finditer(text):
        if run and text[end:m.start()].strip() != '':
            yield b''.join(run)
            run = []
        run.append(m.group(2).encode('latin-1', 'replace') if m.group(2) is not None
                   else decode(m.group(3)))
        end = m.end()
    if run:
        yield b''.join(run)


def looks_like(kind, data):
    if len(data) < 2:
        return False
    if kind == 'klg':
        up = data.upper()
        return any(k in up for k in (b'INTERVAL', b'TON', b'UMSTIMMUNG', b'RETUNING',
                                     b'HARMONIE', b'PATTERN', b'LOGIK', b'LOGIC',
                                     b'MIDIKANAL', b'MIDICHANNEL', b'=', b'"'))
    return any(ch in data for ch in b'[]{}\\') or re.search(rb'\b[a-h][#&]?-?\d', data)


def main():
    repo, kind, out = sys.argv[1:4]
    os.makedirs(out, exist_ok=True)
    seeds = []
    for pattern in ('tests/**/*.' + kind, 'examples/**/*.' + kind):
        for path in glob.glob(os.path.join(repo, pattern), recursive=True):
            seeds.append(open(path, 'rb').read())
    if kind == 'gmn':
        # The score corpus (tests/corpus/gmn) is among the files above.
        corpus = os.path.join(repo, 'tests', 'corpus', 'gmn')
        # Where the scores come from travels with every copy of them.
        if os.path.exists(os.path.join(corpus, 'SOURCES.md')):
            shutil.copy(os.path.join(corpus, 'SOURCES.md'), os.path.join(out, 'SOURCES.md'))
    dirs = ['compiler', 'driver', 'engine'] if kind == 'klg' else ['guido', 'heads', 'engine', 'driver']
    for d in dirs:
        for path in glob.glob(os.path.join(repo, 'src', d, '*_test.cpp')):
            text = open(path, encoding='latin-1').read()
            seeds.extend(s for s in literals(text) if looks_like(kind, s))
    count = 0
    for s in seeds:
        name = hashlib.sha1(s).hexdigest()
        with open(os.path.join(out, name), 'wb') as f:
            f.write(s)
        count += 1
    print(f'{count} {kind} seeds in {out}')


if __name__ == '__main__':
    main()
