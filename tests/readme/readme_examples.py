"""Runs the examples of the user's guide (README.md), the reference (docs/REFERENCE.md) and
the developers' guide (DEVELOPING.md) against the built program and checks what they print, so
that none of them can drift from the program. ctest runs it inside a private X server:

    tests/support/xsession.sh /usr/bin/python3 tests/readme/readme_examples.py \\
        --readme README.md --reference docs/REFERENCE.md --guide DEVELOPING.md \\
        --pellmor build/Pellmor --target-window build/tests/automation/tiptrace_target_window

How the files are read (the README first, then the reference files in the order given, then
the guide)
  Every ```console block is examples, also one indented under an item of a list. A line
  "$ COMMAND" is a command; the lines under it, up to the next "$" line or the end of the
  block, are what it prints on standard output.
  - A command is run by bash in a scratch folder that holds a copy of resources/samples and a
    run.sh that runs the given Pellmor, with "Pellmor" on the PATH, and with HOME, the XDG
    folders and TMPDIR of its own: nothing touches the user's files. The ports 1616 and 1617
    in a command are each replaced by a free port of this run.
  - It must end with exit code 0, or with N when the line ends in "# exit code N".
  - A command that ends in "&" runs in the background: what is shown under it is the first
    lines it prints. It is ended (SIGTERM) where the README's next "## " section begins, and
    must then end with exit code 0.
  - "Pellmor" or "./run.sh" alone opens the window: it must show, and is then ended (SIGTERM)
    with exit code 0.
  - A command that opens the capture overlay ("--shot" without "--region", a POST to
    "/screenshot") gets what a user would do: a drag around the word "Cancel" and a double
    click inside. A "/screenshot" whose answer is shown as "screenshot cancelled" (a service
    without a display) must answer without an overlay.
  The screen shows the automation tests' target window (the buttons "Save", "Cancel" and
  "Save as") for the whole run, and the window has recognised resources/samples/sample.png
  once (pasted into it) before the first example, so the history holds one entry.

It also checks that the folder table of the guide names every folder of the tree (as git lists
them), and no other; that every path the files name is in the tree (or, under build/, in the
build it runs); that every link of one file to itself or another (`[text](docs/REFERENCE.md#limits)`)
leads to a file there and, with a "#", to a heading of it; and that every name of code the
guide gives is in some source file.

How output is compared (the reply's shape, and the texts that say what happened)
  - "HTTP/1.1 ..." starts a head (curl -i or -D -): the status line must be the same; each
    header shown must be there with a matching value (headers not shown are not checked).
  - A body of JSON values (one document, or one per line) is compared value by value: objects
    have the same keys in the same order; arrays the same length, unless the README's ends in
    the string "…", which stands for further elements like the one before it; numbers have
    the same kind (whole or not) and "code" the same value; true, false and null are the same.
  - Strings and lines of text match when they are the same, where "…" stands for any text and
    a run of digits for any run of digits. A line that is "…" alone stands for any lines.
"""

import argparse
import json
import os
import queue
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

GIVE_UP = 600  # seconds: only ends a wait for something that is not coming
OVERLAY_TITLE = "截图识别 - 拖拽选择区域"
ELLIPSIS = "…"

failures = []


def fail(where, message):
    failures.append(f"{where}: {message}")
    print(f"FAIL {where}: {message}", flush=True)


# ---------------------------------------------------------------------------------------------
# Reading the README


class Step:
    def __init__(self, where, line_no, command, expected, exit_code, background):
        self.where = where
        self.line_no = line_no
        self.command = command
        self.expected = expected
        self.exit_code = exit_code
        self.background = background


