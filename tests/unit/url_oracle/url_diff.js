// Differential test of kelvor::Url against Node's WHATWG URL (new URL()).
// Usage: node url_diff.js <url_oracle_driver> [--show N] [--only TEXT]
//          [--mutations N] [--seed N] [--reference MODULE]
// Runs every corpus case through both, compares href, every accessor and
// success against failure, and exits non-zero on any difference that is
// not a documented divergence of Node's URL from the current standard.
"use strict";

const { spawnSync } = require("node:child_process");
const { corpus } = require("./corpus.js");

const args = process.argv.slice(2);
const driver = args[0];
let show = 40;
let only = null;
let OracleURL = URL;
let adjust = true;
const corpusOptions = {};
for (let i = 1; i < args.length; ++i) {
  if (args[i] === "--show") show = Number(args[++i]);
  else if (args[i] === "--only") only = args[++i];
  else if (args[i] === "--mutations") corpusOptions.mutations = Number(args[++i]);
  else if (args[i] === "--seed") corpusOptions.seed = Number(args[++i]);
  else if (args[i] === "--reference") {
    // Another implementation's URL class (e.g. the whatwg-url package) in
    // place of Node's, with no adjustments: for investigating divergences.
    OracleURL = require(args[++i]).URL;
    adjust = false;
  }
}
if (!driver) {
  console.error("usage: node url_diff.js <url_oracle_driver> [--show N] [--only TEXT]");
  process.exit(2);
}

const hex = (s) => "x" + Buffer.from(s, "utf8").toString("hex");
const unhex = (s) => (s === "-" ? null : Buffer.from(s.slice(1), "hex").toString("utf8"));

function oracle(input, base) {
  let u;
  try {
    u = base === null ? new OracleURL(input) : new OracleURL(input, base);
  } catch {
    return null;
  }
  return {
    href: u.href, scheme: u.protocol.slice(0, -1), username: u.username, password: u.password,
    hostname: u.hostname, port: u.port, pathname: u.pathname, search: u.search, hash: u.hash, origin: u.origin,
  };
}

