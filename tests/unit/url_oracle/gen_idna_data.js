// Generates src/url/idna_data.cpp, the Unicode data behind the URL
// parser's domain to ASCII (UTS #46):
//   - the IDNA mapping table (status and mapping of every code point), and the
//     character properties the validity criteria read (General_Category Mark,
//     Canonical_Combining_Class Virama, Joining_Type, Bidi_Class), both taken
//     from the "tr46" npm package, the URL standard's reference UTS #46 data;
//   - NFC normalization data (full canonical decompositions, the order of
//     canonical combining classes, primary composites), derived from the
//     normalizer of the running Node (ICU). tr46 normalizes with that same
//     normalizer, so the data agrees with the reference on the Node that ran
//     the generator even where its Unicode version is older than tr46's
//     (code points it does not know yet are starters that never compose).
// Usage: node gen_idna_data.js <path to the tr46 package> > src/url/idna_data.cpp
// (the package is installed in the build tree: build/<preset>/tests/unit/url_oracle/node_modules/tr46)
"use strict";

const path = require("node:path");

const tr46Dir = process.argv[2];
if (!tr46Dir) {
  console.error("usage: node gen_idna_data.js <tr46 package dir>");
  process.exit(2);
}
const tr46Package = require(path.resolve(tr46Dir, "package.json"));
const table = require(path.resolve(tr46Dir, "lib/mappingTable.json"));
const regexes = require(path.resolve(tr46Dir, "lib/regexes.js"));
const { STATUS_MAPPING } = require(path.resolve(tr46Dir, "lib/statusMapping.js"));

const MAX = 0x10FFFF;
const isSurrogate = (cp) => cp >= 0xD800 && cp <= 0xDFFF;

// ---- IDNA mapping table -----------------------------------------------------

// Status codes in the C++ table.
const STATUS = { valid: 0, mapped: 1, deviation: 2, ignored: 3, disallowed: 4 };
const statusByTr46 = new Map(Object.entries(STATUS_MAPPING).map(([name, code]) => [code, STATUS[name]]));

const mapRows = [];  // [start, status, mappingCodePoints]
let expected = 0;
for (const row of table) {
  const [lo, hi] = Array.isArray(row[0]) ? row[0] : [row[0], row[0]];
  if (lo !== expected) throw new Error(`gap in mapping table at ${lo}`);
  expected = hi + 1;
  const status = statusByTr46.get(row[1]);
  if (status === undefined) throw new Error(`unknown status ${row[1]}`);
  const mapping = status === STATUS.mapped ? Array.from(row[2] ?? "", (c) => c.codePointAt(0)) : [];
  const last = mapRows[mapRows.length - 1];
  if (last && last[1] === status && status !== STATUS.mapped && status !== STATUS.deviation) continue;
  mapRows.push([lo, status, mapping]);
}
if (expected !== MAX + 1) throw new Error("mapping table does not reach U+10FFFF");

const mappingPool = [];
const mappingIndex = new Map();
const mapEntries = mapRows.map(([start, status, mapping]) => {
  let offset = 0;
  if (mapping.length) {
    const key = mapping.join(",");
    if (!mappingIndex.has(key)) {
      mappingIndex.set(key, mappingPool.length);
      mappingPool.push(...mapping);
    }
    offset = mappingIndex.get(key);
  }
  if (mapping.length > 255 || offset > 0xFFFF) throw new Error("mapping pool too large for the entry layout");
  return `{0x${start.toString(16)}, ${offset}, ${mapping.length}, ${status}}`;
});

// ---- character properties --------------------------------------------------