def read_examples(path, first_section=0):
    """The console blocks of one file as (section, [Step]) in its order; sections are counted on
    from first_section, so that a background command never outlives its own file."""
    name = os.path.basename(path)
    blocks = []
    section = first_section
    fence = None
    indent = ""  # of a block under an item of a list, taken off each of its lines
    steps = None
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    for no, line in enumerate(lines, 1):
        if fence is None:
            m = re.match(r"^( *)(```+)\s*(\S*)", line)
            if m:
                indent, fence = m.group(1), m.group(2)
                steps = [] if m.group(3) == "console" else None
            elif line.startswith("## "):
                section += 1
            continue
        if line.startswith(indent):
            line = line[len(indent):]
        if line.startswith(fence) and line.strip() == fence:
            if steps is not None:
                blocks.append((section, steps))
            fence = None
            continue
        if steps is None:
            continue
        if line.startswith("$ "):
            command = line[2:]
            exit_code = 0
            m = re.search(r"\s+# exit code (\d+)$", command)
            if m:
                exit_code = int(m.group(1))
                command = command[: m.start()]
            background = command.rstrip().endswith("&")
            if background:
                command = command.rstrip()[:-1].rstrip()
            steps.append(Step(name, no, command, [], exit_code, background))
        elif steps:
            steps[-1].expected.append(line)
        elif line.strip():
            fail(f"{name}:{no}", "a console block must start with a \"$ \" command line")
    return blocks, section + 1


# ---------------------------------------------------------------------------------------------
# Comparing


def text_pattern(expected):
    """A regular expression for a string of the README: "…" is any text, digits any digits."""
    out = []
    for piece in re.split(r"(…|\d+)", expected):
        if piece == ELLIPSIS:
            out.append(".*")
        elif piece and piece.isdigit():
            out.append(r"\d+")
        else:
            out.append(re.escape(piece))
    return re.compile("".join(out), re.DOTALL)


def text_matches(expected, actual):
    return text_pattern(expected).fullmatch(actual) is not None


def json_values(text):
    """The JSON values one after another in text, or None when it is not all JSON."""
    decoder = json.JSONDecoder()
    values = []
    i = 0
    text = text.strip()
    while i < len(text):
        try:
            value, end = decoder.raw_decode(text, i)
        except ValueError:
            return None
        values.append(value)
        i = end
        while i < len(text) and text[i].isspace():
            i += 1
    return values


def kind(value):
    if isinstance(value, bool) or value is None:
        return repr(value)
    if isinstance(value, (int, float)):
        return "whole number" if isinstance(value, int) else "fraction"
    return type(value).__name__


def compare_json(expected, actual, path, key=None):
    """Differences between a README value and a printed one, as a list of texts."""
    if isinstance(expected, dict):
        if not isinstance(actual, dict):
            return [f"{path}: expected an object, got {kind(actual)}"]
        if list(expected) != list(actual):
            return [f"{path}: keys {list(actual)}, README shows {list(expected)}"]
        out = []
        for k in expected:
            out += compare_json(expected[k], actual[k], f"{path}.{k}", k)
        return out
    if isinstance(expected, list):
        if not isinstance(actual, list):
            return [f"{path}: expected an array, got {kind(actual)}"]
        open_ended = bool(expected) and expected[-1] == ELLIPSIS
        shown = expected[:-1] if open_ended else expected
        if len(actual) < len(shown) or (not open_ended and len(actual) != len(shown)):
            return [f"{path}: {len(actual)} elements, README shows {len(expected)}"]
        out = []
        for i, value in enumerate(actual):
            if i < len(shown):
                out += compare_json(shown[i], value, f"{path}[{i}]")
            elif shown:
                out += compare_shape(shown[-1], value, f"{path}[{i}]")
        return out
    if isinstance(expected, str):
        if not isinstance(actual, str):
            return [f"{path}: expected a string, got {kind(actual)}"]
        if not text_matches(expected, actual):
            return [f"{path}: {json.dumps(actual, ensure_ascii=False)[:300]} does not match "
                    f"{json.dumps(expected, ensure_ascii=False)}"]
        return []
    if kind(expected) != kind(actual):
        return [f"{path}: expected {kind(expected)}, got {kind(actual)}"]
    if key == "code" and expected != actual:
        return [f"{path}: code {actual}, README shows {expected}"]
    if isinstance(expected, bool) and expected != actual:
        return [f"{path}: {actual}, README shows {expected}"]
    return []