// Where Node's URL (Ada 2.9) implements an older edition of the standard,
// the expected value is the current standard's: each adjustment rewrites
// Node's answer for one narrow, documented class of inputs. Each was checked
// against the reference implementation (the whatwg-url package).
const SPECIAL = new Set(["http", "https", "ws", "wss", "ftp", "file"]);
const stripped = (s) => s.replace(/^[\u0000-\u0020]+|[\u0000-\u0020]+$/g, "").replace(/[\t\n\r]/g, "");
const hasScheme = (s) => /^[A-Za-z][A-Za-z0-9+.\-]*:/.test(stripped(s));
// The end of the path in an href: its first "?" or "#" (neither can occur
// unescaped in the scheme, the authority or the path).
const pathEnd = (href) => {
  const m = /[?#]/.exec(href);
  return m ? m.index : href.length;
};
process.noDeprecation = true;
const punycode = require("punycode");
const decodeLabel = (label) => {
  try {
    return punycode.decode(label.slice(4));
  } catch {
    return null;
  }
};

const ADJUSTMENTS = [
  {
    name: "opaque path: a space right before '?' or '#' is percent-encoded",
    apply(e) {
      if (e.pathname.startsWith("/") || !e.pathname.endsWith(" ")) return false;
      const head = `${e.scheme}:${e.pathname}`;
      if (!e.href.startsWith(head) || e.href.length === head.length) return false;
      const path = e.pathname.slice(0, -1) + "%20";
      e.href = `${e.scheme}:${path}${e.href.slice(head.length)}`;
      e.pathname = path;
      return true;
    },
  },
  {
    name: "path percent-encode set contains '^'",
    apply(e) {
      if (!e.pathname.startsWith("/") || !e.pathname.includes("^")) return false;
      const end = pathEnd(e.href);
      const start = end - e.pathname.length;
      e.pathname = e.pathname.replaceAll("^", "%5E");
      e.href = e.href.slice(0, start) + e.pathname + e.href.slice(end);
      return true;
    },
  },
  {
    name: "non-special URL whose path ends in a double-dot segment keeps an empty last segment",
    apply(e, input) {
      if (SPECIAL.has(e.scheme) || e.pathname !== "") return false;
      // The input's path: after the scheme and after an authority, if any.
      let path = stripped(input).split(/[?#]/)[0].replace(/^[A-Za-z][A-Za-z0-9+.\-]*:/, "");
      if (path.startsWith("//")) {
        const slash = path.indexOf("/", 2);
        if (slash < 0) return false;
        path = path.slice(slash);
      }
      if (!/(^|\/)(\.|%2e)(\.|%2e)$/i.test(path)) return false;
      const end = pathEnd(e.href);
      e.href = `${e.href.slice(0, end)}/${e.href.slice(end)}`;
      e.pathname = "/";
      return true;
    },
  },
  {
    name: "U+1E9E maps to U+00DF in domains (UTS #46 since Unicode 15.1)",
    apply(e, input, base) {
      if (!SPECIAL.has(e.scheme)) return false;
      if (!input.includes("\u1E9E") && !(base ?? "").includes("\u1E9E")) return false;
      const alt = oracle(input.replaceAll("\u1E9E", "\u00DF"), base === null ? null : base.replaceAll("\u1E9E", "\u00DF"));
      if (!alt || alt.hostname === e.hostname) return false;
      const at = e.href.indexOf(e.hostname, e.scheme.length);
      e.href = e.href.slice(0, at) + alt.hostname + e.href.slice(at + e.hostname.length);
      e.hostname = alt.hostname;
      e.origin = alt.origin;
      return true;
    },
  },
];

// Answers that become failures under the current standard.
const TO_FAILURE = [
  {
    name: "a relative reference other than a bare fragment against a base with an opaque path",
    applies(e, input, base, nodeBase) {
      return nodeBase !== null && !nodeBase.href.startsWith(`${nodeBase.scheme}:/`) && !hasScheme(input) &&
        !stripped(input).startsWith("#");
    },
  },
  {
    name: "an A-label that decodes to nothing or to ASCII only (UTS #46 since Unicode 15.1)",
    applies(e) {
      return SPECIAL.has(e.scheme) && e.hostname.split(".").some((l) => {
        if (!l.startsWith("xn--")) return false;
        const u = decodeLabel(l);
        return u !== null && !/[^\x00-\x7F]/.test(u);
      });
    },
  },
];

// Node parses where the standard fails, for a reason this test cannot
// recompute without the Unicode Bidi_Class data: the Bidi rule applies to
// every label of a domain that has a right-to-left label, which Node's IDNA
// does not do. Such cases are excluded and counted, and only in that
// direction (Node parses, kelvor fails) and only for hosts with such letters.
// Code points whose UTS #46 status differs between Unicode 15.1 and 17.0
// (characters assigned since, and Unicode 16's changes such as U+3164 and
// U+FFA0 becoming ignored and U+10A0..U+10C5 mapped); Node's IDNA data is of
// the older edition. Cases with one of them in the input are excluded when
// the two disagree.
const IDNA_CHANGED = /[\u{4C0}\u{88F}\u{897}\u{C5C}\u{CDC}\u{10A0}-\u{10C5}\u{115F}-\u{1160}\u{17B4}-\u{17B5}\u{1806}\u{180E}\u{1ACF}-\u{1ADD}\u{1AE0}-\u{1AEB}\u{1B4E}-\u{1B4F}\u{1B7F}\u{1C89}-\u{1C8A}\u{2061}-\u{2063}\u{206A}-\u{206F}\u{20C1}\u{2132}\u{2183}\u{2427}-\u{2429}\u{2B96}\u{3164}\u{31E4}-\u{31E5}\u{A7CB}-\u{A7CF}\u{A7D2}\u{A7D4}\u{A7DA}-\u{A7DC}\u{A7F1}\u{FBC3}-\u{FBD2}\u{FD90}-\u{FD91}\u{FDC8}-\u{FDCE}\u{FFA0}\u{105C0}-\u{105F3}\u{10940}-\u{10959}\u{10D40}-\u{10D65}\u{10D69}-\u{10D85}\u{10D8E}-\u{10D8F}\u{10EC2}-\u{10EC7}\u{10ED0}-\u{10ED8}\u{10EFA}-\u{10EFC}\u{11380}-\u{11389}\u{1138B}\u{1138E}\u{11390}-\u{113B5}\u{113B7}-\u{113C0}\u{113C2}\u{113C5}\u{113C7}-\u{113CA}\u{113CC}-\u{113D5}\u{113D7}-\u{113D8}\u{113E1}-\u{113E2}\u{116D0}-\u{116E3}\u{11B60}-\u{11B67}\u{11BC0}-\u{11BE1}\u{11BF0}-\u{11BF9}\u{11DB0}-\u{11DDB}\u{11DE0}-\u{11DE9}\u{11F5A}\u{13460}-\u{143FA}\u{16100}-\u{16139}\u{16D40}-\u{16D79}\u{16EA0}-\u{16EB8}\u{16EBB}-\u{16ED3}\u{16FF2}-\u{16FF6}\u{187F8}-\u{187FF}\u{18CFF}\u{18D09}-\u{18D1E}\u{18D80}-\u{18DF2}\u{1CC00}-\u{1CCFC}\u{1CD00}-\u{1CEB3}\u{1CEBA}-\u{1CED0}\u{1CEE0}-\u{1CEF0}\u{1D173}-\u{1D17A}\u{1E5D0}-\u{1E5FA}\u{1E5FF}\u{1E6C0}-\u{1E6DE}\u{1E6E0}-\u{1E6F5}\u{1E6FE}-\u{1E6FF}\u{1F6D8}\u{1F777}-\u{1F77A}\u{1F8B2}-\u{1F8BB}\u{1F8C0}-\u{1F8C1}\u{1F8D0}-\u{1F8D8}\u{1FA54}-\u{1FA57}\u{1FA89}-\u{1FA8A}\u{1FA8E}-\u{1FA8F}\u{1FABE}\u{1FAC6}\u{1FAC8}\u{1FACD}\u{1FADC}\u{1FADF}\u{1FAE9}-\u{1FAEA}\u{1FAEF}\u{1FBCB}-\u{1FBEF}\u{1FBFA}\u{2B73A}-\u{2B73F}\u{2CEA2}-\u{2CEAD}\u{2F868}\u{2F874}\u{2F91F}\u{2F95F}\u{2F9BF}\u{323B0}-\u{33479}]/u;
const RTL = /[\u0590-\u08FF\uFB1D-\uFDFF\uFE70-\uFEFF\u{10800}-\u{10FFF}\u{1E800}-\u{1EFFF}]/u;
const rtlHost = (r) => r !== null && r.hostname.split(".").some((l) => RTL.test(l.startsWith("xn--") ? decodeLabel(l) ?? "" : l));

function mine(fields) {
  if (fields[0] === "fail") return null;
  const [href, scheme, username, password, host, port, path, query, fragment, origin] = fields.slice(1).map(unhex);
  return {
    href, scheme, username, password, hostname: host ?? "", port: port ?? "", pathname: path,
    search: query ? `?${query}` : "", hash: fragment ? `#${fragment}` : "", origin,
    hostNull: host === null,
  };
}

let cases = corpus(corpusOptions);
if (only !== null) cases = cases.filter(([i, b]) => i.includes(only) || (b && b.includes(only)));
const seen = new Set();
cases = cases.filter(([i, b]) => {
  const key = `${i}\u0001${b}`;
  if (seen.has(key)) return false;
  seen.add(key);
  return true;
});

const stdin = cases.map(([i, b]) => `${hex(i)} ${b === null ? "-" : hex(b)}`).join("\n") + "\n";
const run = spawnSync(driver, [], { input: stdin, maxBuffer: 1 << 30, encoding: "utf8" });
if (run.status !== 0) {
  console.error(`driver failed: status ${run.status} ${run.signal ?? ""}\n${run.stderr}`);
  process.exit(1);
}
const lines = run.stdout.split("\n");

let passed = 0;
let failed = 0;
let adjusted = 0;
let excluded = 0;
const failures = [];
const keys = ["href", "scheme", "username", "password", "hostname", "port", "pathname", "search", "hash", "origin"];
cases.forEach(([input, base], n) => {
  let expected = oracle(input, base);
  const nodeBase = base === null ? null : oracle(base, null);
  const got = mine(lines[n].split(" "));
  if (expected && adjust) {
    for (const rule of ADJUSTMENTS) {
      if (rule.apply(expected, input, base)) ++adjusted;
    }
    if (TO_FAILURE.some((rule) => rule.applies(expected, input, base, nodeBase))) {
      expected = null;
      ++adjusted;
    } else if (got === null && (rtlHost(expected) || rtlHost(nodeBase))) {
      ++excluded;
      return;
    }
  }
  if (adjust && (IDNA_CHANGED.test(input) || IDNA_CHANGED.test(base ?? ""))) {
    const same = (expected === null) === (got === null) && (expected === null || expected.href === got.href);
    if (!same) {
      ++excluded;
      return;
    }
  }
  let diff = null;
  if ((expected === null) !== (got === null)) {
    diff = expected === null ? "node fails, kelvor parses" : "node parses, kelvor fails";
  } else if (expected !== null) {
    const bad = keys.filter((k) => expected[k] !== got[k]);
    if (bad.length) diff = bad.map((k) => `${k}: node ${JSON.stringify(expected[k])} kelvor ${JSON.stringify(got[k])}`).join("; ");
  }
  if (diff) {
    ++failed;
    failures.push(`${JSON.stringify(input)}${base === null ? "" : ` against ${JSON.stringify(base)}`}: ${diff}` +
      (expected === null ? "" : ` [node href ${JSON.stringify(expected.href)}]`) +
      (got === null ? "" : ` [kelvor href ${JSON.stringify(got.href)}]`));
  } else {
    ++passed;
  }
});

for (const f of failures.slice(0, show)) console.log(`MISMATCH ${f}`);
if (failures.length > show) console.log(`... and ${failures.length - show} more`);
console.log(`url_node_diff: ${cases.length} cases, ${adjusted} expectations adjusted to the current standard, ` +
  `${excluded} excluded (Bidi rule across a domain, IDNA data of Unicode 16 and 17)`);
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
