#!/usr/bin/env python3
"""Reads the includes of one or more source folders and says where their files form a circle,
and which classes are defined over more than two .cpp files.

A file's module is its header's path without the suffix; a .cpp (or .c) file belongs to the
module of the class whose members it defines (MainWindowLayout.cpp defines MainWindow's members, so it is
part of mainwindow/view/MainWindow). Module A depends on module B when a file of A includes
B's header: to call B, A must include it. A circle of dependencies between modules is a circle
of includes or calls between files; calls through signals or callbacks given at run time are
not seen, as they should not be.

An include is resolved as the compiler resolves a quoted one here: beside the including file
first, then from the repository root (the include directory every target shares).

Usage: scripts/structure_check.py [FOLDER...]   (paths relative to the repository root; without
a folder, every folder of the tree that holds C or C++ sources, tests and benchmarks included)
Exit status 1 when a circle or a class over more than two .cpp files is found.
"""
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
# A member defined at the start of a line: "Type Class::name(" or "Class::Class(".
# Definitions start at the line's start; calls inside a body are indented.
DEFINITION = re.compile(r'^(?:[\w<>][\w:<>,*& ]*?\s[*&]?)?([A-Z]\w*)::~?\w+\s*\(', re.M)


SUFFIXES = ('.h', '.c', '.cpp')


def walk(folder):
    for dirpath, dirnames, names in os.walk(os.path.join(ROOT, folder)):
        # Build trees, fetched dependencies and packages are not the project's sources.
        dirnames[:] = sorted(d for d in dirnames if not d.startswith(('.', 'build')) and d != 'node_modules')
        for name in sorted(names):
            if name.endswith(SUFFIXES):
                yield os.path.relpath(os.path.join(dirpath, name), ROOT)


def source_folders():
    folders = []
    for name in sorted(os.listdir(ROOT)):
        if os.path.isdir(os.path.join(ROOT, name)) and not name.startswith(('.', 'build')):
            if next(walk(name), None) is not None:
                folders.append(name)
    return folders


def sources(folders):
    for folder in folders:
        yield from walk(folder)


def stem(path):
    return path[:path.rindex('.')]


def resolve(including, included, known):
    beside = os.path.normpath(os.path.join(os.path.dirname(including), included))
    if beside in known:
        return beside
    return os.path.normpath(included)


def main(folders):
    files = list(sources(folders))
    headers = {f for f in files if f.endswith('.h')}
    class_header = {}   # class name -> header module, for classes declared in these headers
    for h in headers:
        text = open(os.path.join(ROOT, h), encoding='utf-8').read()
        for name in re.findall(r'^(?:class|struct)\s+(\w+)[^;]*?$', text, re.M):
            class_header.setdefault(name, h[:-2])

    module_of = {}
    definers = {}       # class -> .cpp files defining its members
    for f in files:
        module = stem(f)
        if not f.endswith('.h'):
            text = open(os.path.join(ROOT, f), encoding='utf-8').read()
            defined = set(DEFINITION.findall(text)) & set(class_header)
            for name in defined:
                definers.setdefault(name, set()).add(f)
            if module + '.h' not in headers and len({class_header[n] for n in defined}) == 1:
                module = class_header[next(iter(defined))]
        module_of[f] = module

    graph = {}
    for f in files:
        text = open(os.path.join(ROOT, f), encoding='utf-8').read()
        for included in INCLUDE.findall(text):
            included = resolve(f, included, module_of)
            if included in module_of and module_of[included] != module_of[f]:
                graph.setdefault(module_of[f], set()).add(module_of[included])

    # Tarjan's strongly connected components.
    index, low, stack, on_stack, circles = {}, {}, [], set(), []
    counter = [0]

    def visit(v):
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on_stack.add(v)
        for w in graph.get(v, ()):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on_stack:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            component = []
            while True:
                w = stack.pop()
                on_stack.discard(w)
                component.append(w)
                if w == v:
                    break
            if len(component) > 1:
                circles.append(sorted(component))

    sys.setrecursionlimit(10000)
    for v in sorted(set(module_of.values())):
        if v not in index:
            visit(v)

    spread = {name: sorted(cpps) for name, cpps in definers.items() if len(cpps) > 2}
    modules = len(set(module_of.values()))
    edges = sum(len(v) for v in graph.values())
    print(f'{len(files)} files, {modules} modules, {edges} dependencies between modules')
    for circle in circles:
        print('circle: ' + ' <-> '.join(circle))
    for name, cpps in sorted(spread.items()):
        print(f'{name} is defined over {len(cpps)} .cpp files: ' + ', '.join(cpps))
    for name, cpps in sorted(definers.items()):
        if len(cpps) == 2:
            print(f'{name}: two .cpp files: ' + ', '.join(sorted(cpps)))
    if not circles and not spread:
        print('no circle; no class over more than two .cpp files')
    return 1 if circles or spread else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:] or source_folders()))
