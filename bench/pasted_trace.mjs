// Writes a pasted-text editing trace for comparing stores side by side: every insert of a
// sequential trace, pasted `factor`-fold (default 40) at `factor` times its position
// (clipped to the text), one txn each, in the trace format crdt_trace and the peers'
// replay.mjs read. endContent comes from Yjs, so crdt_trace's final check is against an
// independent store. Run it where the peers are installed:
//
//   cp -r ../shared/bench/peers /tmp/peers && cd /tmp/peers && npm ci
//   node /path/to/bench/pasted_trace.mjs ../traces/automerge-paper.json.gz /tmp/pasted.json.gz
//   node --expose-gc replay.mjs /tmp/pasted.json.gz yjs
//   /path/to/build-bench/bench/crdt_trace /tmp/pasted.json.gz
import fs from 'node:fs'
import { createRequire } from 'node:module'
import zlib from 'node:zlib'

const Y = createRequire(process.cwd() + '/')('yjs')
const [source, target, factorArg = '40'] = process.argv.slice(2)
const factor = Number(factorArg)
if (!source || !target || !(factor >= 1)) {
  console.error('usage: node pasted_trace.mjs TRACE.json.gz OUT.json.gz [FACTOR]')
  process.exit(2)
}
const { txns } = JSON.parse(zlib.gunzipSync(fs.readFileSync(source)))
const text = new Y.Doc().getText('t')
const pasted = []
let length = 0
for (const txn of txns) {
  for (const [pos, , ins] of txn.patches) {
    if (!ins) continue
    const s = ins.repeat(factor)
    const at = Math.min(length, pos * factor)
    text.insert(at, s)
    length += s.length
    pasted.push({ time: txn.time, patches: [[at, 0, s]] })
  }
}
const trace = { startContent: '', endContent: text.toString(), txns: pasted }
fs.writeFileSync(target, zlib.gzipSync(JSON.stringify(trace)))
console.log(JSON.stringify({ txns: pasted.length, chars: length }))
