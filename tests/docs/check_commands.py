#!/usr/bin/env python3
"""Runs or checks every command shown in README.md and docs/*.md.

  usage: check_commands.py REPO_ROOT BUILD_DIR

A command is a line of a fenced ```sh block (a trailing backslash joins the
next line). A trailing "# status N" is the exit status it must end with (0
when absent). "build/" in a command stands for BUILD_DIR. The blocks of one
page run in order in one scratch folder, which starts with a small folder of
game files, game/.

Run: the build's programs (build/...) and plain helpers (mkdir, cp, echo). A
gtest program must run at least one test; a benchmark program is asked for its
list (--benchmark_list_tests) and must list at least one benchmark. Every long
flag given to one of the build's programs must also be named in the sources
(as "--flag" or "--flag=..."), or by the program's --help for googletest's and
Google Benchmark's own flags, so that a renamed flag fails even where a
program ignores flags it does not know.

Checked, not run (they install, build, take minutes or open a window): bash
scripts, cmake, ctest, programs of other build folders (build-asan/...) and the
launcher's windowed run. Each script and repository file named must exist;
each flag must be one the script names or the tool's --help lists; the first
word after a script (a mode such as "long") must appear in it; each -DNAME must
be a build option; each --target a target of BUILD_DIR; each ctest -R must
match a test; a program of another build folder must exist in BUILD_DIR.
"""
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

PAGES = ("README.md",)
REPO_TOPS = ("bench", "data", "docs", "engine", "launcher", "platform", "rml", "scripts", "tests", "tools")
SOURCE_TOPS = ("engine", "launcher", "platform", "rml", "tools", "tests", "bench")
HELPERS = {"cd", "cp", "echo", "ls", "mkdir", "printf", "rm", "cat", "touch"}
RUN_TIMEOUT = 120
FENCE = re.compile(r"^```sh\s*\n(.*?)^```", re.S | re.M)
STATUS = re.compile(r"\s+#\s*status\s+(\d+)\s*$")
COMMENT = re.compile(r"\s+#.*$")
BUILD_WORD = re.compile(r"(?<![\w./$-])build/")
ASSIGNMENT = re.compile(r"^[A-Za-z_][A-Za-z0-9_]*=")
LONG_FLAG_LITERAL = re.compile(r'"(--[A-Za-z0-9][A-Za-z0-9_-]*)[="]')


