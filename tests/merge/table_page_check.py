#!/usr/bin/env python3
"""The merge tool's web page as a browser shows it, and never half-written.

  table_page_check.py MERGE_BINARY OUTPUT_FOLDER

1. Uploads with hostile names are merged with --html and --json; headless
   Chromium loads the page from a local web server. The ten rows read as the
   table holds them, as text; no script runs and nothing but the page is
   requested. Screenshots at a desktop's and a phone's width go to
   OUTPUT_FOLDER.
2. While the tool merges 1,000 uploads under --watch, a reader loads the page
   over and over: every copy it reads is whole.

Exit status 0 passed, 1 failed, 77 skipped (no Chromium).
"""
import html.parser
import http.server
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import uuid

SKIPPED = 77

# Names as players may upload them: a name never holds "=", so no markup
# with attributes; these need none to run or load something unescaped.
HOSTILE = [
    ("<script>alert(1)</script>", 90),
    ("<style>body{background:url(x)}</style>", 80),
    ('"><b>bold</b>', 70),
    ("</td></tr></table><h1>X</h1>", 60),
    ("&amp;&lt;", 50),
    ("Caf\x82\xdb", 40),  # code page 437: e acute, full block
    ("Ann", 30),
]
SHOWN = {"Caf\x82\xdb": "Caf\u00e9\u2588"}


def upload(folder, lines):
    name = "{%s}" % str(uuid.uuid4()).upper()
    with open(os.path.join(folder, name), "wb") as file:
        file.write(b"".join(line.encode("latin-1") + b"\r\n" for line in lines))
    return name


class Rows(html.parser.HTMLParser):
    """The text of each cell of the table's body, and every tag seen."""

    def __init__(self):
        super().__init__()
        self.rows, self.tags, self._in_body, self._cell = [], [], False, None

    def handle_starttag(self, tag, attrs):
        self.tags.append(tag)
        if tag == "tbody":
            self._in_body = True
        elif self._in_body and tag == "tr":
            self.rows.append([])
        elif self._in_body and tag == "td":
            self._cell = ""

    def handle_endtag(self, tag):
        if tag == "tbody":
            self._in_body = False
        elif tag == "td" and self._cell is not None:
            self.rows[-1].append(self._cell)
            self._cell = None

    def handle_data(self, data):
        if self._cell is not None:
            self._cell += data


def chromium():
    for name in ("chromium", "chromium-browser", "google-chrome"):
        path = shutil.which(name)
        if path:
            return path
    return None


def browser_command(browser, profile):
    command = [browser, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
               "--disable-background-networking", "--disable-component-update", "--disable-sync",
               "--user-data-dir=" + profile, "--virtual-time-budget=3000"]
    if os.geteuid() == 0:
        command.append("--no-sandbox")  # Chromium refuses to start as root without it
    return command


class Site:
    """The folder served on a loopback port, with every path asked for."""

    def __init__(self, folder):
        requested = self.requested = []

        class Handler(http.server.SimpleHTTPRequestHandler):
            def __init__(self, *args, **kwargs):
                super().__init__(*args, directory=folder, **kwargs)

            def log_message(self, *args):
                requested.append(self.path)

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        self.url = "http://127.0.0.1:%d/" % self.server.server_address[1]

    def close(self):
        self.server.shutdown()


def check(condition, what, failures):
    if not condition:
        failures.append(what)


