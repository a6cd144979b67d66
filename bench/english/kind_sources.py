#!/usr/bin/python3
"""Writes the text of the terminal sessions and code listings and the pages of Chinese
interface strings of the English reading benchmark's screen kinds (english_bench.sh):

    kind_sources.py tune|confirm OUTDIR

OUTDIR/term/NAME.txt: terminal sessions as a terminal shows them, each a real command's output
on this machine after its prompt: a manual page (man, 80 columns, plain ASCII), `ls -l`, a
database shell's table (sqlite3), a Python session (each statement run, its value or error as
the interpreter prints it) and a C compiler's errors (gcc on a short file with faults).
OUTDIR/code/NAME.txt: code listings cut from source files that Debian ships (tune: Python's
standard library; confirm: C examples of libraries' -dev packages), 38 lines from a definition.
OUTDIR/ui/ui-K.html: windows of an interface (menu bar, a form, buttons, a list) whose labels
are the Simplified Chinese messages of installed programs' catalogs that mix CJK and Latin
(tune: apt, dpkg, coreutils; confirm: git, grep, findutils, diffutils), as they stand.
Each set has its own commands, files and catalogs, so that what is tuned on the one is
confirmed on the other.
"""
import contextlib
import gettext
import html
import io
import os
import re
import subprocess
import sys
import tempfile
import traceback

PROMPT = {"tune": "user@lab:~$ ", "confirm": "admin@gw01:/srv$ "}

MANUALS = {"tune": ("ls", 2, 40), "confirm": ("grep", 2, 40)}
LISTINGS = {"tune": "/usr/lib/python3.11/json", "confirm": "/usr/share/doc/git-doc"}

DATABASE = {
    "tune": ("table", """
CREATE TABLE weather (city TEXT, temp_lo INT, temp_hi INT, prcp REAL, date TEXT);
INSERT INTO weather VALUES ('San Francisco', 46, 50, 0.25, '1994-11-27'),
  ('San Francisco', 43, 57, 0, '1994-11-29'), ('Hayward', 37, 54, NULL, '1994-11-29'),
  ('Oakland', 41, 62, 0.1, '1994-12-01');
""", ["SELECT * FROM weather;",
      "SELECT city, max(temp_hi) AS hi, date('1994-11-27', '+3 days') AS later FROM weather GROUP BY city;"]),
    "confirm": ("psql", """
CREATE TABLE packages (name TEXT, version TEXT, size INT, installed TEXT);
INSERT INTO packages VALUES ('libc6', '2.36-9+deb12u4', 12984, '2024-02-10'),
  ('openssl', '3.0.11-1~deb12u2', 2307, '2024-01-31'), ('zlib1g', '1:1.2.13.dfsg-1', 168, '2023-06-12'),
  ('curl', '7.88.1-10+deb12u5', 503, '2024-02-10'), ('git', '1:2.39.2-1.1', 44121, NULL);
""", ["SELECT name, version, size FROM packages WHERE size > 500 ORDER BY size DESC;",
      "SELECT count(*) AS n, sum(size) AS total, julianday('2024-02-10') - julianday(min(installed)) AS days FROM packages;"]),
}

REPL = {
    "tune": [
        "words = ['cat', 'window', 'defenestrate']",
        "for w in words: print(w, len(w))",
        "import os.path",
        "os.path.exists('/etc'), os.path.lexists('/etc'), os.path.isdir('/etc/hostname')",
        "sorted({'b': 1, 'a': 2}.items())",
        "'{:>8} | {:<6}|'.format('value', 0)",
        "int('0x1F', 16)",
        "[n for n in range(20) if n % 3 == 0]",
        "status = {'Éléonore': 'inactive', 'Kim': 'active'}",
        "status['Kim'] == 'inactive'",
        "divmod(7, 0)",
    ],
    "confirm": [
        "import json, datetime",
        "json.dumps({'id': 1, 'tags': ['a', 'b'], 'ok': None})",
        "datetime.date(2024, 2, 29) + datetime.timedelta(days=1)",
        "primes = [p for p in range(2, 40) if all(p % d for d in range(2, p))]",
        "primes",
        "'|'.join(['GLOBAL', 'LOCAL', 'TEMP'])",
        "round(0.1 + 0.2, 10), 1e-3, 0o17, 0b101",
        "users = {'Olga': 'admin', 'Li': 'guest'}",
        "for name, role in users.items(): print(f'{name:<6}{role}')",
        "users['Bob']",
        "bytes.fromhex('4c 6c 31 49')",
    ],
}

