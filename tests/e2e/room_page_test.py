#!/usr/bin/python3
"""The room page in a real browser.

A broker, `vorn-room web` hosting examples/brief.md and a real vorn-agent (keyword
vocabulary) run on a private socket; headless Chromium opens the page through
chromium-driver. A person types an instruction into a new paragraph and the agent
carries it out while the page shows its pill and activity; a second page sees typing
live; hostile texts and names are shown as text; requests without the token, with a
wrong one or for a foreign Host are refused, and bad edits write nothing.

usage: room_page_test.py BROKER ROOM AGENT EXAMPLES_DIR [--screenshots DIR]
"""
import argparse
import http.client
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import urllib.parse

from selenium import webdriver
from selenium.common.exceptions import NoAlertPresentException
from selenium.webdriver.chrome.options import Options
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

ROOM_ID = "67e55044-10b1-426f-9247-bb680e5fe0c8"
INSTRUCTION = "Claude: add a row to the table"
XSS_TEXT = "<img src=x onerror=alert(1)>"
failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what, flush=True)
    if not ok:
        failures.append(what)


def wait_for(predicate, timeout, step=0.05):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        value = predicate()
        if value:
            return value
        time.sleep(step)
    return predicate()


class Processes:
    def __init__(self, tmp):
        self.tmp = tmp
        self.sock = os.path.join(tmp, "broker.sock")
        self.started = []

    def start(self, name, argv):
        out = open(os.path.join(self.tmp, name + ".out"), "w")
        err = open(os.path.join(self.tmp, name + ".log"), "w")
        proc = subprocess.Popen(argv, stdout=out, stderr=err)
        self.started.append((name, proc))
        return proc

    def url_of(self, name):
        path = os.path.join(self.tmp, name + ".out")

        def read():
            with open(path) as f:
                m = re.search(r"http://\S+", f.read())
                return m.group(0) if m else None
        return wait_for(read, 20)

    def show(self, name):
        for ext in (".out", ".log"):
            path = os.path.join(self.tmp, name + ext)
            if os.path.exists(path):
                with open(path) as f:
                    for line in f.read().splitlines()[-20:]:
                        print(f"  {name}: {line}")

    def stop(self):
        for _, proc in reversed(self.started):
            if proc.poll() is None:
                proc.terminate()
        for _, proc in self.started:
            try:
                proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                proc.kill()


class Page:
    """Plain HTTP against the page server (no browser)."""

    def __init__(self, url):
        parts = urllib.parse.urlsplit(url)
        self.host, self.port = parts.hostname, parts.port
        self.token = urllib.parse.parse_qs(parts.query)["token"][0]
        self.cookie = "vorn_room_token=" + self.token

    def request(self, method, path, body=None, headers=None, host=None):
        conn = http.client.HTTPConnection(self.host, self.port, timeout=10)
        conn.putrequest(method, path, skip_host=True, skip_accept_encoding=True)
        conn.putheader("Host", host or f"{self.host}:{self.port}")
        for k, v in (headers or {}).items():
            conn.putheader(k, v)
        if body is not None:
            conn.putheader("Content-Length", str(len(body)))
        conn.endheaders(body)
        res = conn.getresponse()
        data = res.read()
        conn.close()
        return res.status, dict(res.getheaders()), data

    def edit(self, obj=None, raw=None, headers=None, path="/edit"):
        body = raw if raw is not None else json.dumps(obj).encode()
        h = {"Content-Type": "application/json", "X-Vorn-Token": self.token,
             "Cookie": self.cookie}
        h.update(headers or {})
        return self.request("POST", path, body, h)


def browser(profile):
    options = Options()
    options.binary_location = "/usr/bin/chromium"
    for flag in ("--headless", "--no-sandbox", "--disable-gpu", "--disable-quic",
                 "--no-first-run", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync",
                 "--disable-dev-shm-usage", "--window-size=1400,900",
                 "--user-data-dir=" + profile):
        options.add_argument(flag)
    return webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)


def blocks(driver):
    return driver.execute_script(
        "return [...document.querySelectorAll('#doc [data-block]')]"
        ".map(e => [e.dataset.block, e.dataset.kind, e.textContent]);")


def block_id(driver, text):
    for bid, _, t in blocks(driver):
        if t == text:
            return bid
    return None


def table_rows(driver):
    return driver.execute_script("return document.querySelectorAll('#doc table tr').length;")


def focused_block(driver):
    return driver.execute_script(
        "const e = document.activeElement; return e && e.dataset ? e.dataset.block || null : null;")