def compare_shape(expected, actual, path):
    """Keys and kinds only: an element beyond those the README shows."""
    if isinstance(expected, dict):
        if not isinstance(actual, dict) or list(expected) != list(actual):
            return [f"{path}: not shaped like the element before it"]
        out = []
        for k in expected:
            out += compare_shape(expected[k], actual[k], f"{path}.{k}")
        return out
    if isinstance(expected, list):
        return [] if isinstance(actual, list) else [f"{path}: expected an array"]
    if kind(expected) != kind(actual):
        return [f"{path}: expected {kind(expected)}, got {kind(actual)}"]
    return []


def compare_lines(expected, actual, where):
    """Lines of text; a line that is "…" alone stands for any lines."""
    def match(e, a):
        if not e:
            return not a
        if e[0] == ELLIPSIS:
            return any(match(e[1:], a[i:]) for i in range(len(a) + 1))
        return bool(a) and text_matches(e[0], a[0]) and match(e[1:], a[1:])
    if not match(expected, actual):
        return [f"{where}: printed\n    " + "\n    ".join(actual or ["(nothing)"])
                + "\n  README shows\n    " + "\n    ".join(expected or ["(nothing)"])]
    return []


def compare_head(expected, actual, where):
    out = []
    if not actual or actual[0] != expected[0]:
        out.append(f"{where}: status {actual[0] if actual else '(none)'!r}, README shows {expected[0]!r}")
    headers = {}
    for line in actual[1:]:
        name, _, value = line.partition(":")
        headers.setdefault(name.strip().lower(), []).append(value.strip())
    for line in expected[1:]:
        name, _, value = line.partition(":")
        values = headers.get(name.strip().lower(), [])
        if not any(text_matches(value.strip(), v) for v in values):
            out.append(f"{where}: header {name.strip()}: {values or '(missing)'}, README shows {value.strip()!r}")
    return out


def split_head(lines):
    if not lines or not lines[0].startswith("HTTP/"):
        return None, lines
    for i, line in enumerate(lines):
        if not line.strip():
            return lines[:i], lines[i + 1:]
    return lines, []


def compare_output(expected_lines, actual_text, where):
    actual_lines = actual_text.replace("\r\n", "\n").split("\n")
    while actual_lines and not actual_lines[-1].strip(" \f"):
        actual_lines.pop()
    expected_lines = list(expected_lines)
    while expected_lines and not expected_lines[-1].strip():
        expected_lines.pop()
    out = []
    expected_head, expected_body = split_head(expected_lines)
    actual_head, actual_body = split_head(actual_lines)
    if expected_head is not None:
        if actual_head is None:
            return [f"{where}: printed no HTTP head, README shows {expected_head[0]!r}"]
        out += compare_head(expected_head, actual_head, where)
    elif actual_head is not None:
        return [f"{where}: printed an HTTP head the README does not show"]
    expected_json = json_values("\n".join(expected_body)) if expected_body else None
    if expected_json:
        actual_json = json_values("\n".join(actual_body))
        if actual_json is None:
            return out + [f"{where}: printed what is not JSON:\n    " + "\n    ".join(actual_body)[:2000]]
        if len(actual_json) != len(expected_json):
            return out + [f"{where}: printed {len(actual_json)} JSON values, README shows {len(expected_json)}:\n    "
                          + "\n    ".join(actual_body)[:2000]]
        for i, (e, a) in enumerate(zip(expected_json, actual_json)):
            out += compare_json(e, a, f"{where} value {i + 1}")
        return out
    return out + compare_lines(expected_body, actual_body, where)


# ---------------------------------------------------------------------------------------------
# The desktop


def run_quiet(args, timeout=GIVE_UP):
    return subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout, text=True)


def active_window_name():
    r = run_quiet(["xdotool", "getactivewindow", "getwindowname"], timeout=60)
    return r.stdout.strip() if r.returncode == 0 else ""


def wait_for(condition, process=None, timeout=GIVE_UP):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if condition():
            return True
        if process is not None and process.poll() is not None:
            return condition()
        time.sleep(0.05)
    return False