def page_in_browser(merge, browser, work, output, failures):
    login, site_folder = os.path.join(work, "login"), os.path.join(work, "site")
    os.makedirs(login)
    os.makedirs(site_folder)
    upload(login, ["%s=%d" % entry for entry in HOSTILE[:4]])
    upload(login, ["%s=%d" % entry for entry in HOSTILE[4:]])
    # The unit runs the tool with a strict umask; the views are still for a web server's account to read.
    result = subprocess.run([merge, login, "--html", os.path.join(site_folder, "index.html"),
                             "--json", os.path.join(site_folder, "table.json")],
                            capture_output=True, text=True, timeout=30, preexec_fn=lambda: os.umask(0o077))
    check(result.returncode == 0, "the merge failed: " + result.stdout + result.stderr, failures)
    for view in ("index.html", "table.json"):
        mode = os.stat(os.path.join(site_folder, view)).st_mode & 0o777
        check(mode == 0o644, "%s has mode %o, not 644" % (view, mode), failures)

    expected = [[str(rank + 1), SHOWN.get(name, name), str(score)] for rank, (name, score) in enumerate(HOSTILE)]
    expected += [[str(rank), "Empty=0"] for rank in range(len(HOSTILE) + 1, 11)]
    with open(os.path.join(site_folder, "table.json"), encoding="ascii") as file:
        entries = json.load(file)["entries"]
    check([[str(e["rank"]), e.get("name", e["line"])] + ([str(e["score"])] if "score" in e else [])
           for e in entries] == expected, "the JSON entries differ: %r" % entries, failures)

    site = Site(site_folder)
    try:
        profile = os.path.join(work, "profile")
        dom = subprocess.run(browser_command(browser, profile) + ["--dump-dom", site.url + "index.html"],
                             capture_output=True, text=True, timeout=120)
        rows = Rows()
        rows.feed(dom.stdout)
        check(rows.rows == expected, "the rendered rows differ:\n%r\n%r" % (rows.rows, expected), failures)
        for tag in ("script", "b", "h2", "img", "iframe"):
            check(tag not in rows.tags, "the rendered page holds a <%s> element" % tag, failures)
        check(rows.tags.count("style") == 1 and rows.tags.count("h1") == 1 and rows.tags.count("table") == 1,
              "the rendered page holds markup of a name: %r" % rows.tags, failures)
        for name, size in (("table-page-desktop.png", "1024,768"), ("table-page-phone.png", "390,844")):
            shot = os.path.join(output, name)
            subprocess.run(browser_command(browser, profile) + ["--window-size=" + size, "--hide-scrollbars",
                                                                "--screenshot=" + shot, site.url + "index.html"],
                           capture_output=True, timeout=120)
            check(os.path.exists(shot) and os.path.getsize(shot) > 1000, "no screenshot " + shot, failures)
            print("screenshot:", shot)
        asked = sorted(set(site.requested))
        check(all(path in ("/index.html", "/favicon.ico") for path in asked),
              "the page made the browser ask for more than itself: %r" % asked, failures)
    finally:
        site.close()


def never_half_written(merge, work, failures):
    login, site_folder = os.path.join(work, "busy"), os.path.join(work, "busy-site")
    os.makedirs(login)
    os.makedirs(site_folder)
    page = os.path.join(site_folder, "index.html")
    tool = subprocess.Popen([merge, login, "--watch", "1", "--html", page],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    seen, torn, done = set(), [], threading.Event()

    def read_in_a_loop():
        while not done.is_set():
            try:
                with open(page, "rb") as file:
                    text = file.read()
            except FileNotFoundError:
                continue
            if not (text.startswith(b"<!DOCTYPE html>") and text.endswith(b"</html>\n")):
                torn.append(len(text))
            seen.add(text)

    reader = threading.Thread(target=read_in_a_loop)
    reader.start()
    try:
        for score in range(1, 1001):
            upload(login, ["P%d=%d" % (score, score)])
            time.sleep(0.004)
        best = "<td class=\"name\">P991</td>".encode()
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline and not any(best in text for text in seen):
            time.sleep(0.05)
    finally:
        done.set()
        reader.join()
        tool.terminate()
        tool.wait(timeout=10)
    check(any(best in text for text in seen), "the page never showed the last uploads", failures)
    check(not torn, "the reader saw %d pages cut short (%r bytes)" % (len(torn), torn[:5]), failures)
    check(len(seen) >= 3, "the page was rewritten only %d times during 1,000 uploads" % len(seen), failures)
    print("pages read whole: %d distinct versions seen, %d cut short" % (len(seen), len(torn)))


def main():
    merge, output = sys.argv[1], sys.argv[2]
    os.makedirs(output, exist_ok=True)
    failures = []
    with tempfile.TemporaryDirectory() as work:
        never_half_written(merge, work, failures)
        browser = chromium()
        if browser is None:
            print("skipped: no Chromium on PATH (scripts/install-deps.sh --tests installs it)")
            return SKIPPED if not failures else 1
        page_in_browser(merge, browser, work, output, failures)
    for failure in failures:
        print("FAILED:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