def new_paragraph_after(driver, text):
    """Clicks into the block holding `text`, presses End and Enter; the new block's id."""
    el = driver.find_element(By.CSS_SELECTOR, f'[data-block="{block_id(driver, text)}"]')
    el.click()
    el.send_keys(Keys.END)
    before = focused_block(driver)
    el.send_keys(Keys.ENTER)
    return wait_for(lambda: (lambda b: b if b and b != before else None)(focused_block(driver)),
                    10)


# Installed before the instruction is typed: the page itself notes when the agent's pill
# and its first activity record appear, so a pill or record that comes and goes between
# two looks of a slow (loaded) test driver is not missed.
WATCH_AGENT = """
const seen = window.roomTestSeen = {pill: null, activity: null};
new MutationObserver((records) => {
  for (const r of records) for (const n of r.addedNodes) {
    if (n.nodeType !== 1) continue;
    const pill = n.matches('[data-caret="Claude"]') ? n : n.querySelector('[data-caret="Claude"]');
    if (seen.pill === null && pill && pill.textContent === 'Claude') seen.pill = performance.now();
    if (seen.activity === null && n.matches('#activity li') && n.textContent.includes('Claude'))
      seen.activity = performance.now();
  }
}).observe(document.body, {childList: true, subtree: true});
"""


def await_agent(driver, done, moment=None, timeout=60):
    """Waits for `done`; what the page saw of the agent's pill and activity meanwhile
    (WATCH_AGENT). `moment` is called on each look until it returns True."""
    typed = time.monotonic()
    nudged = False
    while time.monotonic() - typed < timeout:
        if not nudged and time.monotonic() - typed > 5 and not done():
            # An agent that looks at the document only when it changes needs one more
            # change after the settle time: the person goes on typing elsewhere.
            print("note: the agent waited for a later change; typing elsewhere", flush=True)
            nudged = True
            heading = driver.find_element(By.CSS_SELECTOR, '[data-kind="heading"]')
            heading.click()
            heading.send_keys(Keys.END, " ")
        if moment and moment():
            moment = None
        if done():
            break
        time.sleep(0.05)
    # The agent places its caret and reports with its run's last change, and a caret is
    # drawn on the next frame: what the page saw is read once it has had that moment.
    seen = lambda: driver.execute_script("return window.roomTestSeen;")
    saw = wait_for(lambda: (lambda s: s if s["pill"] and s["activity"] else None)(seen()), 5)
    if moment:
        wait_for(moment, 2)
    return saw or seen()


def no_alert(driver):
    try:
        driver.switch_to.alert
        return False
    except NoAlertPresentException:
        return True


def check_http_guards(page):
    status, _, _ = page.request("GET", "/")
    check(status == 401, "a request without the token is refused")
    status, _, _ = page.request("GET", "/?token=" + "0" * 64)
    check(status == 401, "a wrong token is refused")
    status, _, _ = page.request("GET", "/events")
    check(status == 401, "the event stream needs the token")
    status, headers, _ = page.request("GET", "/?token=" + page.token)
    cookie = headers.get("Set-Cookie", "")
    check(status == 303 and "SameSite=Strict" in cookie and "HttpOnly" in cookie,
          "the token in the address is traded for a strict same-site cookie")
    status, headers, html = page.request("GET", "/", headers={"Cookie": page.cookie})
    policy = headers.get("Content-Security-Policy", "")
    check(status == 200 and "script-src 'self'" in policy and "unsafe-inline" not in policy,
          "the page comes with a policy that allows no inline script")
    check(re.search(rb"<script(?![^>]*\bsrc=)", html) is None, "the page has no inline script")
    status, _, _ = page.request("GET", "/", headers={"Cookie": page.cookie},
                                host=f"evil.example:{page.port}")
    check(status == 403, "a foreign Host header is refused")
    status, _, _ = page.request("GET", "/", headers={"Cookie": page.cookie},
                                host=f"localhost:{page.port}")
    check(status == 200, "localhost is this address too")
    status, _, _ = page.edit({"op": "join", "block": "x"}, headers={"X-Vorn-Token": ""})
    check(status == 403, "a write without the token header is refused")
    status, _, _ = page.edit({"op": "join", "block": "x"},
                             headers={"Origin": "http://evil.example"})
    check(status == 403, "a write from another origin is refused")
    status, _, _ = page.edit({"op": "join", "block": "x"}, headers={"Content-Type": "text/plain"})
    check(status == 415, "a write that is not JSON is refused")


