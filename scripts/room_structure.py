#!/usr/bin/env python3
"""Reads the includes and member definitions of one folder ("room") and reports:

  - circles between its files: X.h and X.cpp count as one unit X; X depends on Y when a
    file of X includes "<room>/Y.h". Every group of units that reach each other is listed.
  - classes whose members are defined in more than two .cpp files.

Usage: scripts/room_structure.py <room> [<room> ...]     (e.g. http, or mainwindow/flows)
Exit code 1 when either is found. Run from the repository's top folder.
"""
import os
import re
import sys


def units(room):
    out = {}
    for dirpath, _, names in os.walk(room):
        for name in names:
            stem, ext = os.path.splitext(name)
            if ext in (".h", ".cpp"):
                out.setdefault(os.path.join(dirpath, stem), []).append(os.path.join(dirpath, name))
    return out


def include_graph(room, unit_files):
    graph = {u: set() for u in unit_files}
    include = re.compile(r'^\s*#\s*include\s+"([^"]+)\.h"', re.M)
    for unit, files in unit_files.items():
        for path in files:
            with open(path, encoding="utf-8") as f:
                for target in include.findall(f.read()):
                    if target in graph and target != unit:
                        graph[unit].add(target)
    return graph


def circles(graph):
    """Strongly connected components of more than one unit (Tarjan)."""
    index, low, stack, on, found = {}, {}, [], set(), []
    counter = [0]

    def visit(v):
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on.add(v)
        for w in graph[v]:
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            group = []
            while True:
                w = stack.pop()
                on.discard(w)
                group.append(w)
                if w == v:
                    break
            if len(group) > 1:
                found.append(sorted(group))

    sys.setrecursionlimit(10000)
    for v in sorted(graph):
        if v not in index:
            visit(v)
    return found


def classes_over_files(unit_files):
    declared = set()
    decl = re.compile(r"^\s*(?:class|struct)\s+(\w+)[^;]*$", re.M)
    for files in unit_files.values():
        for path in files:
            with open(path, encoding="utf-8") as f:
                declared.update(decl.findall(f.read()))
    # A member defined at the start of a line: "Type Class::member(" or "Class::Class(".
    member = re.compile(r"^(?![\s#/]).*?\b((?:\w+::)+)~?(?:\w+|operator\W+)\s*\(", re.M)
    where = {}
    for files in unit_files.values():
        for path in files:
            if not path.endswith(".cpp"):
                continue
            with open(path, encoding="utf-8") as f:
                for chain in member.findall(f.read()):
                    owner = chain.split("::")[0]
                    if owner in declared:
                        where.setdefault(owner, set()).add(path)
    return {c: sorted(p) for c, p in where.items() if len(p) > 2}


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    bad = False
    for room in sys.argv[1:]:
        unit_files = units(room)
        for group in circles(include_graph(room, unit_files)):
            bad = True
            print(f"{room}: circle: " + " <-> ".join(group))
        for cls, paths in sorted(classes_over_files(unit_files).items()):
            bad = True
            print(f"{room}: class {cls} is defined in {len(paths)} .cpp files: " + ", ".join(paths))
        if not bad:
            print(f"{room}: {len(unit_files)} units, no circle, no class over more than two .cpp files")
    sys.exit(1 if bad else 0)


if __name__ == "__main__":
    main()