def mark_region(around):
    """What a user does in the capture overlay: a drag around a word, a double click inside."""
    x, y, w, h = around
    left, top, right, bottom = x - 20, y - 15, x + w + 20, y + h + 15
    cx, cy = (left + right) // 2, (top + bottom) // 2
    run_quiet(["xdotool", "mousemove", str(left), str(top), "sleep", "0.1", "mousedown", "1", "sleep", "0.1",
               "mousemove", str(cx), str(cy), "sleep", "0.1", "mousemove", str(right), str(bottom), "sleep", "0.1",
               "mouseup", "1", "sleep", "0.3", "mousemove", str(cx), str(cy), "sleep", "0.1",
               "click", "--repeat", "2", "--delay", "60", "1"])


def visible_window(name, process):
    found = []

    def shown():
        r = run_quiet(["xdotool", "search", "--onlyvisible", "--name", name], timeout=60)
        found[:] = r.stdout.split()
        return bool(found)
    return found[0] if wait_for(shown, process) else None


def start_session(args, **kwargs):
    """A process in a session of its own, so that it and whatever it starts can be ended."""
    return subprocess.Popen(args, start_new_session=True, **kwargs)


def end_session(process):
    try:
        os.killpg(process.pid, signal.SIGTERM)
    except ProcessLookupError:
        pass
    try:
        return process.wait(timeout=GIVE_UP)
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        return process.wait()


class LineReader:
    """Collects the lines a process prints, so that a wait for them can give up."""

    def __init__(self, stream):
        self.lines = queue.Queue()
        self.text = []
        threading.Thread(target=self._read, args=(stream,), daemon=True).start()

    def _read(self, stream):
        for line in stream:
            self.text.append(line)
            self.lines.put(line)
        self.lines.put(None)

    def first(self, count, process):
        out = []
        end = time.monotonic() + GIVE_UP
        while len(out) < count and time.monotonic() < end:
            try:
                line = self.lines.get(timeout=0.5)
            except queue.Empty:
                continue
            if line is None:
                break
            out.append(line.rstrip("\n"))
        return out


# ---------------------------------------------------------------------------------------------
# The run


