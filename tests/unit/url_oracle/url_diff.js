// Differential test of kelvor::Url against the URL Standard's reference
// implementation (the whatwg-url package, pinned in package-lock.json).
// Usage: node url_diff.js <url_oracle_driver> <whatwg-url module dir>
//          [--show N] [--only TEXT] [--mutations N] [--seed N]
// Runs every corpus case through both, compares href, every accessor and
// success against failure, and exits non-zero on any difference.
"use strict";

const { spawnSync } = require("node:child_process");
const path = require("node:path");
const { corpus } = require("./corpus.js");

const args = process.argv.slice(2);
const [driver, reference] = args;
let show = 40;
let only = null;
const corpusOptions = {};
for (let i = 2; i < args.length; ++i) {
  if (args[i] === "--show") show = Number(args[++i]);
  else if (args[i] === "--only") only = args[++i];
  else if (args[i] === "--mutations") corpusOptions.mutations = Number(args[++i]);
  else if (args[i] === "--seed") corpusOptions.seed = Number(args[++i]);
}
if (!driver || !reference) {
  console.error("usage: node url_diff.js <url_oracle_driver> <whatwg-url module dir> [--show N] [--only TEXT]");
  process.exit(2);
}
const referenceDir = path.resolve(reference);
const { URL: ReferenceURL } = require(referenceDir);
const referenceVersion = require(path.join(referenceDir, "package.json")).version;

const hex = (s) => "x" + Buffer.from(s, "utf8").toString("hex");
const unhex = (s) => (s === "-" ? null : Buffer.from(s.slice(1), "hex").toString("utf8"));

function expected(input, base) {
  let u;
  try {
    u = base === null ? new ReferenceURL(input) : new ReferenceURL(input, base);
  } catch {
    return null;
  }
  return {
    href: u.href, scheme: u.protocol.slice(0, -1), username: u.username, password: u.password,
    hostname: u.hostname, port: u.port, pathname: u.pathname, search: u.search, hash: u.hash, origin: u.origin,
  };
}

function mine(fields) {
  if (fields[0] === "fail") return null;
  const [href, scheme, username, password, host, port, path, query, fragment, origin] = fields.slice(1).map(unhex);
  return {
    href, scheme, username, password, hostname: host ?? "", port: port ?? "", pathname: path,
    search: query ? `?${query}` : "", hash: fragment ? `#${fragment}` : "", origin,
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
const failures = [];
const keys = ["href", "scheme", "username", "password", "hostname", "port", "pathname", "search", "hash", "origin"];
cases.forEach(([input, base], n) => {
  const want = expected(input, base);
  const got = mine(lines[n].split(" "));
  let diff = null;
  if ((want === null) !== (got === null)) {
    diff = want === null ? "reference fails, kelvor parses" : "reference parses, kelvor fails";
  } else if (want !== null) {
    const bad = keys.filter((k) => want[k] !== got[k]);
    if (bad.length) {
      diff = bad.map((k) => `${k}: reference ${JSON.stringify(want[k])} kelvor ${JSON.stringify(got[k])}`).join("; ");
    }
  }
  if (diff) {
    failures.push(`${JSON.stringify(input)}${base === null ? "" : ` against ${JSON.stringify(base)}`}: ${diff}` +
      (want === null ? "" : ` [reference href ${JSON.stringify(want.href)}]`) +
      (got === null ? "" : ` [kelvor href ${JSON.stringify(got.href)}]`));
  } else {
    ++passed;
  }
});

for (const f of failures.slice(0, show)) console.log(`MISMATCH ${f}`);
if (failures.length > show) console.log(`... and ${failures.length - show} more`);
console.log(`url_node_diff: ${cases.length} cases against whatwg-url ${referenceVersion}`);
console.log(`${passed} passed, ${failures.length} failed`);
process.exit(failures.length === 0 ? 0 : 1);
