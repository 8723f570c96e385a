#!/usr/bin/env python3
"""Lists the parser messages whose text no file under tests/ holds.

Usage: tools/untested_parser_messages.py [project folder]

Reads the parser messages P0 to P228 (catalogue numbers 220120 to 220348)
from src/msg/messages.txt, turns each text into a pattern ("%s", "%d" and
the like match any text) and searches every file under tests/ for it.
Prints "P<n><TAB>text" for each message found nowhere, leaving out those
that no input can make the parser report (below), and ends with status 1
when it printed any.
"""
import os
import re
import sys

FIRST, LAST = 220120, 220348

# Messages that no code path of the parser reports, so no test can hold
# them: P0 (a placeholder), P12, P23, P41, P69 and P70 (IDREF values are not
# checked), P149 (a notation always resolves to its system identifier or
# its name), P174 (an undescribed upper half becomes UNUSED silently),
# P211, P218, P225.
UNREACHABLE = {0, 12, 23, 41, 69, 70, 149, 174, 211, 218, 225}


def unescape(text):
    return re.sub(r'\\(["\\ntr])',
                  lambda m: {'n': '\n', 't': '\t', 'r': '\r'}.get(m.group(1), m.group(1)), text)


def pattern(text):
    parts = re.split(r'%[-+ #0-9.]*l?[sdulc]', text)
    return re.compile('.*?'.join(re.escape(p.replace('%%', '%')) for p in parts))


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..')
    messages = {}
    with open(os.path.join(root, 'src/msg/messages.txt'), encoding='latin-1') as f:
        for line in f:
            line = line.rstrip('\n')
            if not line or line.startswith('#') or '\t' not in line:
                continue
            number, text = line.split('\t', 1)
            if FIRST <= int(number) <= LAST:
                messages[int(number) - FIRST] = unescape(text)
    texts = []
    for folder, _, files in os.walk(os.path.join(root, 'tests')):
        for name in files:
            with open(os.path.join(folder, name), encoding='latin-1') as f:
                texts.append(f.read())
    missing = 0
    for n, text in sorted(messages.items()):
        if n in UNREACHABLE:
            continue
        p = pattern(text)
        if not any(p.search(t) for t in texts):
            print('P%d\t%s' % (n, text))
            missing += 1
    return 1 if missing else 0


if __name__ == '__main__':
    sys.exit(main())
