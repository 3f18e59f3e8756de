#!/usr/bin/python3
"""The room page in headless Chromium, measured.

Targets: first render of a 1,000-block document under 300 ms and of the 27,000-block
(1 MB) document under 2 s (from navigation to the painted page); a remote change on
the page within 100 ms (median) of reaching the page's participant; the participant's
CPU close to zero while the room is idle with a page open.

usage: room_page_bench.py [BUILD]   (default build-bench; run with Debian's python3)
"""
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from room_page_test import Page, browser, wait_for  # noqa: E402

ROOM_ID = "0b9f3c1e-5d1a-4a57-9c55-2f6f0e6d8a01"


def document(blocks):
    """Markdown of `blocks` blocks: headings, paragraphs, list items and a table now and then."""
    out, n = [], 0
    while n < blocks:
        section = n // 50
        out.append(f"## Section {section}\n")
        n += 1
        for i in range(min(40, blocks - n)):
            if i % 10 == 9:
                out.append(f"- item {section}.{i} of the running list\n")
            else:
                out.append(f"Paragraph {section}.{i}: a line of ordinary prose.\n")
            n += 1
        if n + 6 <= blocks and section % 10 == 0:
            out.append("| a | b |\n| --- | --- |\n| 1 | 2 |\n| 3 | 4 |\n")
            n += 6
    return "\n".join(out)


class Room:
    def __init__(self, build, tmp, markdown):
        self.tmp = tmp
        self.sock = os.path.join(tmp, "broker.sock")
        self.procs = []
        self.start("broker", [f"{build}/tools/broker/vorn-broker", "--socket", self.sock])
        wait_for(lambda: os.path.exists(self.sock), 10)
        self.room = f"{build}/tools/room/vorn-room"
        self.web = self.start("web", [self.room, "--endpoint", self.sock, "--workspace", ROOM_ID,
                                      "--name", "Writer", "web", "--markdown", markdown])
        self.url = self.url_of("web")

    def start(self, name, argv):
        out = open(os.path.join(self.tmp, name + ".out"), "w")
        proc = subprocess.Popen(argv, stdout=out, stderr=subprocess.DEVNULL)
        self.procs.append(proc)
        return proc

    def url_of(self, name):
        def read():
            with open(os.path.join(self.tmp, name + ".out")) as f:
                m = re.search(r"http://\S+", f.read())
                return m.group(0) if m else None
        return wait_for(read, 60)

    def stop(self):
        for p in reversed(self.procs):
            p.terminate()
        for p in self.procs:
            p.wait(timeout=10)


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


PHASES = ("received", "parsed", "built", "laidOut")


def first_render(driver, url, blocks, runs=3):
    """The median time to the painted page, and the median time of each phase before it:
    the reset event received, parsed, its elements built, the page laid out."""
    times, phases = [], {p: [] for p in PHASES}
    for _ in range(runs):
        driver.get(url)
        done = wait_for(lambda: driver.execute_script("return window.vornPage && "
                                                      "window.vornPage.firstRenderMs;"), 60)
        shown = driver.execute_script("return document.documentElement.dataset.rendered;")
        if not done or int(shown or 0) < blocks * 0.99:
            raise RuntimeError(f"the page did not render {blocks} blocks ({shown})")
        times.append(done)
        at = driver.execute_script("return window.vornPage.firstRenderPhases;")
        for p in PHASES:
            phases[p].append(at[p])
    return statistics.median(times), {p: statistics.median(v) for p, v in phases.items()}


def remote_latency(room, driver, edits=60):
    reader_url = None
    room.start("reader", [room.room, "--endpoint", room.sock, "--workspace", ROOM_ID,
                          "--name", "Reader", "web"])
    reader_url = room.url_of("reader")
    reader = Page(reader_url)
    target = driver.execute_script(
        "return [...document.querySelectorAll('#doc p[data-block]')][5].dataset.block;")
    wait_for(lambda: reader.edit({"op": "caret", "block": target, "at": 0})[0] == 200, 30, 0.2)
    driver.execute_script("window.vornPage.latencies.length = 0;")
    for i in range(edits):
        status = reader.edit({"op": "splice", "block": target, "at": 0, "delete": 0,
                              "text": "x"})[0]
        if status != 200:
            raise RuntimeError(f"the reader's edit was refused ({status})")
        time.sleep(0.1)
    got = wait_for(lambda: (lambda l: l if len(l) >= edits else None)(
        driver.execute_script("return window.vornPage.latencies.slice();")), 10)
    got = got or driver.execute_script("return window.vornPage.latencies.slice();")
    got.sort()
    return statistics.median(got), got[int(len(got) * 0.9)], len(got)


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build-bench"
    tmp = tempfile.mkdtemp(prefix="room-page-bench-")
    os.chmod(tmp, 0o700)
    try:
        for blocks in (1000, 27000):
            markdown = os.path.join(tmp, f"doc{blocks}.md")
            with open(markdown, "w") as f:
                f.write(document(blocks))
            size = os.path.getsize(markdown)
            room = Room(build, tmp, markdown)
            driver = browser(os.path.join(tmp, f"profile{blocks}"))
            try:
                ms, phases = first_render(driver, room.url, blocks)
                target = 300 if blocks == 1000 else 2000
                print(f"first render, {blocks} blocks ({size / 1e6:.2f} MB of markdown): "
                      f"median {ms:.0f} ms (target {target} ms); "
                      + ", ".join(f"{p} at {phases[p]:.0f}" for p in PHASES), flush=True)
                if blocks == 1000:
                    median, p90, n = remote_latency(room, driver)
                    print(f"remote change to page, {n} changes: median {median:.0f} ms, "
                          f"p90 {p90:.0f} ms (target: median 100 ms)", flush=True)
                    time.sleep(1)
                    before, start = cpu_seconds(room.web.pid), time.monotonic()
                    time.sleep(10)
                    used = cpu_seconds(room.web.pid) - before
                    print(f"idle room with a page open: participant CPU "
                          f"{100 * used / (time.monotonic() - start):.2f}% of a core "
                          f"(target: close to zero)", flush=True)
            finally:
                driver.quit()
                room.stop()
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