def check_bad_edits(page, para, length):
    cases = [
        ("unknown block", {"op": "splice", "block": "nope", "at": 0, "delete": 0, "text": "x"},
         None, 409),
        ("offset past the end", {"op": "splice", "block": para, "at": length + 1, "delete": 0,
                                 "text": "x"}, None, 409),
        ("deletion past the end", {"op": "splice", "block": para, "at": 0,
                                   "delete": length + 1, "text": ""}, None, 409),
        ("invalid UTF-8", None, b'{"op":"splice","block":"' + para.encode() +
         b'","at":0,"delete":0,"text":"\xff\xfe"}', 400),
        ("malformed JSON", None, b'{"op":"splice",', 400),
        ("oversized body", None, b'{"op":"splice","text":"' + b"a" * 100000 + b'"}', 413),
    ]
    for name, obj, raw, expected in cases:
        status, _, body = page.edit(obj, raw)
        error = json.loads(body).get("error", "") if body.startswith(b"{") else ""
        check(status == expected and (expected == 413 or error),
              f"a bad edit ({name}) gets one refusal: {status} {error}")
    answers = [page.edit({"op": "caret", "block": para, "at": 0})[0] for _ in range(1000)]
    check(set(answers) <= {200, 429} and 429 in answers,
          "a flood of requests is refused past the rate, request by request")
    time.sleep(1.5)
    check(page.edit({"op": "caret", "block": para, "at": 1})[0] == 200,
          "the page takes requests again after the flood")


def check_undo(page, one, two, run_id):
    """"Undo this run" takes the agent's run back as the page's participant."""
    shown = len(blocks(one))
    for name, raw, expected in [("a malformed body", b'{"run":', 400),
                                ("an unknown run id", b'{"run":"agent-run:nope"}', 409)]:
        status, _, body = page.edit(raw=raw, path="/undo")
        error = json.loads(body).get("error", "") if body.startswith(b"{") else ""
        check(status == expected and error, f"an undo with {name} gets one refusal: {status} {error}")
    check(len(blocks(one)) == shown, "the refused undos wrote nothing")
    one.find_element(By.CSS_SELECTOR, f'#runs li[data-run="{run_id}"] button.undo').click()
    check(bool(wait_for(lambda: table_rows(one) == 3 and table_rows(two) == 3, 10)),
          "Undo this run takes the agent's row back on both pages")
    result = wait_for(lambda: one.execute_script(
        "const n = document.getElementById('notice'); return n.hidden ? null : n.textContent;"), 10)
    check(bool(result) and result.startswith(f"undid run {run_id} "),
          f"the page shows the undo's result ({result})")
    runs = wait_for(lambda: (lambda r: r if len(r) == 2 else None)(one.execute_script(
        "return [...document.querySelectorAll('#runs > li')].map(li => [li.dataset.run, "
        "li.querySelector('.instruction').textContent, li.querySelector('button').disabled]);")),
        10) or []
    undone = [r for r in runs if r[0] == run_id]
    check(any(r[1] == "Undo — add a row to the table" and not r[2] for r in runs)
          and undone and undone[0][2],
          f"the run list shows the undo, and the run as undone ({runs})")


def run(args, tmp):
    procs = Processes(tmp)
    sock = procs.sock
    procs.start("broker", [args.broker, "--socket", sock])
    wait_for(lambda: os.path.exists(sock), 10)
    common = [args.room, "--endpoint", sock, "--workspace", ROOM_ID]
    procs.start("web", common + ["--name", "Writer", "web", "--markdown",
                                 os.path.join(args.examples, "brief.md"),
                                 "--listen", "127.0.0.1:0"])
    url = procs.url_of("web")
    check(url is not None and url.startswith("http://127.0.0.1:"),
          "vorn-room web prints its loopback address with the token")
    if not url:
        procs.show("web")
        return procs
    page = Page(url)
    check_http_guards(page)

    # A connection that opens the event stream and never reads it.
    idle = socket.create_connection((page.host, page.port))
    idle.sendall(f"GET /events HTTP/1.1\r\nHost: {page.host}:{page.port}\r\n"
                 f"Cookie: {page.cookie}\r\n\r\n".encode())

    procs.start("agent", [args.agent, "--workspace", ROOM_ID, "--endpoint", sock, "--no-model",
                          "--settle-ms", "1000", "--pace-ms", "700"])
    one = browser(os.path.join(tmp, "profile-one"))
    two = browser(os.path.join(tmp, "profile-two"))
    try:
        browse(args, procs, page, url, one, two)
    finally:
        one.quit()
        two.quit()
        idle.close()
    return procs