// The bracketed classes of a regular expression's source, in order.
function classes(re) {
  const out = [];
  const s = re.source;
  for (let i = 0; i < s.length; ++i) {
    if (s[i] === "\\") {
      ++i;
      continue;
    }
    if (s[i] === "[") {
      let j = i + 1;
      while (s[j] !== "]") j += s[j] === "\\" ? 2 : 1;
      out.push(new RegExp(`^${s.slice(i, j + 1)}$`, "u"));
      i = j;
    }
  }
  return out;
}
const [markClass] = classes(regexes.combiningMarks);
const [viramaClass] = classes(regexes.combiningClassVirama);
const [joinLD, joinT1, joinT2, joinRD] = classes(regexes.validZWNJ);
if (joinT1.source !== joinT2.source) throw new Error("unexpected validZWNJ shape");
const [bidiL] = classes(regexes.bidiS1LTR);
const [bidiRAL] = classes(regexes.bidiS1RTL);
const [bidiEN] = classes(regexes.bidiS4EN);
const [bidiAN] = classes(regexes.bidiS4AN);
const [bidiRTLAllowed] = classes(regexes.bidiS2);
const [, bidiNSM] = classes(regexes.bidiS3);
const [bidiLTRAllowed] = classes(regexes.bidiS5);

// Bidi categories: 0 other, 1 L, 2 R or AL, 3 AN, 4 EN, 5 NSM, 6 ES/CS/ET/ON/BN.
// Joining: 0 other, 1 L, 2 D, 3 R, 4 T. Bit 6: mark. Bit 7: virama.
function props(cp) {
  if (isSurrogate(cp)) return 0;
  const ch = String.fromCodePoint(cp);
  let bidi = 0;
  if (bidiL.test(ch)) bidi = 1;
  else if (bidiRAL.test(ch)) bidi = 2;
  else if (bidiAN.test(ch)) bidi = 3;
  else if (bidiEN.test(ch)) bidi = 4;
  else if (bidiNSM.test(ch)) bidi = 5;
  else if (bidiRTLAllowed.test(ch) && bidiLTRAllowed.test(ch)) bidi = 6;
  let join = 0;
  const ld = joinLD.test(ch);
  const rd = joinRD.test(ch);
  if (ld && rd) join = 2;
  else if (ld) join = 1;
  else if (rd) join = 3;
  else if (joinT1.test(ch)) join = 4;
  return bidi | (join << 3) | (markClass.test(ch) ? 0x40 : 0) | (viramaClass.test(ch) ? 0x80 : 0);
}
const propRows = [];
for (let cp = 0, last = -1; cp <= MAX; ++cp) {
  const p = props(cp);
  if (p !== last) {
    propRows.push(`{0x${cp.toString(16)}, ${p}}`);
    last = p;
  }
}

// ---- NFC -------------------------------------------------------------------

const nfd = (s) => s.normalize("NFD");
const nfc = (s) => s.normalize("NFC");
const isHangulSyllable = (cp) => cp >= 0xAC00 && cp <= 0xD7A3;

// Full canonical decompositions.
const decompositions = [];  // [cp, [code points]]
for (let cp = 0; cp <= MAX; ++cp) {
  if (isSurrogate(cp) || isHangulSyllable(cp)) continue;
  const ch = String.fromCodePoint(cp);
  const d = nfd(ch);
  if (d !== ch) decompositions.push([cp, Array.from(d, (c) => c.codePointAt(0))]);
}

// Canonical combining classes, as ranks: only their order and equality
// matter to the normalization algorithm. A code point that does not
// decompose is a non-starter when canonical ordering moves it.
const swaps = (a, b) => a !== b && nfd(a + b) === b + a;
const nonStarters = [];
for (let cp = 0; cp <= MAX; ++cp) {
  if (isSurrogate(cp)) continue;
  const ch = String.fromCodePoint(cp);
  if (nfd(ch) !== ch) continue;
  if (swaps("\u0345", ch) || swaps(ch, "\u0334")) nonStarters.push(ch);
}
const reps = [];  // one representative per class, in increasing class order
for (const ch of nonStarters) {
  let lo = 0;
  let hi = reps.length;
  let found = -1;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (swaps(ch, reps[mid])) lo = mid + 1;       // ch ranks above reps[mid]
    else if (swaps(reps[mid], ch)) hi = mid;      // ch ranks below reps[mid]
    else { found = mid; break; }
  }
  if (found < 0) reps.splice(lo, 0, ch);
}
const classOf = (ch) => {
  for (let i = 0; i < reps.length; ++i) if (!swaps(ch, reps[i]) && !swaps(reps[i], ch)) return i + 1;
  throw new Error("no class");
};
if (reps.length > 255) throw new Error("too many combining classes");
const cccRows = [];
{
  let last = 0;
  let lastCp = -2;
  for (const ch of nonStarters) {
    const cp = ch.codePointAt(0);
    const r = classOf(ch);
    if (cp !== lastCp + 1 && last !== 0) {
      cccRows.push(`{0x${(lastCp + 1).toString(16)}, 0}`);
      last = 0;
    }
    if (r !== last) cccRows.push(`{0x${cp.toString(16)}, ${r}}`);
    last = r;
    lastCp = cp;
  }
  if (last !== 0) cccRows.push(`{0x${(lastCp + 1).toString(16)}, 0}`);
}