C_FAULTS = {
    "tune": ("parse.c", """#include <stdio.h>
#include <string.h>

int count_words(const char *line)
{
    int n = 0, inside = 0;
    for (size_t i = 0; i < strlen(line); i++) {
        if (line[i] == ' ' || line[i] == '|')
            inside = 0;
        else if (!inside) {
            inside = 1;
            n++
        }
    }
    return n;
}

int main(void)
{
    char buf[256];
    while (fgets(buf, sizeof buf, stdin))
        printf("%d\\n", count_words(buf, 0));
    return undefined_total;
}
"""),
    "confirm": ("store.c", """#include <stdlib.h>
#include <stdint.h>

struct record {
    uint32_t id;
    char name[32];
};

static struct record *load(const char *path)
{
    struct record *r = malloc(sizeof *r);
    r->id = strtoul(path, NULL, 10)
    return r;
}

int main(int argc, char **argv)
{
    struct record *r = load(argv[1]);
    r->size = 10;
    free(r, argc);
    return 0;
}
"""),
}

CODE = {
    "tune": [("/usr/lib/python3.11/shutil.py", r"^def copyfileobj"), ("/usr/lib/python3.11/textwrap.py", r"^    def _wrap_chunks"),
             ("/usr/lib/python3.11/json/decoder.py", r"^def py_scanstring"), ("/usr/lib/python3.11/posixpath.py", r"^def expanduser")],
    "confirm": [("/usr/share/doc/libzstd-dev/examples/streaming_compression.c", r"^static void compressFile_orDie"),
                ("/usr/share/doc/libexpat1-dev/examples/outline.c", r"^main\(|^int main"),
                ("/usr/share/doc/libidn2-dev/examples/lookup.c", r"^main|^int main"),
                ("/usr/share/doc/libjansson4/examples/json_process.c", r"^static void read_conf")],
}

CATALOGS = {"tune": ["apt", "dpkg", "coreutils", "libapt-pkg6.0"], "confirm": ["git", "grep", "findutils", "diffutils", "bash"]}


def run(command, **kw):
    env = dict(os.environ, LANG="C", LC_ALL="C", MANWIDTH="80", MAN_KEEP_FORMATTING="0")
    out = subprocess.run(command, capture_output=True, text=True, env=env, **kw)
    return (out.stdout + out.stderr).splitlines()


def manual(which):
    name, start, count = MANUALS[which]
    lines = run(f"man -P cat {name} | col -bx", shell=True)
    return [PROMPT[which] + f"man {name} | cat"] + lines[start:start + count]


def listing(which):
    folder = LISTINGS[which]
    return [PROMPT[which] + f"ls -l {folder} | head -30"] + run(["ls", "-l", "--time-style=long-iso", folder])[:30]


def database(which):
    mode, schema, queries = DATABASE[which]
    lines = []
    with tempfile.TemporaryDirectory() as tmp:
        db = os.path.join(tmp, "shop.db")
        subprocess.run(["sqlite3", db], input=schema, text=True, check=True)
        for q in queries:
            if mode == "table":
                lines += ["sqlite> " + q] + run(["sqlite3", "-table", db, q])
            else:
                lines += ["shop=> " + q] + run(["sqlite3", "-header", "-separator", " | ", db, q])
                lines.append("")
    return [PROMPT[which] + "sqlite3 shop.db"] + lines


def repl(which):
    lines = [PROMPT[which] + "python3", "Python 3.11.2 (main, Mar 13 2023, 12:18:29) [GCC 12.2.0] on linux",
             'Type "help", "copyright", "credits" or "license" for more information.']
    scope = {}
    for statement in REPL[which]:
        lines.append(">>> " + statement)
        if statement.startswith("for "):
            lines.append("...")
        out = io.StringIO()
        with contextlib.redirect_stdout(out):
            try:
                try:
                    code = compile(statement, "<stdin>", "eval")
                except SyntaxError:
                    exec(compile(statement, "<stdin>", "exec"), scope)
                else:
                    value = eval(code, scope)
                    if value is not None:
                        print(repr(value))
            except Exception as e:
                print("Traceback (most recent call last):")
                print('  File "<stdin>", line 1, in <module>')
                print("".join(traceback.format_exception_only(type(e), e)).rstrip())
        lines += out.getvalue().splitlines()
    return lines + [">>> exit()"]


