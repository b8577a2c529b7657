// Deterministic corpus for the URL differential test: hand-picked forms,
// their combinations, and seeded random mutations of them. Each case is
// [input, base] with base null for an absolute parse.
"use strict";

function mulberry32(seed) {
  return function next() {
    seed = (seed + 0x6D2B79F5) | 0;
    let t = seed;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const HOSTS = [
  // ASCII domains and case
  "example.com", "EXAMPLE.COM", "ExAmPlE.cOm.", "a", "localhost", "LOCALHOST", "kelvor.ru", "www.kelvor.ru",
  "auth.robokassa.ru", "kelvor.localhost", "a..b", ".", "..", "a.", "-a-.b-", "under_score.com", "a~b", "a!$&'()*+,;=b",
  "x01234567890123456789012345678901234567890123456789012345678901x",
  // IDNA
  "ünï.com", "bücher.de", "BÜCHER.de", "faß.de", "FASS.de", "ẞ.de", "βόλος.gr", "ΒΌΛΟΣ.gr", "σς.gr", "日本語.jp",
  "例え.テスト", "рф.рф", "пример.рф", "☃.net", "💩.la", "a☃·b", "a·b", "l·l.cat", "ab--ü.com", "a†--", "-†", "x-.ß",
  "\u05D0\u05D1.il", "\u05D0\u0030\u0660", "\u05D0.a1", "0a.\u05D0", "a.\u0627\u0644", "\u0627\u0644\u0661\u0662",
  "\u0646\u200C\u0627", "a\u200Cb", "\u0915\u094D\u200D\u0937", "\u200D.example", "a\u200Db",
  "ＡＢＣ.com", "ａｂｃ．ｃｏｍ", "a。b", "a｡b", "a．b", "a\u00ADb", "\u00AD", "%C2%AD", "a%C2%ADb",
  "=\u0338", "<\u0338", ">\u0338", "≠", "≮", "⒈.com", "①.com", "ℌ.com", "\u0301a", "a\u0301", "e\u0301.fr",
  "\uFDFA", "\u3164", "\uFFFD", "\u0378", "\u{E0080}", "\u{1F600}", "\u{10400}", "Ⅻ.com", "ﬀ.com", "ǅ.com", "İ.com",
  // assigned in Unicode 18: mapped, valid
  "a\u209D.com", "\u2E60.com", "\u0558.am", "\u{107BB}.com",
  "xn--zca", "xn--zca.com", "XN--ZCA.com", "xn--a", "xn--", "xn---", "xn--ls8h", "xn--ls8h=", "xn--tešla",
  "xn--ascii-", "xn--1ug.example", "xn--zn7c.com", "xn--xn--zca", "xn--n3h.net", "xn--bcher-kva.de", "xn--BCHER-KVA.de",
  "xn--0-zhc74b", "xn--a-ecp.ru", "xn--p1ai", "xn--80ak6aa92e.com", "xn--ab-0ea", "aa--", "ab--c", "-x", "x-",
  // percent-encoded hosts
  "%65xample.com", "%E2%98%83.net", "%F0%9F%92%A9", "%zz", "%25", "%2e", "a%2eb", "%41.com", "%C3%BC.com", "%ff",
  "%30", "%31.%32.%33.%34", "%0a", "%00",
  // forbidden code points
  "a<b", "a>b", "a^b", "a|b", "a b", "a%b", "a\u007Fb", "a\u0001b", "a[b", "a]b", "a\\b", "a@b",
  // IPv4 forms
  "0", "1", "127.0.0.1", "127.1", "127.0.1", "0x7f.1", "0X7F.0.0.1", "0177.0.0.1", "017700000001", "2130706433",
  "0x7f000001", "4294967295", "4294967296", "0xffffffff", "0x100000000", "256.0.0.1", "1.256", "1.2.65536",
  "1.2.3.256", "1.2.3.4.", "1.2.3.4..", "1.2.3.4.5", "1.2.3.09", "1.2.3.08", "09.1", "0x", "0x.0x.0", "1.0x",
  "foo.09", "foo.0x", "foo.0x1", "foo.1", "foo.1.", "1.foo", "0..0x300", "999999999999999999999", "0x1.0x2.0x3.0x4",
  "00000000000000000001", "0x00000000000000000001", "1.2.3.4.0x", "a.0", ".0", "0.",
  // IPv6 forms
  "[::]", "[::1]", "[1:0::]", "[0:0:0:0:0:0:0:1]", "[1:2:3:4:5:6:7:8]", "[1:2:3:4:5:6:7:8:9]", "[1::2::3]",
  "[::ffff:1.2.3.4]", "[::1.2.3.4]", "[::127.0.0.1]", "[1:2:3:4:5:6:1.2.3.4]", "[1:2:3:4:5:6:7:1.2.3.4]",
  "[::1.2.3]", "[::1.2.3.4.5]", "[::1.2.3.04]", "[::1.256.3.4]", "[FEDC:BA98:7654:3210:FEDC:BA98:7654:3210]",
  "[fe80::1%25eth0]", "[1:0:0:2::3:0]", "[1:0:0:0:2:0:0:3]", "[0:0:1:0:0:0:0:0]", "[:1]", "[1:]", "[::1:]",
  "[12345::]", "[g::]", "[1::", "::1]", "[]", "[:]", "[:::]", "[0::0:0]", "[a:b:c:d:e:f:0:0]", "[0:0:0:0:0:0:0:0]",
  "[1.2.3.4]", "[::1.]", "[::.1.2.3]", "[\u0661::]",
];

const SPECIAL_SCHEMES = ["http", "https", "ws", "wss", "ftp"];
const OTHER_SCHEMES = ["mailto", "tel", "tg", "kelvor", "about", "data", "blob", "javascript", "sc", "non-spec",
  "web+demo", "a1.b-c+d", "HTTP", "HtTpS", "FILE", "urn", "git+ssh"];
const USERINFO = ["", "user@", "user:pass@", ":pass@", "user:@", ":@", "@", "u@p@", "us er:pa ss@", "ü:ß@",
  "a:b:c@", "%40:%3A@", "a\\b@", "a/b:c@", "a[]^|;=@", "user:pa\"ss@"];
const PORTS = ["", ":", ":0", ":80", ":443", ":21", ":8080", ":65535", ":65536", ":99999999999", ":0080", ":1a",
  ":-1", ": 1", ":+1", ":00000000000000000000443"];
const PATHS = ["", "/", "/a/b/c", "/a/./b/../c", "/a/b/..", "/a/b/.", "/..", "/../..", "/./", "/%2e/", "/%2E%2e/x",
  "/.%2e/", "/%2e./a", "/a/%2e%2E", "/a\\b\\..\\c", "/a//b", "//a", "/ü/ß", "/a b", "/a\"b<c>d`e{f}g|h^i",
  "/a%2fb", "/a%zz", "/a%", "/a#b", "/a?b", "/C:/x", "/C|/x", "/c:", "/C:/../..", "/%00/\u0001", "/\u007F",
  "/a;b=c,d", "/\uFFFF", "/\u{1F600}", "/a/..%2f..", "/.../", "/....", "/a%2E", "/%2", "/\t/\n/\r"];
const QUERIES = ["", "?", "?a=b", "?a b", "?a'b", "?\"<>#", "?ü", "?%zz", "?a?b", "?a\u0000b", "?{}|\\^`", "?%20+"];
const FRAGMENTS = ["", "#", "#f", "#a b", "#\"<>`", "#ü", "#a#b", "#a?b", "#%zz", "#\u0000", "#{}|^'"];

const BASES = [
  "http://a/b/c/d;p?q", "https://kelvor.ru/dashboard?tab=1#top", "http://user:pass@host:8080/dir/file?x#y",
  "file:///C:/dir/file", "file:///tmp/dir/file", "file://host/share/file", "sc://host/a/b", "sc:/a/b", "sc:opaque",
  "sc:opaque?q#f", "about:blank", "mailto:a@b", "data:text/plain,hi", "http://[::1]:8080/x/y",
  "kelvor://localhost/index.html", "non-spec:/a/b/", "blob:https://a.com/uuid", "ftp://f/x/y/",
];

const RELATIVE = ["", "g", "./g", "g/", "/g", "//g", "?y", "g?y", "#s", "g#s", "g?y#s", ";x", "g;x", "g;x?y#s", ".",
  "./", "..", "../", "../g", "../..", "../../", "../../g", "../../../g", "../../../../g", "/./g", "/../g", "g.",
  ".g", "g..", "..g", "./../g", "./g/.", "g/./h", "g/../h", "g;x=1/./y", "g;x=1/../y", "g?y/./x", "g?y/../x",
  "g#s/./x", "g#s/../x", "\\g", "\\\\g", "/\\g", "\\/g", "C:", "C|", "C:/x", "/C:/x", "//C:/x", "file:", "file:g",
  "file:/g", "file://g", "file:///g", "file:..", "http:g", "http:/g", "http://g", "https:g", "sc:g", "sc:/g",
  "sc://g", "mailto:x", "#", "?", "//", "///", "\\", "//@", "//user@host", "//h:1", "/%2e%2e/g", "%2e/g", "%2e%2e/g",
  " g ", "\tg\n", "ü", "//ü", "//[::1]", "//1.2.3", "..\\g", "\\..\\g", "@", "a:b", "1:b", "+:b", "/.//p", ".//p",
  "//localhost/x", "///x", "////x", "/..//x", "d|", "c:/..", "D:/../x", "\u0000g", "g\u0000"];

const EXTRA = [
  "http://example.com/", "https://kelvor.ru", "https://kelvor.ru:443/", "https://kelvor.ru:8443/x.pdf",
  "https://www.kelvor.ru/lessons/1", "https://auth.robokassa.ru/Merchant/Index.aspx?MerchantLogin=k&OutSum=1",
  "mailto:support@kelvor.ru?subject=Hi", "tel:+7-900-000-00-00", "tg://resolve?domain=kelvor", "kelvor://localhost/",
  "about:blank", "about:srcdoc", "data:text/html,<b>x</b>", "data:,", "blob:https://kelvor.ru/abc", "blob:ftp://x/y",
  "blob:file:///x", "blob:http://a:80/", "blob:blob:https://a/", "blob:", "blob:null", "javascript:alert(1)",
  "javascript: void(0) ", "file:", "file:/", "file://", "file:///", "file:////", "file://localhost", "file://localhost/",
  "file:///C:", "file:///C:/", "file:///C|", "file:C|/x", "file:/C|/x", "file://C:/x", "file://C|", "file://host/C:/x",
  "file:\\\\host\\share", "file:..", "file:.", "file:/../x", "file://x:1/", "file://user@host/", "file://[::1]/",
  "file://1.2.3/", "file://ü/", "file://%41/", "file://localhost./", "file://LOCALHOST/", "http:", "http:/", "http://",
  "http:///", "http:////x", "http:/x", "http:x", "http:\\\\x\\y", "https:\\/x", "http://@x", "http://:@x", "http://@/",
  "http://a:b@/", "http://a@b@c/", "http://a:b:c@d/", "http:// x/", "http://x /", "http://\u00A0x/", "http://x\u3000/",
  "sc://", "sc:///", "sc://@/", "sc://:/", "sc://:1/", "sc://a:1/", "sc://a b/", "sc://a%b/", "sc://ü/", "sc://[::1]/",
  "sc://[x]/", "sc://x]/", "sc://x^/", "sc://\u0000/", "sc://a\u007F/", "sc:\\../", "sc:/..", "sc:/../x", "sc:/.//x",
  "sc:a/..", "sc:..", "sc://x/..", "sc://x/../..", "sc://x", "sc://x?q", "sc://x#f", "sc:/", "sc:", "sc:?", "sc:#",
  "sc:a b", "sc:a b ", "sc:a ?q", "sc:a  #f", "sc:a \u0001", "sc:%zz", "sc:\u00FC", "web+demo:/.//not-a-host/",
  "web+demo:/..//not-a-host/", "non-spec:/a/../../b", "a:\t foo.com", "lolscheme:x x#x x", "ftp://x:21/", "ws://x:80/",
  "wss://x:443/", "ws://x:443/", "HTTP://X:80/", "gopher://x:70/", "1http://x", "ht tp://x", "http!://x", ":x", "://x",
  "", " ", "\t", "?x", "#x", "/x", "//x", "x", "\u0000http://x/\u0000", "  http://x/  ", "\u0001http://x/\u001F",
  "h\tt\nt\rp://x/", "http://x/\tp\na\rth", "http://[::1]:80", "http://[::1]x", "http://x:80a", "http://x:/",
  "http://x?#", "http://x#?", "http://x/?#", "http://0x100.0x100.0x100.0x100/", "http://example.com./",
  "http://ex%41mple.com/", "http://%E2%80%8B/", "http://\u200B/", "http://\uFEFF/", "http://a.b.c.d.e.f.1/",
];

function* combos() {
  const schemes = [...SPECIAL_SCHEMES, "file", "sc", "HTTPS", "kelvor"];
  for (const s of schemes) {
    for (const h of HOSTS) yield [`${s}://${h}/`, null];
  }
  for (const h of HOSTS) {
    yield [`http://${h}:8080/p?q#f`, null];
    yield [`//${h}`, "https://base.test/x"];
  }
  for (const s of ["http", "https", "sc", "file"]) {
    for (const u of USERINFO) for (const p of PORTS) yield [`${s}://${u}host${p}/x`, null];
  }
  for (const s of ["http", "sc", "file", "ws"]) {
    for (const p of PATHS) for (const q of QUERIES.slice(0, 4)) yield [`${s}://h${p}${q}`, null];
  }
  for (const s of ["https", "sc", "mailto"]) {
    for (const q of QUERIES) for (const f of FRAGMENTS) yield [`${s}://h/p${q}${f}`, null];
  }
  for (const s of OTHER_SCHEMES) {
    for (const rest of ["x", "x y", "/x", "//x", "//x/y", "///x", "//u:p@x:1/y?z#w", "?q", "#f", "%41 b?c d#e f",
      "a:b@c", "//[::1]", "//ü/", "/./../", " x "]) {
      yield [`${s}:${rest}`, null];
    }
  }
  for (const b of BASES) {
    for (const r of RELATIVE) yield [r, b];
  }
  for (const e of EXTRA) yield [e, null];
}

const MUTATION_CHARS = ["/", "\\", ":", "@", "?", "#", ".", "%", "%2e", "%2E", "..", "[", "]", " ", "\t", "\n",
  "\u0000", "\u001F", "\u007F", "0", "1", "9", "x", "X", "-", "+", "ü", "ß", "\u00AD", "\u200D", "\u3002", "\uFF0E",
  "\u05D0", "\u0661", "\u{1F4A9}", "\uFFFD", "\uD800", "%00", "%ff", "%C3%BC", "xn--", "0x", "|", "^", "'", "\"",
  "<", ">", "`", "{", "}", "=", "~", "localhost", "C:", "::", "255", "65536"];

function mutate(rng, s) {
  const ops = 1 + Math.floor(rng() * 3);
  let out = Array.from(s);
  for (let k = 0; k < ops; ++k) {
    const at = Math.floor(rng() * (out.length + 1));
    const r = rng();
    if (r < 0.5) {
      out.splice(at, 0, MUTATION_CHARS[Math.floor(rng() * MUTATION_CHARS.length)]);
    } else if (r < 0.8 && out.length > 0) {
      out.splice(Math.min(at, out.length - 1), 1);
    } else if (out.length > 0) {
      out[Math.min(at, out.length - 1)] = MUTATION_CHARS[Math.floor(rng() * MUTATION_CHARS.length)];
    }
  }
  return out.join("");
}

function corpus({ mutations = 8000, seed = 20240611 } = {}) {
  const cases = [...combos()];
  const rng = mulberry32(seed);
  const seeds = cases.slice();
  for (let i = 0; i < mutations; ++i) {
    const [input, base] = seeds[Math.floor(rng() * seeds.length)];
    if (base !== null && rng() < 0.3) {
      cases.push([input, mutate(rng, base)]);
    } else {
      cases.push([mutate(rng, input), base]);
    }
  }
  return cases;
}

module.exports = { corpus };