def browse(args, procs, page, url, one, two):
    for d in (one, two):
        d.get(url)
    shown = wait_for(lambda: len(blocks(one)) >= 10 and len(blocks(two)) >= 10, 20)
    check(bool(shown), "both pages show the hosted document")
    check(one.current_url.rstrip("/").endswith(str(page.port)) and "token" not in one.current_url,
          "the token leaves the address bar")
    kinds = {k for _, k, _ in blocks(one)}
    check({"heading", "paragraph", "cell", "list_item"} <= kinds,
          f"every block carries data-block and data-kind ({sorted(kinds)})")
    check(table_rows(one) == 3, "the table shows its three rows")

    intro = "Still open, each with its owner:"
    para = block_id(one, intro)
    check_bad_edits(page, para, len(intro))
    check(block_id(one, intro) == para and len(blocks(one)) == len(blocks(two)),
          "the refused edits wrote nothing")

    # Typing on one page shows on the other.
    first = one.find_element(By.CSS_SELECTOR, f'[data-block="{para}"]')
    first.click()
    first.send_keys(Keys.END)
    first.send_keys(" Today.")
    check(bool(wait_for(lambda: block_id(two, intro + " Today.") == para, 10)),
          "a second page sees the first page's typing live")

    # The agent at work.
    added = new_paragraph_after(one, intro + " Today.")
    check(added is not None, "Enter adds a paragraph and moves the caret into it")
    one.execute_script(WATCH_AGENT)
    ActionChains(one).send_keys(INSTRUCTION).perform()
    check(bool(wait_for(lambda: block_id(two, INSTRUCTION), 10)),
          "the instruction reaches the room as it is typed")
    def at_work():
        if args.screenshots and one.execute_script(
                "return !!document.querySelector('[data-caret=\"Claude\"]');"):
            one.save_screenshot(os.path.join(args.screenshots, "room-agent-at-work.png"))
            return True
        return False
    saw = await_agent(one, lambda: table_rows(one) == 4 and block_id(one, INSTRUCTION) is None,
                      at_work)
    check(saw["pill"], "the agent's pill shows on the page while it works")
    check(saw["activity"], "the activity panel shows the agent's records")
    check(table_rows(one) == 4 and table_rows(two) == 4, "the agent added a row to the table")
    check(block_id(one, INSTRUCTION) is None, "the instruction paragraph is gone")
    run_entry = wait_for(lambda: one.execute_script(
        "const r = document.querySelector('#runs li[data-run]');"
        "return r ? [r.dataset.run, r.textContent] : null;"), 20)
    check(bool(run_entry) and run_entry[0].startswith("agent-run:")
          and "add a row to the table" in run_entry[1],
          "the run list shows the run with its id")

    if args.screenshots:
        one.execute_script("document.activeElement && document.activeElement.blur();")
        one.save_screenshot(os.path.join(args.screenshots, "room-page.png"))
    if run_entry:
        check_undo(page, one, two, run_entry[0])

    # Hostile text and names are shown as text.
    target = new_paragraph_after(one, intro + " Today.")
    ActionChains(one).send_keys(XSS_TEXT).perform()
    check(bool(wait_for(lambda: block_id(two, XSS_TEXT), 10)),
          "a paragraph holding markup shows it as text")
    check(two.execute_script("return document.querySelectorAll('#doc img').length;") == 0
          and no_alert(one) and no_alert(two), "the markup never becomes an element")
    procs.start("stranger", [args.room, "--endpoint", procs.sock, "--workspace", ROOM_ID,
                             "--name", "<script>", "web", "--listen", "127.0.0.1:0"])
    stranger_url = procs.url_of("stranger")
    stranger = Page(stranger_url) if stranger_url else None
    placed = stranger and wait_for(
        lambda: stranger.edit({"op": "caret", "block": target, "at": 0})[0] == 200, 20, 0.2)
    check(bool(placed), "a participant named <script> places its caret")
    pill = wait_for(lambda: one.execute_script(
        "const p = document.querySelector('[data-caret=\"<script>\"]');"
        "return p ? p.textContent : null;"), 10)
    check(pill == "<script>" and one.execute_script(
        "return document.querySelectorAll('#overlay script, #doc script').length;") == 0,
        "a participant named <script> is shown as text")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("broker")
    parser.add_argument("room")
    parser.add_argument("agent")
    parser.add_argument("examples")
    parser.add_argument("--screenshots")
    args = parser.parse_args()
    tmp = tempfile.mkdtemp(prefix="room-page-")
    os.chmod(tmp, 0o700)
    procs = None
    try:
        procs = run(args, tmp)
    finally:
        if procs:
            if failures:
                for name in ("web", "agent", "stranger", "broker"):
                    procs.show(name)
            procs.stop()
        if not os.environ.get("KEEP"):
            shutil.rmtree(tmp, ignore_errors=True)
    if failures:
        print(f"{len(failures)} failure(s)")
        return 1
    print("all passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