// Primary composites: pairs (first, second) that NFC composes into one.
const compositions = [];
for (let cp = 0; cp <= MAX; ++cp) {
  if (isSurrogate(cp) || isHangulSyllable(cp)) continue;
  const ch = String.fromCodePoint(cp);
  const d = Array.from(nfd(ch));
  if (d.length < 2 || nfc(ch) !== ch) continue;
  let pair = null;
  for (let k = d.length - 1; k >= 1 && !pair; --k) {
    const second = d[k];
    const rest = d.slice(0, k).concat(d.slice(k + 1)).join("");
    const first = nfc(rest);
    if (Array.from(first).length === 1 && nfd(first) === rest && nfc(first + second) === ch) pair = [first, second];
  }
  if (!pair) throw new Error(`no pair for U+${cp.toString(16)}`);
  compositions.push([pair[0].codePointAt(0), pair[1].codePointAt(0), cp]);
}
compositions.sort((a, b) => a[0] - b[0] || a[1] - b[1]);

// ---- output -----------------------------------------------------------------

const decompPool = [];
const decompEntries = decompositions.map(([cp, d]) => {
  const offset = decompPool.length;
  decompPool.push(...d);
  return `{0x${cp.toString(16)}, ${offset}, ${d.length}}`;
});

const hexList = (xs) => xs.map((x) => `0x${x.toString(16)}`);
function wrap(items, indent = "  ") {
  const lines = [];
  let line = indent;
  for (const item of items) {
    const piece = `${item}, `;
    if (line.length + piece.length > 100) {
      lines.push(line.trimEnd());
      line = indent;
    }
    line += piece;
  }
  if (line.trim()) lines.push(line.trimEnd());
  return lines.join("\n");
}

process.stdout.write(`// Generated by tests/unit/url_oracle/gen_idna_data.js from tr46 ${tr46Package.version}
// (Unicode ${tr46Package.unicodeVersion}) and Node's normalizer (Unicode ${process.versions.unicode}). Do not edit.
#include "url/idna_data.hpp"

namespace kelvor::url_detail::idna_data {

const char kUnicodeVersion[] = "${tr46Package.unicodeVersion}";

const MapEntry kMap[] = {
${wrap(mapEntries)}
};
const std::size_t kMapSize = sizeof kMap / sizeof kMap[0];

const char32_t kMappingPool[] = {
${wrap(hexList(mappingPool))}
};

const PropEntry kProps[] = {
${wrap(propRows)}
};
const std::size_t kPropsSize = sizeof kProps / sizeof kProps[0];

const PropEntry kCombiningClass[] = {
${wrap(cccRows)}
};
const std::size_t kCombiningClassSize = sizeof kCombiningClass / sizeof kCombiningClass[0];

const DecompositionEntry kDecompositions[] = {
${wrap(decompEntries)}
};
const std::size_t kDecompositionsSize = sizeof kDecompositions / sizeof kDecompositions[0];

const char32_t kDecompositionPool[] = {
${wrap(hexList(decompPool))}
};

const CompositionEntry kCompositions[] = {
${wrap(compositions.map(([a, b, c]) => `{0x${a.toString(16)}, 0x${b.toString(16)}, 0x${c.toString(16)}}`))}
};
const std::size_t kCompositionsSize = sizeof kCompositions / sizeof kCompositions[0];

}  // namespace kelvor::url_detail::idna_data
`);
