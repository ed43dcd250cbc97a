#!/usr/bin/env python3
"""Lists functions longer than a limit in C++ sources, by counting braces.

A function is a brace block opened at namespace depth whose header (the text
before the brace) ends with ')' possibly followed by qualifiers; lambdas and
blocks inside a function count toward it. Comments and string literals are
skipped. Good enough to find long bodies, not a parser.

usage: long-functions.py [--limit N] PATH...
"""
import argparse
import pathlib
import re
import sys


def strip(text):
    # Blank out comments and string/char literals, keeping newlines for line numbers.
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith('//', i):
            j = text.find('\n', i)
            j = n if j < 0 else j
            out.append(' ' * (j - i))
            i = j
        elif text.startswith('/*', i):
            j = text.find('*/', i + 2)
            j = n if j < 0 else j + 2
            out.append(re.sub(r'[^\n]', ' ', text[i:j]))
            i = j
        elif text.startswith('R"', i):
            m = re.match(r'R"([^(]*)\(', text[i:])
            end = ')' + m.group(1) + '"'
            j = text.find(end, i)
            j = n if j < 0 else j + len(end)
            out.append(re.sub(r'[^\n]', ' ', text[i:j]))
            i = j
        elif c in '"\'':
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == '\\' else 1
            out.append(c + ' ' * (j - i - 1) + c)
            i = j + 1
        else:
            out.append(c)
            i += 1
    return ''.join(out)


HEADER = re.compile(r'\)\s*(const|override|final|noexcept|mutable|->[^{;]*|\s)*$')
SCOPE = re.compile(r'\b(namespace|class|struct|enum|union)\b[^;{()]*$')


def scan(path, limit):
    text = strip(path.read_text(errors='replace'))
    found = []
    stack = []  # per open brace: ('scope'|'function'|'block', start line, name)
    line = 1
    last = 0
    for i, c in enumerate(text):
        if c == '\n':
            line += 1
        elif c == '{':
            header = text[last:i]
            inside_function = any(kind == 'function' for kind, _, _ in stack)
            if inside_function:
                kind = 'block'
            elif SCOPE.search(header.split(';')[-1].split('}')[-1]):
                kind = 'scope'
            elif HEADER.search(header) or re.search(r'\)\s*:\s*[\s\S]*\)\s*$', header):
                kind = 'function'
            else:
                kind = 'block'
            name = ''
            if kind == 'function':
                m = re.findall(r'([~\w:<>]+)\s*\(', header)
                name = m[0] if m else '?'
                # a constructor's initializer list: the name is the first call
            stack.append((kind, line, name))
            last = i + 1
        elif c == '}':
            if stack:
                kind, start, name = stack.pop()
                if kind == 'function' and line - start + 1 > limit:
                    found.append((line - start + 1, str(path), start, name))
            last = i + 1
        elif c == ';':
            last = i + 1
    return found


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--limit', type=int, default=120)
    parser.add_argument('paths', nargs='+')
    args = parser.parse_args()
    results = []
    for root in args.paths:
        root = pathlib.Path(root)
        files = [root] if root.is_file() else sorted(
            p for p in root.rglob('*') if p.suffix in ('.cpp', '.h'))
        for f in files:
            results += scan(f, args.limit)
    for length, path, start, name in sorted(results, reverse=True):
        print(f'{length:5} {path}:{start} {name}')
    return 0


if __name__ == '__main__':
    sys.exit(main())
