// The room page: a view of the document that vorn-room web holds, and a person's
// editing sent back to it. The page keeps no replica: it shows the items the server
// sends (see page_view.h) and posts small edits (see page_edit.h). Every text from the
// document or the room goes into text nodes; nothing is parsed as markup.
"use strict";

(() => {
  const token = document.querySelector('meta[name="vorn-token"]').content;
  const docEl = document.getElementById("doc");
  const paper = document.getElementById("paper");
  const overlay = document.getElementById("overlay");
  const activityEl = document.getElementById("activity");
  const runsEl = document.getElementById("runs");
  const statusEl = document.getElementById("status");
  const noticeEl = document.getElementById("notice");

  const kMaxActivity = 200;
  const items = new Map();   // item id -> element
  const blocks = new Map();  // block id -> {el, data}
  const pending = new Map(); // block id -> edits not yet answered
  const latest = new Map();  // block id -> server data held back while edits are pending
  const known = new Map();   // block id -> the text the page last knew for it
  const gone = new Map();    // removed block id -> the block that was before it
  let carets = [];
  let me = "";
  let focusWanted = null;    // {block, at}: where the caret goes once that block is shown

  // Unicode scalar values: the document's unit for offsets.
  const chars = (s) => Array.from(s);
  const charCount = (s) => chars(s).length;

  // ---- rendering

  const kMarkTags = { bold: "strong", italic: "em", code: "code", strike: "s", underline: "u" };

  function safeLink(value) {
    return typeof value === "string" && /^https?:\/\//i.test(value) ? value : null;
  }

  function wrap(node, name, value) {
    let el;
    if (kMarkTags[name]) {
      el = document.createElement(kMarkTags[name]);
    } else if (name === "link" && safeLink(value)) {
      el = document.createElement("a");
      el.href = safeLink(value);
      el.rel = "noopener noreferrer";
      el.target = "_blank";
    } else if (name === "author" && typeof value === "string") {
      el = document.createElement("span");
      el.className = "author";
      el.title = "Written by " + value;
    } else if (name === "comment") {
      el = document.createElement("span");
      el.className = "comment";
    } else if (name === "tracked_change") {
      el = document.createElement("span");
      el.className = "change";
    } else if (name === "field") {
      el = document.createElement("span");
      el.className = "field";
    } else {
      return node;
    }
    el.appendChild(node);
    return el;
  }

  // The block's text as text nodes, wrapped by its marks.
  function fillText(el, b) {
    el.textContent = "";
    const text = chars(b.text);
    const marks = (b.marks || []).filter((m) => m[0] < m[1] && m[3] !== null);
    if (marks.length === 0) {
      el.textContent = b.text;
      return;
    }
    const cuts = new Set([0, text.length]);
    for (const m of marks) {
      cuts.add(Math.min(m[0], text.length));
      cuts.add(Math.min(m[1], text.length));
    }
    const points = [...cuts].sort((a, c) => a - c);
    const frag = document.createDocumentFragment();
    for (let i = 0; i + 1 < points.length; i++) {
      const from = points[i], to = points[i + 1];
      let node = document.createTextNode(text.slice(from, to).join(""));
      for (const m of marks) {
        if (m[0] <= from && m[1] >= to) node = wrap(node, m[2], m[3]);
      }
      frag.appendChild(node);
    }
    el.appendChild(frag);
  }

  function tagFor(b) {
    const a = b.attrs || {};
    if (b.kind === "heading") {
      const level = Math.min(6, Math.max(1, Number(a.level) || 1));
      return "h" + level;
    }
    if (b.kind === "paragraph") {
      if (a.style === "quote") return "blockquote";
      if (a.style === "code") return "pre";
      if (a.style === "rule") return "hr";
      return "p";
    }
    if (b.kind === "image") return "figure";
    if (b.kind === "cell") return "td";
    return "div";
  }

  function editable(b) {
    return ["paragraph", "heading", "list_item", "cell"].includes(b.kind) &&
      tagFor(b) !== "hr";
  }

  function decorate(el, b) {
    const a = b.attrs || {};
    el.dataset.block = b.id;
    el.dataset.kind = b.kind;
    el.className = "";
    if (b.kind === "list_item") {
      el.classList.add("li");
      if (a.ordered === true) el.classList.add("ordered");
      el.dataset.level = String(Math.max(0, Math.min(3, Number(a.level) || 0)));
    }
    if (a.page_break_before === true) el.classList.add("page-break");
    if (a.toc === true) el.classList.add("toc");
    if (typeof a.style === "string" && /^[A-Za-z0-9_-]{1,40}$/.test(a.style)) {
      el.classList.add("style-" + a.style);
    }
    el.style.textAlign = ["left", "right", "center", "justify"].includes(a.align) ? a.align : "";
  }

  function fillImage(el, b) {
    const a = b.attrs || {};
    el.textContent = "";
    if (typeof a.blob === "string" && /^[0-9a-f]{64}$/.test(a.blob)) {
      const img = document.createElement("img");
      img.src = "/blob/" + a.blob;
      img.alt = typeof a.alt === "string" ? a.alt : "";
      if (Number(a.width) > 0) img.width = Number(a.width);
      el.appendChild(img);
    } else {
      const missing = document.createElement("span");
      missing.className = "missing";
      missing.textContent = "[image" + (typeof a.alt === "string" && a.alt ? ": " + a.alt : "") + "]";
      el.appendChild(missing);
    }
  }

  // Makes `el` (or a new element when the tag must change) show block `b`.
  function renderBlock(b, el) {
    if (!el || el.tagName.toLowerCase() !== tagFor(b)) el = document.createElement(tagFor(b));
    decorate(el, b);
    if (b.kind === "image") {
      fillImage(el, b);
    } else if (tagFor(b) !== "hr") {
      const focused = document.activeElement === el;
      const at = focused ? selectionIn(el) : null;
      fillText(el, b);
      if (at) setCaret(el, Math.min(at.start, charCount(b.text)));
    }
    if (editable(b)) {
      el.contentEditable = "plaintext-only";
      el.spellcheck = false;
    }
    known.set(b.id, b.text);
    blocks.set(b.id, { el, data: b });
    return el;
  }

  function renderTable(item, old) {
    // Moving a focused cell into a new row takes the focus away: give it back after.
    const active = document.activeElement;
    const focused = active && active.tagName === "TD" && old && old.contains(active)
      ? { block: active.dataset.block, at: (selectionIn(active) || { start: 0 }).start } : null;
    const table = old && old.tagName === "TABLE" ? old : document.createElement("table");
    const rows = new Map();
    for (const c of item.cells) {
      const r = Number(c.attrs.row) || 0;
      if (!rows.has(r)) rows.set(r, []);
      rows.get(r).push(c);
    }
    const body = document.createElement("tbody");
    for (const r of [...rows.keys()].sort((a, c) => a - c)) {
      const tr = document.createElement("tr");
      const cells = rows.get(r).sort((a, c) => (Number(a.attrs.col) || 0) - (Number(c.attrs.col) || 0));
      for (const c of cells) {
        const prev = blocks.get(c.id);
        tr.appendChild(shownOrPending(c, prev && prev.el.tagName === "TD" ? prev.el : null));
      }
      body.appendChild(tr);
    }
    table.replaceChildren(body);
    table.dataset.table = item.id;
    if (focused) focusWanted = focused;
    return table;
  }

  // A block keeps what the person typed while their edits to it are unanswered.
  function shownOrPending(b, el) {
    if (el && (pending.get(b.id) || 0) > 0) {
      latest.set(b.id, b);
      decorate(el, b);
      const shown = blocks.get(b.id);
      blocks.set(b.id, { el, data: shown ? shown.data : b });
      return el;
    }
    return renderBlock(b, el);
  }

  function renderItem(item, old) {
    const el = item.kind === "table" ? renderTable(item, old) : shownOrPending(item, old);
    el.dataset.item = item.id;
    return el;
  }

  // The block elements an item element shows: itself, or a table's cells.
  const blocksIn = (el) => el.matches("[data-block]") ? [el] : [...el.querySelectorAll("[data-block]")];

  function forget(el) {
    for (const b of blocksIn(el)) {
      blocks.delete(b.dataset.block);
      known.delete(b.dataset.block);
    }
  }

  // A caret left in a removed block stays where the block was: at the end of the block
  // before it (the agent's caret stays on the paragraph it has just removed).
  function noteGone(el) {
    const before = el.previousElementSibling;
    const anchors = before ? blocksIn(before) : [];
    const anchor = anchors.length ? anchors[anchors.length - 1].dataset.block : null;
    if (gone.size > 10000) gone.clear();
    for (const b of blocksIn(el)) {
      if (anchor) gone.set(b.dataset.block, anchor);
    }
  }

  function caretPlace(c) {
    let id = c.block;
    for (let hops = 0; !blocks.has(id) && gone.has(id) && hops < 50; hops++) id = gone.get(id);
    const shown = blocks.get(id);
    if (!shown) return null;
    if (id === c.block) return { el: shown.el, at: c.at, to: c.to };
    const end = charCount(shown.el.textContent);
    return { el: shown.el, at: end, to: null };
  }

  function reset(list) {
    items.clear();
    blocks.clear();
    known.clear();
    const frag = document.createDocumentFragment();
    for (const item of list) {
      const el = renderItem(item, null);
      items.set(item.id, el);
      frag.appendChild(el);
    }
    docEl.replaceChildren(frag);
  }

  function applyBlocks(msg) {
    if (msg.reset) {
      reset(msg.reset);
    } else {
      for (const id of msg.remove || []) {
        const el = items.get(id);
        if (!el) continue;
        noteGone(el);
        forget(el);
        el.remove();
        items.delete(id);
      }
      for (const { after, item } of msg.insert || []) {
        const el = renderItem(item, null);
        const prev = after === null ? null : items.get(after);
        if (items.has(item.id)) items.get(item.id).remove();
        if (prev) prev.after(el);
        else docEl.prepend(el);
        items.set(item.id, el);
      }
      for (const item of msg.replace || []) {
        const old = items.get(item.id);
        // A block whose element must change (a list item that became a paragraph)
        // keeps the person's caret.
        if (old && item.kind !== "table" && document.activeElement === old &&
            old.tagName.toLowerCase() !== tagFor(item)) {
          const sel = selectionIn(old);
          focusWanted = { block: item.id, at: sel ? sel.start : 0 };
        }
        const el = renderItem(item, old);
        if (old && old !== el) {
          forget(old);
          old.replaceWith(el);
        }
        items.set(item.id, el);
      }
    }
    placeWantedFocus();
    drawCarets();
  }

  // ---- carets and selections of the other participants

  function colourOf(name) {
    let h = 0;
    for (const c of name) h = (h * 31 + c.codePointAt(0)) % 360;
    return `hsl(${h}, 62%, 45%)`;
  }

  function rangeAt(el, from, to) {
    const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
    const range = document.createRange();
    let seen = 0, started = false, node;
    while ((node = walker.nextNode())) {
      const n = chars(node.data);
      if (!started && seen + n.length >= from) {
        range.setStart(node, n.slice(0, from - seen).join("").length);
        started = true;
      }
      if (started && seen + n.length >= to) {
        range.setEnd(node, n.slice(0, to - seen).join("").length);
        return range;
      }
      seen += n.length;
    }
    if (!started) range.setStart(el, 0);
    range.setEnd(el, el.childNodes.length);
    return range;
  }

  let caretsQueued = false;
  function drawCarets() {
    if (caretsQueued) return;
    caretsQueued = true;
    requestAnimationFrame(() => {
      caretsQueued = false;
      const frag = document.createDocumentFragment();
      const origin = paper.getBoundingClientRect();
      for (const c of carets) {
        if (c.name === me) continue;
        const place = caretPlace(c);
        if (!place) continue;
        const shown = place;
        const colour = colourOf(c.name);
        const at = place.to === null ? place.at : place.to;
        if (place.to !== null && place.to !== place.at) {
          const sel = rangeAt(shown.el, Math.min(place.at, place.to), Math.max(place.at, place.to));
          for (const r of sel.getClientRects()) {
            const box = document.createElement("div");
            box.className = "selection";
            box.style.setProperty("--c", colour);
            box.style.left = r.left - origin.left + "px";
            box.style.top = r.top - origin.top + "px";
            box.style.width = r.width + "px";
            box.style.height = r.height + "px";
            frag.appendChild(box);
          }
        }
        const range = rangeAt(shown.el, at, at);
        range.collapse(false);
        let rect = range.getClientRects()[0];
        if (!rect || (rect.width === 0 && rect.height === 0)) {
          const b = shown.el.getBoundingClientRect();
          rect = { left: b.left + (shown.el.textContent ? b.width : 4), top: b.top, height: b.height };
        }
        const caret = document.createElement("div");
        caret.className = "caret";
        caret.dataset.caret = c.name;
        caret.style.setProperty("--c", colour);
        caret.style.left = rect.left - origin.left + "px";
        caret.style.top = rect.top - origin.top + "px";
        caret.style.height = Math.max(rect.height, 16) + "px";
        const pill = document.createElement("span");
        pill.className = "pill";
        pill.textContent = c.name;
        caret.appendChild(pill);
        frag.appendChild(caret);
      }
      overlay.replaceChildren(frag);
    });
  }

  // ---- side panel

  function activityItem(e) {
    const li = document.createElement("li");
    li.dataset.state = e.state;
    const state = document.createElement("span");
    state.className = "state";
    state.textContent = e.state;
    const who = document.createElement("span");
    who.className = "who";
    who.textContent = e.name;
    li.append(state, who, document.createTextNode(": " + (e.label || e.action)));
    if (e.text) {
      const detail = document.createElement("div");
      detail.className = "detail";
      detail.textContent = e.text;
      li.appendChild(detail);
    }
    return li;
  }

  function addActivity(e) {
    activityEl.prepend(activityItem(e));
    while (activityEl.children.length > kMaxActivity) activityEl.lastElementChild.remove();
  }

  function showRuns(runs) {
    const frag = document.createDocumentFragment();
    for (const run of [...runs].reverse()) {
      const li = document.createElement("li");
      li.dataset.run = run.run;
      const title = document.createElement("div");
      title.className = "instruction";
      title.textContent = run.instruction;
      const meta = document.createElement("div");
      meta.className = "meta";
      meta.textContent = "by " + run.by + (run.assigned_by ? ", assigned by " + run.assigned_by : "") +
        (run.summary ? " — " + run.summary : "");
      const steps = document.createElement("ol");
      for (const s of run.steps) {
        const step = document.createElement("li");
        step.textContent = s.description;
        step.title = s.resource + " · " + s.entry.slice(0, 12);
        steps.appendChild(step);
      }
      li.append(title, meta, steps, undoButton(run));
      frag.appendChild(li);
    }
    runsEl.replaceChildren(frag);
  }

  // "Undo this run": the page server undoes it as this participant; the run list then
  // shows the undo as a run of its own and this one as undone.
  function undoButton(run) {
    const button = document.createElement("button");
    button.type = "button";
    button.className = "undo";
    button.textContent = run.undone ? "Undone" : "Undo this run";
    button.disabled = run.undone === true;
    button.addEventListener("click", async () => {
      button.disabled = true;
      const { answer, failure } = await post("/undo", { run: run.run });
      notice(failure || answer.result, !failure);
      if (failure) button.disabled = false;
    });
    return button;
  }

  // ---- editing

  function selectionIn(el) {
    const sel = window.getSelection();
    if (!sel.rangeCount || !el.contains(sel.anchorNode) || !el.contains(sel.focusNode)) return null;
    const offset = (node, off) => {
      const r = document.createRange();
      r.setStart(el, 0);
      r.setEnd(node, off);
      return charCount(r.toString());
    };
    const a = offset(sel.anchorNode, sel.anchorOffset);
    const f = offset(sel.focusNode, sel.focusOffset);
    return { start: Math.min(a, f), end: Math.max(a, f) };
  }

  function setCaret(el, at) {
    const range = rangeAt(el, at, at);
    range.collapse(true);
    const sel = window.getSelection();
    sel.removeAllRanges();
    sel.addRange(range);
  }

  function placeWantedFocus() {
    if (!focusWanted) return;
    const shown = blocks.get(focusWanted.block);
    if (!shown) return;
    shown.el.focus();
    setCaret(shown.el, Math.min(focusWanted.at, charCount(shown.el.textContent)));
    focusWanted = null;
  }

  // A refusal, or (`done`) the one-sentence result of something the person asked for.
  function notice(text, done = false) {
    noticeEl.textContent = text;
    noticeEl.classList.toggle("done", done);
    noticeEl.hidden = false;
    clearTimeout(notice.timer);
    notice.timer = setTimeout(() => { noticeEl.hidden = true; }, done ? 8000 : 4000);
  }

  const queue = [];
  let sending = false;

  // A request as the server reads it ("focus" is the page's own note).
  function wire(req) {
    const { focus, ...rest } = req;
    return rest;
  }

  function enqueue(req) {
    const last = queue[queue.length - 1];
    // Keystrokes typed while a request is out go as one splice.
    if (last && last.op === "splice" && req.op === "splice" && last.block === req.block &&
        last.delete === 0 && req.delete === 0 && req.at === last.at + charCount(last.text)) {
      last.text += req.text;
    } else if (last && last.op === "caret" && req.op === "caret") {
      queue[queue.length - 1] = req;
    } else {
      queue.push(req);
      if (req.op !== "caret") pending.set(req.block, (pending.get(req.block) || 0) + 1);
    }
    pump();
  }

  // A write to the page server, with the token header: its answer, or the refusal.
  async function post(path, body) {
    try {
      const res = await fetch(path, {
        method: "POST",
        headers: { "Content-Type": "application/json", "X-Vorn-Token": token },
        body: JSON.stringify(body),
        credentials: "same-origin",
      });
      const answer = await res.json().catch(() => ({ error: "the page server sent no answer" }));
      return { answer, failure: res.ok ? null : answer.error || "the request was refused" };
    } catch (e) {
      return { answer: null, failure: "the page server cannot be reached" };
    }
  }

  async function pump() {
    if (sending || queue.length === 0) return;
    sending = true;
    const req = queue.shift();
    const { answer, failure } = await post("/edit", wire(req));
    if (req.op !== "caret") settle(req.block, failure);
    if (failure) {
      notice(failure);
    } else if (req.focus && answer.block) {
      focusWanted = { block: answer.block, at: answer.at || 0 };
      placeWantedFocus();
    }
    sending = false;
    pump();
  }

  // An edit to `id` was answered: once none is left, show the server's version.
  function settle(id, failure) {
    const left = (pending.get(id) || 1) - 1;
    if (left > 0) {
      pending.set(id, left);
      return;
    }
    pending.delete(id);
    const held = latest.get(id);
    latest.delete(id);
    const shown = blocks.get(id);
    if (!shown) return;
    if (held) {
      renderBlock(held, shown.el);
    } else if (failure) {
      renderBlock(shown.data, shown.el);
    }
  }

  function blockOf(node) {
    const el = node && (node.nodeType === 1 ? node : node.parentElement);
    return el ? el.closest("[data-block]") : null;
  }

  docEl.addEventListener("input", (e) => {
    const el = blockOf(e.target);
    if (!el) return;
    const id = el.dataset.block;
    const before = chars(known.get(id) || "");
    const nowText = el.textContent;
    const after = chars(nowText);
    let p = 0;
    while (p < before.length && p < after.length && before[p] === after[p]) p++;
    let s = 0;
    while (s < before.length - p && s < after.length - p &&
           before[before.length - 1 - s] === after[after.length - 1 - s]) s++;
    known.set(id, nowText);
    enqueue({ op: "splice", block: id, at: p, delete: before.length - p - s,
              text: after.slice(p, after.length - s).join("") });
  });

  docEl.addEventListener("keydown", (e) => {
    if (e.isComposing) return;
    const el = blockOf(e.target);
    if (!el) return;
    const kind = el.dataset.kind;
    const sel = selectionIn(el);
    if (!sel) return;
    if (e.key === "Enter") {
      e.preventDefault();
      if (kind === "cell") return;
      if (sel.end > sel.start) {
        const text = chars(el.textContent);
        el.textContent = text.slice(0, sel.start).concat(text.slice(sel.end)).join("");
        el.dispatchEvent(new Event("input", { bubbles: true }));
      }
      enqueue({ op: "split", block: el.dataset.block, at: sel.start, focus: true });
    } else if (e.key === "Backspace" && sel.start === 0 && sel.end === 0) {
      e.preventDefault();
      if (kind !== "cell") enqueue({ op: "join", block: el.dataset.block, focus: true });
    } else if (e.key === "Delete" && sel.start === sel.end &&
               sel.start === charCount(el.textContent)) {
      e.preventDefault();
      const next = el.nextElementSibling;
      if (kind !== "cell" && next && next.dataset.block && next.dataset.kind !== "image") {
        enqueue({ op: "join", block: next.dataset.block });
      }
    }
  });

  docEl.addEventListener("paste", (e) => {
    e.preventDefault();
    const text = (e.clipboardData.getData("text/plain") || "").replace(/\r?\n/g, " ");
    document.execCommand("insertText", false, text);
  });

  let caretTimer = null;
  let lastCaret = "";
  document.addEventListener("selectionchange", () => {
    clearTimeout(caretTimer);
    caretTimer = setTimeout(() => {
      const el = blockOf(window.getSelection().anchorNode);
      if (!el || !docEl.contains(el)) return;
      const sel = selectionIn(el);
      if (!sel || queue.length > 0 || sending) return;
      const req = { op: "caret", block: el.dataset.block, at: sel.start };
      if (sel.end > sel.start) req.to = sel.end;
      const key = JSON.stringify(req);
      if (key === lastCaret) return;
      lastCaret = key;
      enqueue(req);
    }, 150);
  });

  // Blocks laid out late (off screen at first) or a new width move the carets.
  new ResizeObserver(() => drawCarets()).observe(docEl);

  // ---- the event stream

  const latencies = [];
  window.vornPage = { latencies, firstRenderMs: null };

  function stamp(e) {
    const sent = Number(e.lastEventId);
    if (!sent) return;
    requestAnimationFrame(() => {
      latencies.push(Date.now() - sent);
      if (latencies.length > 1000) latencies.shift();
    });
  }

  function connect() {
    const events = new EventSource("/events");
    const status = (live) => () => {
      statusEl.textContent = live ? "Live" : "Reconnecting…";
      statusEl.classList.toggle("offline", !live);
    };
    events.addEventListener("open", status(true));
    events.addEventListener("error", status(false));
    events.addEventListener("reset", (e) => {
      const phases = { received: performance.now() };
      const state = JSON.parse(e.data);
      phases.parsed = performance.now();
      me = state.me;
      document.getElementById("me").textContent = "You are " + me;
      if (state.waiting) {
        const p = document.createElement("p");
        p.className = "waiting";
        p.textContent = "Waiting for the room's document…";
        docEl.replaceChildren(p);
      } else {
        reset(state.items);
      }
      phases.built = performance.now();
      carets = state.carets.carets;
      activityEl.replaceChildren();
      for (const entry of state.activity.entries) addActivity(entry);
      showRuns(state.runs.runs);
      drawCarets();
      if (window.vornPage.firstRenderMs === null && !state.waiting) {
        void document.body.offsetHeight;
        phases.laidOut = performance.now();
        requestAnimationFrame(() => {
          window.vornPage.firstRenderPhases = phases;
          window.vornPage.firstRenderMs = performance.now();
          document.documentElement.dataset.rendered = String(docEl.querySelectorAll("[data-block]").length);
        });
      }
    });
    events.addEventListener("blocks", (e) => {
      applyBlocks(JSON.parse(e.data));
      stamp(e);
    });
    events.addEventListener("carets", (e) => {
      carets = JSON.parse(e.data).carets;
      drawCarets();
    });
    events.addEventListener("activity", (e) => addActivity(JSON.parse(e.data).entry));
    events.addEventListener("runs", (e) => showRuns(JSON.parse(e.data).runs));
  }

  connect();
})();