class Checker:
    def __init__(self, root, build):
        self.root, self.build = root, build
        self.failures, self.ran, self.checked = [], 0, 0
        self._help, self._targets, self._tests, self._flags, self._options = {}, None, None, None, None

    # --- What the tree and the tools know ---

    def tool_help(self, *argv):
        if argv not in self._help:
            try:
                p = subprocess.run(list(argv), capture_output=True, text=True, timeout=60)
                self._help[argv] = p.stdout + p.stderr
            except (OSError, subprocess.TimeoutExpired):
                self._help[argv] = ""
        return self._help[argv]

    def targets(self):
        if self._targets is None:
            text = self.tool_help("cmake", "--build", self.build, "--target", "help")
            self._targets = {line.split(":")[0].strip() for line in text.splitlines() if ":" in line}
        return self._targets

    def ctest_names(self):
        if self._tests is None:
            text = self.tool_help("ctest", "--test-dir", self.build, "-N")
            self._tests = re.findall(r"Test\s+#\d+:\s+(\S+)", text)
        return self._tests

    def source_flags(self):
        if self._flags is None:
            self._flags = set()
            for top in SOURCE_TOPS:
                for folder, dirs, files in os.walk(os.path.join(self.root, top)):
                    dirs[:] = [d for d in dirs if d != "node_modules"]
                    for f in files:
                        if f.endswith((".cpp", ".h", ".c")):
                            with open(os.path.join(folder, f), encoding="utf-8", errors="replace") as fh:
                                self._flags.update(LONG_FLAG_LITERAL.findall(fh.read()))
        return self._flags

    def build_options(self):
        if self._options is None:
            sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
            import check_settings
            self._options = set(check_settings.build_options(self.root))
        return self._options

    # --- One command ---

    def fail(self, where, command, why):
        self.failures.append("%s: %s\n    %s" % (where, command, why))

    def check_repo_paths(self, where, command, words):
        for word in words:
            for part in re.split(r"[\s=]+", word):
                part = part.replace("$PWD/", "")
                if part.split("/")[0] in REPO_TOPS and "/" in part:
                    if not os.path.exists(os.path.join(self.root, part)):
                        self.fail(where, command, "no such file in the repository: " + part)

    def check_script(self, where, command, args):
        script = args[0]
        path = os.path.join(self.root, script)
        if not os.path.isfile(path):
            self.fail(where, command, "no such script: " + script)
            return
        with open(path, encoding="utf-8", errors="replace") as f:
            text = f.read()
        rest = args[1:]
        for i, a in enumerate(rest):
            if a.startswith("-"):
                flag = a.split("=")[0]
                if not re.search(r"(?<![\w-])" + re.escape(flag) + r"(?![\w-])", text):
                    self.fail(where, command, "%s does not know %s" % (script, flag))
            elif i == 0 and not a.isdigit() and a != "build" and "/" not in a:
                if not re.search(r"\b" + re.escape(a) + r"\b", text):
                    self.fail(where, command, "%s has no mode %s" % (script, a))

    def check_tool_flags(self, where, command, tool, args, help_text):
        expect_target = False
        for a in args:
            if expect_target:
                for t in a.split(","):
                    if t not in self.targets():
                        self.fail(where, command, "no target %s in %s" % (t, self.build))
                expect_target = False
                continue
            if not a.startswith("-") or a == "-":
                continue
            if tool == "cmake" and a.startswith("-D"):
                name = a[2:].split("=")[0].split(":")[0]
                if not name.startswith("CMAKE_") and name not in self.build_options():
                    self.fail(where, command, "no build option " + name)
                continue
            flag = a.split("=")[0]
            if flag == "--target":
                expect_target = True
            short = re.match(r"^-[A-Za-z]", flag) and len(flag) > 2 and not flag.startswith("--")
            name = flag[:2] if short else flag
            if not re.search(r"(?<![\w-])" + re.escape(name) + r"(?![\w-])", help_text):
                self.fail(where, command, "%s knows no %s" % (tool, name))

    def check_ctest_patterns(self, where, command, args):
        for i, a in enumerate(args[:-1]):
            if a == "-R" and not any(re.search(args[i + 1], n) for n in self.ctest_names()):
                self.fail(where, command, "ctest -R %s matches no test in %s" % (args[i + 1], self.build))

    def check_program_flags(self, where, command, program, args):
        for a in args:
            if not a.startswith("--"):
                continue
            flag = a.split("=")[0]
            if flag.startswith(("--gtest_", "--benchmark_")):
                if flag not in self.tool_help(program, "--help"):
                    self.fail(where, command, "%s knows no %s" % (os.path.basename(program), flag))
            elif flag not in self.source_flags():
                self.fail(where, command, "no program of the tree names the flag " + flag)

    def classify(self, words):
        """('run'|'check', kind) for a command's words (assignments skipped)."""
        i = 0
        while i < len(words) and ASSIGNMENT.match(words[i]):
            i += 1
        if i == len(words):
            return "run", "helper", i
        program = words[i]
        if program == "bash":
            return "check", "script", i
        if program in ("cmake", "ctest"):
            return "check", program, i
        if program.startswith(self.build + "/"):
            windowed = program.endswith("/launcher") and not {"patch", "--help"} & set(words[i + 1:])
            return ("check" if windowed else "run"), "program", i
        if re.match(r"^build-[\w-]+/", program):
            return "check", "other-build", i
        if program in HELPERS:
            return "run", "helper", i
        return "check", "unknown", i

    def check(self, where, command, words, kind, i):
        self.checked += 1
        args = words[i + 1:]
        self.check_repo_paths(where, command, words)
        if kind == "script":
            self.check_script(where, command, args)
        elif kind == "cmake":
            help_text = self.tool_help("cmake", "--help") + self.tool_help("cmake", "--build")
            self.check_tool_flags(where, command, "cmake", args, help_text)
        elif kind == "ctest":
            self.check_tool_flags(where, command, "ctest", args, self.tool_help("ctest", "--help"))
            self.check_ctest_patterns(where, command, args)
        elif kind == "other-build":
            rel = words[i].split("/", 1)[1]
            here = os.path.join(self.build, rel)
            if not os.path.exists(here):
                self.fail(where, command, "%s is not a program of the build (no %s)" % (words[i], here))
            else:
                self.check_program_flags(where, command, here, args)
        elif kind == "program":
            if not os.path.exists(words[i]):
                self.fail(where, command, "not built: " + words[i])
            self.check_program_flags(where, command, words[i], args)
        else:
            self.fail(where, command, "not a command this check knows how to run or check")

    def run(self, where, command, line, words, i, status, scratch, env):
        self.ran += 1
        self.check_repo_paths(where, command, words)
        program = words[i] if i < len(words) else ""
        if program.startswith(self.build + "/"):
            self.check_program_flags(where, command, program, words[i + 1:])
        bench = "/bench/bench_" in program
        if bench:
            line += " --benchmark_list_tests=true"
        try:
            p = subprocess.run(["bash", "-c", line], cwd=scratch, env=env, capture_output=True, text=True,
                               timeout=RUN_TIMEOUT)
        except subprocess.TimeoutExpired:
            self.fail(where, command, "still running after %d s" % RUN_TIMEOUT)
            return
        out = p.stdout + p.stderr
        if p.returncode != status:
            tail = "\n      ".join(out.strip().splitlines()[-8:])
            self.fail(where, command, "ended with status %d, not %d:\n      %s" % (p.returncode, status, tail))
        elif "Running 0 tests" in out:
            self.fail(where, command, "its filter matches no test")
        elif bench and not p.stdout.strip():
            self.fail(where, command, "its filter matches no benchmark")

    # --- Pages ---

    def commands_of(self, text):
        for block in FENCE.finditer(text):
            first_line = text.count("\n", 0, block.start()) + 2
            lines = block.group(1).split("\n")
            n = 0
            while n < len(lines):
                start, line = n, lines[n]
                while line.endswith("\\") and n + 1 < len(lines):
                    n += 1
                    line = line[:-1] + " " + lines[n].strip()
                n += 1
                if line.strip() and not line.strip().startswith("#"):
                    yield first_line + start, line.strip()

    def page(self, name):
        with open(os.path.join(self.root, name), encoding="utf-8") as f:
            text = f.read()
        scratch = tempfile.mkdtemp(prefix="docs-commands-")
        try:
            os.makedirs(os.path.join(scratch, "game", "Docs"))
            os.makedirs(os.path.join(scratch, "home"))
            with open(os.path.join(scratch, "game", "Docs", "readme.txt"), "w") as f:
                f.write("Ironvale demo release\n")
            env = dict(os.environ, HOME=os.path.join(scratch, "home"), SDL_VIDEODRIVER="dummy",
                       SDL_AUDIODRIVER="dummy", ALSOFT_DRIVERS="null", OV_NO_MSG_BOX="1")
            for var in ("DISPLAY", "WAYLAND_DISPLAY"):
                env.pop(var, None)
            for number, shown in self.commands_of(text):
                where = "%s:%d" % (name, number)
                m = STATUS.search(shown)
                status = int(m.group(1)) if m else 0
                line = COMMENT.sub("", STATUS.sub("", shown))
                line = BUILD_WORD.sub(self.build + "/", line)
                try:
                    words = shlex.split(line)
                except ValueError as e:
                    self.fail(where, shown, "cannot be split into words: %s" % e)
                    continue
                mode, kind, i = self.classify(words)
                if mode == "run":
                    self.run(where, shown, line, words, i, status, scratch, env)
                else:
                    self.check(where, shown, words, kind, i)
        finally:
            shutil.rmtree(scratch, ignore_errors=True)


def pages(root):
    docs = os.path.join(root, "docs")
    found = [p for p in PAGES if os.path.exists(os.path.join(root, p))]
    if os.path.isdir(docs):
        found += sorted("docs/" + f for f in os.listdir(docs) if f.endswith(".md"))
    return found


def main(argv):
    if len(argv) != 3:
        print("usage: check_commands.py REPO_ROOT BUILD_DIR", file=sys.stderr)
        return 2
    checker = Checker(os.path.abspath(argv[1]), os.path.abspath(argv[2]))
    for name in pages(checker.root):
        checker.page(name)
    for failure in checker.failures:
        print("FAIL " + failure)
    print("check_commands: %d commands run, %d checked, %d failures" %
          (checker.ran, checker.checked, len(checker.failures)))
    return 1 if checker.failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