class Run:
    def __init__(self, options):
        self.options = options
        self.root = tempfile.mkdtemp(prefix="karvo-readme-")
        self.work = os.path.join(self.root, "work")
        home = os.path.join(self.root, "home")
        runtime = os.path.join(self.root, "runtime")
        bindir = os.path.join(self.root, "bin")
        tmp = os.path.join(self.root, "tmp")
        for d in (self.work, home, bindir, tmp):
            os.makedirs(d)
        os.makedirs(runtime, mode=0o700)
        os.chmod(runtime, 0o700)
        source = options.source
        shutil.copytree(os.path.join(source, "resources", "samples"), os.path.join(self.work, "resources", "samples"))
        pellmor = os.path.abspath(options.pellmor)
        os.symlink(pellmor, os.path.join(bindir, "Pellmor"))
        with open(os.path.join(self.work, "run.sh"), "w") as f:
            f.write(f'#!/bin/sh\n# Stands for ./run.sh: the program is built already.\nexec "{pellmor}" "$@"\n')
        os.chmod(os.path.join(self.work, "run.sh"), 0o755)
        self.env = dict(os.environ)
        for name in ("QT_QPA_PLATFORM", "XDG_CONFIG_DIRS", "XDG_DATA_DIRS"):
            self.env.pop(name, None)
        self.env.update({
            "HOME": home,
            "XDG_CONFIG_HOME": os.path.join(home, ".config"),
            "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
            "XDG_CACHE_HOME": os.path.join(home, ".cache"),
            "XDG_RUNTIME_DIR": runtime,
            "TMPDIR": tmp,
            "PATH": bindir + os.pathsep + self.env.get("PATH", "/usr/bin:/bin"),
            "LC_ALL": "C.UTF-8",
        })
        # Each port an example names, for a free one of this run: examples may run two services.
        self.ports = {}
        held = []
        for shown in ("1616", "1617"):
            s = socket.socket()
            s.bind(("127.0.0.1", 0))
            held.append(s)
            self.ports[shown] = str(s.getsockname()[1])
        for s in held:
            s.close()
        self.background = []  # (process, where) until the section ends
        self.target = None
        self.buttons = {}

    def close(self):
        self.end_background()
        if self.target is not None:
            end_session(self.target)
        shutil.rmtree(self.root, ignore_errors=True)

    def start_target_window(self):
        self.target = start_session([self.options.target_window], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                    stderr=subprocess.DEVNULL, text=True, env=self.env)
        reader = LineReader(self.target.stdout)
        for line in reader.first(4, self.target):
            fields = line.split("\t")
            if fields[0] == "geometry":
                self.buttons[fields[5]] = tuple(int(v) for v in fields[1:5])
        if "Cancel" not in self.buttons:
            raise SystemExit("the target window did not show its buttons")

    def seed_history(self):
        """The window recognises the sample once (a paste), as a user's first result."""
        window = start_session([self.options.pellmor], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE, text=True, env=self.env, cwd=self.work)
        errors = LineReader(window.stderr)
        history = os.path.join(self.env["XDG_DATA_HOME"], "Karvo", "history", "history.json")
        try:
            wid = visible_window("^Karvo$", window)
            if wid is None:
                raise SystemExit("the window did not show:\n" + "".join(errors.text))
            # xclip stays behind to serve the clipboard: it must not hold a pipe of ours.
            subprocess.run(["xclip", "-selection", "clipboard", "-t", "image/png", "-i",
                            os.path.join(self.work, "resources", "samples", "sample.png")],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=GIVE_UP, check=True)
            geometry = dict(re.findall(r"(\w+)=(\d+)", run_quiet(["xdotool", "getwindowgeometry", "--shell", wid]).stdout))
            x = int(geometry["X"]) + int(geometry["WIDTH"]) // 2
            y = int(geometry["Y"]) + int(geometry["HEIGHT"]) // 2
            run_quiet(["xdotool", "windowactivate", "--sync", wid, "mousemove", str(x), str(y), "click", "1"])
            run_quiet(["xdotool", "key", "ctrl+v"])
            if not wait_for(lambda: os.path.exists(history) and os.path.getsize(history) > 0, window):
                raise SystemExit("the pasted picture left no history entry:\n" + "".join(errors.text))
        finally:
            end_session(window)

    def end_background(self):
        for process, where in self.background:
            code = end_session(process)
            if code != 0:
                fail(where, f"ended with exit code {code} on SIGTERM")
        self.background = []

    def command_text(self, step):
        command = re.sub(r"\b(1616|1617)\b", lambda m: self.ports[m.group(1)], step.command)
        if re.search(r"--server\b", command) and "--port" not in command:
            command = re.sub(r"--server\b", f"--server --port {self.ports['1616']}", command, count=1)
        return command

    def opens_overlay(self, step, command):
        if "/screenshot" in command:
            # A service without a screen answers at once; an overlay there would wait for nobody.
            return not any("screenshot cancelled" in line for line in step.expected)
        return bool(re.search(r"--shot\b", command) and "--region" not in command)

    def opens_window(self, command):
        return command.strip() in ("Pellmor", "./run.sh")

    def run_step(self, step):
        where = f"{step.where}:{step.line_no} {step.command}"
        command = self.command_text(step)
        process = start_session(["bash", "-c", command], cwd=self.work, env=self.env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        if step.background:
            out = LineReader(process.stdout)
            errors = LineReader(process.stderr)
            printed = out.first(len(step.expected), process)
            self.background.append((process, where))
            problems = compare_output(step.expected, "\n".join(printed), "its first lines")
            if problems:
                problems[-1] += "\n  standard error:\n" + "".join(errors.text)[-3000:]
            for p in problems:
                fail(where, p)
            return
        if self.opens_window(command):
            if visible_window("^Karvo$", process) is None:
                fail(where, "no window showed")
            code = end_session(process)
            output, errors = process.communicate()
        else:
            if self.opens_overlay(step, command):
                if wait_for(lambda: active_window_name() == OVERLAY_TITLE, process):
                    mark_region(self.buttons["Cancel"])
                else:
                    fail(where, "the capture overlay did not show")
            try:
                output, errors = process.communicate(timeout=GIVE_UP)
            except subprocess.TimeoutExpired:
                end_session(process)
                output, errors = process.communicate()
            code = process.returncode
        if code != step.exit_code:
            fail(where, f"exit code {code}, README shows {step.exit_code}\n  standard error:\n{errors[-3000:]}")
        for p in compare_output(step.expected, output, "output"):
            fail(where, p + ("\n  standard error:\n" + errors[-3000:] if errors else ""))


def check_folder_map(guide):
    """The folder table of the guide names every folder of the tree, and only those."""
    source = os.path.dirname(os.path.abspath(guide))
    name = os.path.basename(guide)
    with open(guide, encoding="utf-8") as f:
        text = f.read()
    if "\n## Folders\n" not in text:
        fail(name, "has no \"## Folders\" section")
        return
    table = text.split("\n## Folders\n", 1)[-1].split("\n\n", 2)
    shown = set(re.findall(r"^\| `([^`/]+)/` \|", "\n".join(table[:2]), re.MULTILINE))
    listed = subprocess.run(["git", "-C", source, "ls-files"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                            text=True)
    if listed.returncode == 0 and listed.stdout:
        folders = {path.split("/", 1)[0] for path in listed.stdout.splitlines() if "/" in path}
    else:  # not a git checkout: the folders there are, less the build trees
        folders = {name for name in os.listdir(source)
                   if os.path.isdir(os.path.join(source, name)) and not name.startswith(("build", ".git", ".deps"))}
    if shown != folders:
        fail(f"{name} ## Folders", f"the tree has {sorted(folders - shown)} that the table does not name, "
                                      f"the table names {sorted(shown - folders)} that the tree does not have")


def source_files(source):
    """The files of the tree (as git lists them), or None outside a git checkout."""
    listed = subprocess.run(["git", "-C", source, "ls-files"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                            text=True)
    return listed.stdout.splitlines() if listed.returncode == 0 and listed.stdout else None


def check_named_things(path, source, build, documents, names_of_code):
    """What a file sends its reader to is there: every path it names (in backticks or in a
    ```sh block) under a folder of the tree, or under build/ in the build the examples ran with;
    and, with names_of_code, every name of code it gives (a class, a function, a CMake helper, a
    test) somewhere in the sources, that is in a file other than the documents. A rename or a split of the code then fails here, not in a
    new developer's search."""
    where = os.path.relpath(os.path.abspath(path), source)
    with open(path, encoding="utf-8") as f:
        text = f.read()
    files = source_files(source)
    if files is None:
        return
    tops = {path.split("/", 1)[0] for path in files if "/" in path}
    folders = {path.rsplit("/", 1)[0] for path in files if "/" in path}
    folders |= {"/".join(f.split("/")[:i]) for f in folders for i in range(1, f.count("/") + 1)}
    sh_blocks = "\n".join(re.findall(r"^ *```sh\n(.*?)^ *```", text, re.MULTILINE | re.DOTALL))
    quoted = re.findall(r"`([^`\n]+)`", text) + sh_blocks.split()
    paths = set()
    for piece in quoted:
        for word in re.split(r"[\s'\"()=]+", piece):
            word = word.rstrip(".,;:")
            if "/" in word and word.split("/", 1)[0] in tops | {"build"} and "*" not in word:
                paths.add(word)
    for path in sorted(paths):
        if path.startswith("build/"):
            inside = path[len("build/"):].rstrip("/")
            if inside.startswith("bench/") and not os.path.isdir(os.path.join(build, "bench")):
                continue  # a build without benchmarks
            if not os.path.exists(os.path.join(build, inside)):
                fail(where, f"names {path}, which the build {build} does not have")
        elif not (path.rstrip("/") in files or path.rstrip("/") in folders
                  or os.path.exists(os.path.join(source, path))):
            fail(where, f"names {path}, which the tree does not have")
    if not names_of_code:
        return

    names = {n for n in re.findall(r"`([A-Za-z_]\w*)`", text)
             if "_" in n or re.search(r"[a-z][A-Z]", n)}
    names |= set(re.findall(r"ctest -R (\w+)", sh_blocks))
    not_sources = [":!" + os.path.relpath(os.path.abspath(d), source) for d in documents]
    for name in sorted(names):
        found = subprocess.run(["git", "-C", source, "grep", "-q", "-w", name, "--", ".", *not_sources],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if found.returncode != 0:
            fail(where, f"names `{name}`, which no source file has")


def heading_anchors(text):
    """The anchors a Markdown viewer gives the headings of a text, as GitHub makes them: lower
    case, punctuation (backticks too) dropped, blanks made hyphens, a repeated one numbered."""
    anchors = set()
    seen = {}
    fence = None
    for line in text.split("\n"):
        m = re.match(r"^ *(```+)", line)
        if m:
            fence = None if fence and m.group(1) == fence else (fence or m.group(1))
            continue
        if fence:
            continue
        m = re.match(r"^#{1,6} +(.*?) *#*$", line)
        if not m:
            continue
        anchor = re.sub(r"[^\w\- ]", "", m.group(1).lower()).replace(" ", "-")
        count = seen.get(anchor, 0)
        seen[anchor] = count + 1
        anchors.add(anchor if count == 0 else f"{anchor}-{count}")
    return anchors


def check_links(paths, source):
    """Every link of the documents to a file of the tree leads there and, with a "#", to a
    heading of it: a heading renamed or a section moved to another file fails here, not in a
    reader's click."""
    anchors = {}
    for path in paths:
        where = os.path.relpath(os.path.abspath(path), source)
        with open(path, encoding="utf-8") as f:
            text = f.read()
        text = re.sub(r"^ *```.*?^ *```", "", text, flags=re.MULTILINE | re.DOTALL)
        for target in re.findall(r"\]\(([^)\s]+)\)", text):
            if re.match(r"^[a-z]+:", target):
                continue  # an address outside the tree
            file_part, _, anchor = target.partition("#")
            linked = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(path)), file_part)) \
                if file_part else os.path.abspath(path)
            if not os.path.exists(linked):
                fail(where, f"links to {target}, and there is no {os.path.relpath(linked, source)}")
                continue
            if not anchor:
                continue
            if linked not in anchors:
                with open(linked, encoding="utf-8") as f:
                    anchors[linked] = heading_anchors(f.read())
            if anchor not in anchors[linked]:
                fail(where, f"links to {target}, and {os.path.relpath(linked, source)} has no heading #{anchor}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--readme", required=True)
    parser.add_argument("--reference", action="append", default=[],
                        help="a file of the reference; its examples run after the README's, in the order given")
    parser.add_argument("--guide", required=True)
    parser.add_argument("--pellmor", required=True)
    parser.add_argument("--target-window", required=True)
    options = parser.parse_args()
    options.pellmor = os.path.abspath(options.pellmor)
    options.target_window = os.path.abspath(options.target_window)

    options.source = os.path.dirname(os.path.abspath(options.readme))

    check_folder_map(options.guide)
    documents = (options.readme, *options.reference, options.guide)
    build = os.path.dirname(options.pellmor)
    for path in documents:
        check_named_things(path, options.source, build, documents, names_of_code=path == options.guide)
    check_links(documents, options.source)
    blocks, next_section = read_examples(options.readme)
    if not blocks:
        fail("README.md", "no console examples found")
    for path in (*options.reference, options.guide):
        more, next_section = read_examples(path, next_section)
        blocks += more
    run = Run(options)
    try:
        run.start_target_window()
        run.seed_history()
        section = None
        count = 0
        for block_section, steps in blocks:
            if block_section != section:
                run.end_background()
                section = block_section
            for step in steps:
                count += 1
                print(f"[{count}] {step.where}:{step.line_no} $ {step.command}", flush=True)
                run.run_step(step)
        run.end_background()
    finally:
        run.close()
    if failures:
        print(f"\n{len(failures)} of the checks of the README, the reference and the guide do not hold:",
              file=sys.stderr)
        for f in failures:
            print("  " + f, file=sys.stderr)
        return 1
    print(f"all {count} examples of the README, the reference and the guide hold")
    return 0


if __name__ == "__main__":
    sys.exit(main())