def compiler(which):
    name, source = C_FAULTS[which]
    with tempfile.TemporaryDirectory() as tmp:
        with open(os.path.join(tmp, name), "w") as f:
            f.write(source)
        out = run(["gcc", "-fdiagnostics-color=never", "-Wall", "-c", name], cwd=tmp)
    return [PROMPT[which] + f"gcc -Wall -c {name}"] + out[:36]


def code(path, start):
    with open(path, encoding="utf-8") as f:
        lines = f.read().expandtabs(8).splitlines()
    first = next(i for i, line in enumerate(lines) if re.search(start, line))
    return [line.rstrip() for line in lines[first:first + 38]]


def cjk_latin(text):
    return re.search(r"[\u4e00-\u9fff]", text) and re.search(r"[A-Za-z]{2}", text)


def messages(which):
    """The catalogs' Chinese messages that mix CJK and Latin, one line each, short enough for
    a label."""
    out = []
    for domain in CATALOGS[which]:
        try:
            catalog = gettext.translation(domain, "/usr/share/locale", ["zh_CN"])
        except OSError:
            continue
        for text in catalog._catalog.values():
            if not isinstance(text, str):
                continue
            text = " ".join(text.replace("%s", "FILE").replace("%d", "3").replace("%lu", "12").split())
            if cjk_latin(text) and 8 <= len(text) <= 60 and "%" not in text and "\\" not in text:
                out.append(text)
    return sorted(set(out))[::max(1, len(set(out)) // 150)][:150]


def ui_page(title, labels):
    rows = []
    for i, label in enumerate(labels):
        e = html.escape(label)
        kind = i % 4
        if kind == 0:
            rows.append(f'<div class="row"><label>{e}</label><input value="/var/cache/apt"></div>')
        elif kind == 1:
            rows.append(f'<div class="row"><input type="checkbox" checked> {e}</div>')
        elif kind == 2:
            rows.append(f'<li>{e}</li>')
        else:
            rows.append(f'<div class="row"><button>{e[:20]}</button> <span class="hint">{e}</span></div>')
    return f"""<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>{html.escape(title)}</title><style>
body {{ margin: 0; font-family: "Noto Sans CJK SC", "DejaVu Sans", sans-serif; font-size: 13px; background: #f2f2f2; }}
.menu {{ background: #e4e4e4; padding: 4px 10px; border-bottom: 1px solid #bbb; }}
.menu span {{ margin-right: 18px; }}
.win {{ width: 760px; margin: 14px; background: #fff; border: 1px solid #aaa; padding: 10px 16px; }}
.row {{ margin: 5px 0; }}
label {{ display: inline-block; width: 330px; }}
input {{ font: inherit; }}
button {{ font: inherit; padding: 2px 10px; margin-right: 8px; }}
.hint {{ color: #555; }}
li {{ margin: 3px 0; }}
</style></head><body>
<div class="menu"><span>文件(F)</span><span>编辑(E)</span><span>查看(V)</span><span>工具(T)</span><span>帮助(H)</span></div>
<div class="win"><ul>
{chr(10).join(rows)}
</ul></div>
</body></html>
"""


def write(path, lines):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")


def main():
    which, out = sys.argv[1], sys.argv[2]
    write(os.path.join(out, "term", "man.txt"), manual(which))
    write(os.path.join(out, "term", "ls.txt"), listing(which))
    write(os.path.join(out, "term", "sql.txt"), database(which))
    write(os.path.join(out, "term", "repl.txt"), repl(which))
    write(os.path.join(out, "term", "cc.txt"), compiler(which))
    for path, start in CODE[which]:
        name = os.path.splitext(os.path.basename(path))[0]
        write(os.path.join(out, "code", f"{name}.txt"), code(path, start))
    labels = messages(which)
    os.makedirs(os.path.join(out, "ui"), exist_ok=True)
    for k in range(0, len(labels), 30):
        with open(os.path.join(out, "ui", f"ui-{k // 30 + 1}.html"), "w", encoding="utf-8") as f:
            f.write(ui_page("设置", labels[k:k + 30]))


if __name__ == "__main__":
    main()
