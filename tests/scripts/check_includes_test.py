#!/usr/bin/env python3
"""The include checker on small trees made for each case."""

import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

CHECKER = Path(__file__).resolve().parents[2] / "scripts" / "check_includes.py"

# Headers that every case's tree holds, so that its includes resolve.
HEADERS = [
    "src/platform/services.h",
    "src/platform/linux/terminal.h",
    "src/platform/memory/fake_clock.h",
    "src/platform/posix/posix_files.h",
    "src/console/console_screen.h",
    "src/input/keyboard_ctrl.h",
    "src/scores/global.h",
    "src/scores/score_file.h",
    "src/game/main_loop.h",
    "src/merge/merge_round.h",
    "tests/support/game_fixture.h",
]


class IncludeRule(unittest.TestCase):
    def check(self, path, *includes):
        """Runs the checker on a tree whose file `path` has the given includes."""
        with tempfile.TemporaryDirectory() as root:
            for header in HEADERS:
                (Path(root) / header).parent.mkdir(parents=True, exist_ok=True)
                (Path(root) / header).write_text("#pragma once\n")
            source = Path(root) / path
            source.parent.mkdir(parents=True, exist_ok=True)
            source.write_text("// A file of the case.\n" + "".join(f'#include "{i}"\n' for i in includes))
            run = subprocess.run([sys.executable, CHECKER, root], capture_output=True, text=True)
            return run.returncode, run.stdout

    def test_breaks_fail_with_file_line_and_rule(self):
        cases = [
            # A backend from the game.
            ("src/game/drawing.cpp", "platform/linux/terminal.h", "game may include only platform, console"),
            ("src/game/drawing.cpp", "platform/memory/fake_clock.h", "game may include only platform, console"),
            # A higher layer from a lower one.
            ("src/console/boxes.cpp", "input/keyboard_ctrl.h", "console may include only platform, console"),
            ("src/input/keyboard_ctrl.cpp", "game/main_loop.h", "input may include only platform, console"),
            # The merge tool sees the score-file format, not the rest of scores/.
            ("src/merge/table_merge.cpp", "scores/global.h", "merge may include only platform, platform/posix"),
            ("src/scores/score_file.cpp", "scores/global.h", "scores/score_file may include only platform"),
            # One backend from another.
            ("src/platform/memory/temp_system.cpp", "platform/linux/terminal.h", "platform/memory may include only"),
            # The tests' support code from src/.
            ("src/game/drawing.cpp", "support/game_fixture.h", "not a file of the tree"),
        ]
        for path, include, rule in cases:
            with self.subTest(path=path, include=include):
                code, output = self.check(path, "platform/services.h", include)
                self.assertEqual(code, 1)
                self.assertIn(f'{path}:3: "{include}"', output)
                self.assertIn(rule, output)

    def test_allowed_includes_pass(self):
        cases = [
            ("src/game/drawing.cpp", "scores/global.h"),
            ("src/input/keyboard_ctrl.cpp", "scores/global.h"),
            ("src/merge/table_merge.cpp", "scores/score_file.h"),
            ("src/merge/table_merge.cpp", "platform/posix/posix_files.h"),
            ("src/platform/linux/terminal.cpp", "platform/posix/posix_files.h"),
            ("src/platform/linux/terminal.cpp", "terminal.h"),  # beside the file
            ("tests/game/drawing_test.cpp", "platform/memory/fake_clock.h"),
            ("tests/game/drawing_test.cpp", "support/game_fixture.h"),
            ("bench/render_bench.cpp", "platform/linux/terminal.h"),
        ]
        for path, include in cases:
            with self.subTest(path=path, include=include):
                self.assertEqual(self.check(path, include), (0, ""))

    def test_a_folder_without_a_row_fails(self):
        code, output = self.check("src/sound/tone.cpp", "platform/services.h")
        self.assertEqual(code, 1)
        self.assertIn("src/sound/tone.cpp:1: its folder has no row in the include rule", output)


if __name__ == "__main__":
    unittest.main()
