#!/usr/bin/env python3
"""The documentation checks against small trees made here: each fault they
exist for (a setting missing from the page, a stale row, a renamed script or
program flag, a wrong exit status, an unknown build option, a library linking
upwards or missing from the layout, a link to no file or heading) must fail them, and a tree that agrees
must pass.

  usage: test_checkers.py
A small program compiled into the scratch tree stands for one of the build's
programs; cmake's own --help stands for the tools' flags.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import textwrap
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_commands  # noqa: E402
import check_layout  # noqa: E402
import check_links  # noqa: E402
import check_settings  # noqa: E402


def write(root, path, text):
    full = os.path.join(root, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, "w") as f:
        f.write(textwrap.dedent(text))
    return full


class Tree(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="docs-checkers-")

    def tearDown(self):
        shutil.rmtree(self.root, ignore_errors=True)


class Settings(Tree):
    PAGE = """\
        | name | default |
        |---|---|
        | `OV_FRAME_LIMIT`, `IVN_PATCH_TIER` | 60, "high" |
        | `OV_SHADOWS` | on |
        | `LANG` | outside |
        | `OV_BUILD_THING` | ON |
        """
    FILES = {
        "CMakeLists.txt": 'option(OV_BUILD_THING "a thing" ON)\n',
        "engine/app/frame.cpp": 'int limit() { return EnvGet("OV_FRAME_LIMIT") ? 1 : 0; }\n'
                                'bool shadows() { return ReadSwitch("OV_SHADOWS"); }  // a wrapper\n'
                                'const char* kLocale[] = {"LANG"};\n',
        "launcher/core/tier.cpp": 'const char* t = OV::EnvGet("IVN_PATCH_TIER");\n',
        "tests/engine/base/env_test.cpp": 'EnvGet("OV_ENV_SCRATCH");  // the env layer\'s own scratch name\n',
    }

    def tree(self, changes=()):
        """A fresh tree with `changes`: (path, text) added, or replacing a file of FILES."""
        root = tempfile.mkdtemp(dir=self.root)
        files = dict(self.FILES)
        files.update(changes)
        for path, text in files.items():
            write(root, path, text)
        write(root, "docs/configuration.md", self.PAGE)
        return root

    def test_agreeing_page_passes(self):
        self.assertEqual(check_settings.compare(self.tree()), ({}, []))

    def test_faults_name_the_rows(self):
        renamed = self.FILES["engine/app/frame.cpp"].replace("OV_FRAME_LIMIT", "OV_FRAME_CAP")
        cases = [
            # (what changes, the change, missing names, stale names)
            ("a new switch in the code", ("engine/gpu/gpu.cpp", 'EnvGet("OV_GPU_NEW");\n'), ["OV_GPU_NEW"], []),
            ("a literal read through a wrapper", ("engine/gpu/gpu.cpp", 'Switch("OV_GPU_W");\n'), ["OV_GPU_W"], []),
            ("a test program's setting", ("tests/host/host.cpp", 'EnvInt("OV_HOST_X", 0);\n'), ["OV_HOST_X"], []),
            ("an outside variable", ("platform/x.cpp", 'std::getenv("XDG_X");\n'), ["XDG_X"], []),
            ("a Python script's read", ("tools/gen/gen.py", 'os.environ.get("OV_GEN_DIR")\n'), ["OV_GEN_DIR"], []),
            ("a new cache variable", ("tools/x/CMakeLists.txt", 'set(OV_X_SIZE 4 CACHE STRING "x")\n'),
             ["OV_X_SIZE"], []),
            ("an internal cache variable", ("tools/x/CMakeLists.txt", 'set(OV_X_DIR d CACHE INTERNAL "")\n'), [], []),
            ("a tree kept in a build folder", ("engine/build-x/y.cpp", 'EnvGet("OV_BUILT");\n'), [], []),
            ("a switch renamed in the code", ("engine/app/frame.cpp", renamed), ["OV_FRAME_CAP"], ["OV_FRAME_LIMIT"]),
        ]
        for what, change, missing, stale in cases:
            with self.subTest(what):
                got_missing, got_stale = check_settings.compare(self.tree([change]))
                self.assertEqual(sorted(got_missing), missing)
                self.assertEqual(got_stale, stale)

    def test_the_report_says_what_to_add_and_remove(self):
        root = self.tree([("engine/gpu/gpu.cpp", 'EnvGet("OV_GPU_NEW");\n')])
        with open(os.path.join(root, "docs/configuration.md"), "a") as f:
            f.write("| `OV_GONE` | off |\n")
        p = subprocess.run([sys.executable, check_settings.__file__, root], capture_output=True, text=True)
        self.assertEqual(p.returncode, 1)
        self.assertIn("add a row for each (read by the code, not on the page): OV_GPU_NEW", p.stdout)
        self.assertIn("OV_GPU_NEW  (engine/gpu/gpu.cpp:1)", p.stdout)
        self.assertIn("remove each row (on the page, read nowhere): OV_GONE", p.stdout)


class Commands(Tree):
    """A page of commands against a fixture script and a fixture program."""

    def setUp(self):
        super().setUp()
        write(self.root, "scripts/demo", """\
            #!/usr/bin/env bash
            # usage: scripts/demo <build> [--open]
            [ "${2:-}" = "--open" ] && echo open
            """)
        # A program that ignores flags it does not know, as `launcher patch` does;
        # its source names the one flag it takes.
        source = write(self.root, "tools/hello/main.cpp", """\
            #include <cstdio>
            #include <cstring>
            int main(int argc, char** argv) {
              if (argc > 1 && !std::strcmp(argv[1], "--help")) { std::puts("usage: hello [--loud]"); return 2; }
              for (int i = 1; i < argc; i++) if (!std::strcmp(argv[i], "--loud")) std::puts("HELLO");
              return 0;
            }
            """)
        self.build = os.path.join(self.root, "build")
        os.makedirs(os.path.join(self.build, "tools"))
        subprocess.run(["g++", "-o", os.path.join(self.build, "tools", "hello"), source], check=True)

    def failures(self, page):
        write(self.root, "README.md", page)
        checker = check_commands.Checker(self.root, self.build)
        checker._targets = {"hello", "all"}
        checker._options = {"OV_BUILD_TESTS"}
        checker.page("README.md")
        return checker.failures

    def test_faults_fail_the_page(self):
        cases = [
            # (what, the command shown, a word of the failure; None: passes)
            ("a program's flag", "build/tools/hello --loud", None),
            ("its usage status", "build/tools/hello --help   # status 2", None),
            ("a script's flag", "bash scripts/demo build --open", None),
            ("a build option", "cmake -S . -B b -G Ninja -DOV_BUILD_TESTS=ON -DCMAKE_BUILD_TYPE=Release", None),
            ("a target", "cmake --build b -j 6 --target hello", None),
            ("a renamed program flag", "build/tools/hello --lowd", "names the flag --lowd"),
            ("a renamed script flag", "bash scripts/demo build --opne", "does not know --opne"),
            ("a missing script", "bash scripts/demo2 build", "no such"),
            ("a wrong status", "build/tools/hello --help", "status 2, not 0"),
            ("a program not built", "build/tools/bye", "status 127"),
            ("an unknown build option", "cmake -S . -B b -DOV_BUILD_TEST=ON", "no build option OV_BUILD_TEST"),
            ("an unknown target", "cmake --build b --target helo", "no target helo"),
            ("a cmake flag", "cmake -S . -B b --fersh", "knows no --fersh"),
            ("a repository file", "bash scripts/demo build --open tests/none.txt", "no such file"),
        ]
        for what, command, failure in cases:
            with self.subTest(what):
                got = self.failures("```sh\n%s\n```\n" % command)
                if failure is None:
                    self.assertEqual(got, [])
                else:
                    self.assertTrue(got and any(failure in g for g in got), got)

    def test_blocks_of_a_page_share_a_scratch_folder(self):
        page = "```sh\nmkdir -p made && echo x > made/file\n```\n\ntext\n\n```sh\ncat made/file game/Docs/readme.txt\n```\n"
        self.assertEqual(self.failures(page), [])

    def test_other_blocks_and_comments_are_not_commands(self):
        page = "```text\nbash scripts/none\n```\n```sh\n# bash scripts/none\n```\n"
        self.assertEqual(self.failures(page), [])


class Layout(Tree):
    LIBRARIES = {
        "engine/base/CMakeLists.txt": "add_library(ov_base STATIC a.cpp)\n",
        "engine/file/CMakeLists.txt": "add_library(ov_file STATIC b.cpp)\ntarget_link_libraries(ov_file PUBLIC\n  ov_base z)\n",
        "launcher/ui/page/CMakeLists.txt": "add_library(ivn_ui_page STATIC c.cpp)\n"
                                           "target_link_libraries(ivn_ui_page PUBLIC ov_file)\n",
    }
    PAGE = "- `engine/base/` \u2014 base\n- `engine/file/` \u2014 files\n- `launcher/ui/` \u2014 the interface\n"

    def problems(self, page=PAGE, changes=()):
        root = tempfile.mkdtemp(dir=self.root)
        files = dict(self.LIBRARIES)
        files.update(changes)
        for path, text in files.items():
            write(root, path, text)
        return check_layout.problems(root, "README.md", page)

    def test_agreeing_page_passes(self):
        self.assertEqual(self.problems(), [])

    def test_faults_are_named(self):
        upward = "- `engine/file/` \u2014 files\n- `engine/base/` \u2014 base\n- `launcher/ui/` \u2014 ui\n"
        cases = [
            # (what, page, changes, a word of the one problem)
            ("a link upwards", upward, (), "ov_file (engine/file/) links ov_base of engine/base/, listed below it"),
            ("a library on no line", PAGE_WITHOUT_UI, (), "does not list launcher/ui/page/ (library ivn_ui_page)"),
            ("a new library", Layout.PAGE, [("engine/net/CMakeLists.txt", "add_library(ov_net STATIC n.cpp)\n")],
             "does not list engine/net/"),
            ("a folder that is gone", Layout.PAGE + "- `engine/gone/` \u2014 old\n", (), "engine/gone/, which does not"),
        ]
        for what, page, changes, problem in cases:
            with self.subTest(what):
                got = self.problems(page, changes)
                self.assertEqual(len(got), 1, got)
                self.assertIn(problem, got[0])


class Links(Tree):
    def broken(self, readme):
        write(self.root, "README.md", readme)
        write(self.root, "docs/release.md", "# Releases\n\n## Build options (`CMake`)\n\n```sh\n# not a heading\n```\n")
        write(self.root, "docs/picture.png", "")
        return check_links.broken(self.root)

    def test_links(self):
        cases = [
            # (what, the link, a word of the one problem; None: it leads somewhere)
            ("a page", "[r](docs/release.md)", None),
            ("a heading with code and brackets", "[r](docs/release.md#build-options-cmake)", None),
            ("a picture", "![p](docs/picture.png)", None),
            ("an outside address", "[w](https://example.invalid/x)", None),
            ("a page that is gone", "[t](docs/testing.md)", "docs/testing.md leads to no file"),
            ("a heading that is gone", "[r](docs/release.md#signing-keys)", "names no heading of docs/release.md"),
            ("a comment in a block", "[r](docs/release.md#not-a-heading)", "names no heading"),
        ]
        for what, link, problem in cases:
            with self.subTest(what):
                got = self.broken("# Title\n\nSee %s.\n" % link)
                if problem is None:
                    self.assertEqual(got, [])
                else:
                    self.assertEqual(len(got), 1, got)
                    self.assertIn(problem, got[0])


PAGE_WITHOUT_UI = "- `engine/base/` \u2014 base\n- `engine/file/` \u2014 files\n"


if __name__ == "__main__":
    unittest.main()
