// The packed web folder and its serving: table, bytes, content types,
// content-security header and the fallbacks of the lookup.
#include "core/asset_bundle.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "kelvor/config.hpp"

namespace kelvor {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::Pair;

// Expected bytes come from the staged copy in the build tree; the source folder is read only where
// the two are compared. Neither path ends in a slash because asset keys start with one.
const std::string kStaged = std::string(KELVOR_BINARY_DIR) + "/web/site";
const std::string kSource = std::string(KELVOR_SOURCE_DIR) + "/web";
constexpr std::string_view kOrigin = "kelvor://kelvor.localhost";

// Binary mode keeps CR LF pairs intact on platforms that translate text files. A file that can't
// be opened records a failure and yields an empty string, as ASSERT macros can't be used in a
// function that returns a value.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string staged(std::string_view key) { return read_file(kStaged + std::string(key)); }

// Names are matched case-sensitively, and the first match wins. The pointer leads into the
// response, so it is valid only while that response lives; null means the header is absent.
const std::string* header(const AssetResponse& response, std::string_view name) {
  for (const auto& [key, value] : response.headers) {
    if (key == name) return &value;
  }
  return nullptr;
}

// Drops a CR only when an LF follows, so a lone CR survives for the line-end test to find:
// "a\r\nb\rc" becomes "a\nb\rc". The length check keeps a final CR from reading past the end.
std::string to_lf(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out.push_back(text[i]);
  }
  return out;
}

// A plain SHA-256 and Base64, independent of the packer's library.
std::array<std::uint8_t, 32> sha256(std::string_view data) {
  static constexpr std::uint32_t k[64] = {
      0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4,
      0xab1c5ed5, 0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe,
      0x9bdc06a7, 0xc19bf174, 0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f,
      0x4a7484aa, 0x5cb0a9dc, 0x76f988da, 0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7,
      0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967, 0x27b70a85, 0x2e1b2138, 0x4d2c6dfc,
      0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85, 0xa2bfe8a1, 0xa81a664b,
      0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070, 0x19a4c116,
      0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
      0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7,
      0xc67178f2};
  std::uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                        0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  std::string msg(data);
  // The length is in bits and counts the data without its padding: 24 for "abc".
  const std::uint64_t bits = static_cast<std::uint64_t>(data.size()) * 8;
  // Padding leaves exactly eight bytes of the last block for the length. "abc" fits one block: 3 +
  // 1 + 52 zeros + 8 = 64. A 56-byte text has no room left after the marker and grows to two
  // blocks, 128 bytes.
  msg.push_back(static_cast<char>(0x80));
  while (msg.size() % 64 != 56) msg.push_back('\0');
  // The length goes in with its highest byte first, as the message words are read below.
  for (int i = 7; i >= 0; --i) msg.push_back(static_cast<char>((bits >> (i * 8)) & 0xff));
  // Valid for n from 1 to 31; a shift by 32 would be undefined. The calls here stay between 2 and
  // 25.
  auto rotr = [](std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); };
  for (std::size_t chunk = 0; chunk < msg.size(); chunk += 64) {
    std::uint32_t w[64];
    for (int i = 0; i < 16; ++i) {
      w[i] = 0;
      // The cast to an unsigned byte stops a char of 0x80 or more from being sign-extended over
      // the bytes already gathered.
      for (int b = 0; b < 4; ++b) w[i] = (w[i] << 8) | static_cast<std::uint8_t>(msg[chunk + i * 4 + b]);
    }
    for (int i = 16; i < 64; ++i) {
      const std::uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
      const std::uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
      // The sums here and in the rounds rely on unsigned arithmetic wrapping modulo 2^32.
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], hh = h[7];
    for (int i = 0; i < 64; ++i) {
      const std::uint32_t t1 = hh + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + k[i] + w[i];
      const std::uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
      // The order matters: working from hh down to a, each variable takes its neighbour's value
      // before that neighbour is overwritten. t1 and t2 are computed beforehand from the old
      // values.
      hh = g, g = f, f = e, e = d + t1, d = c, c = b, b = a, a = t1 + t2;
    }
    // The block's result is added to the running state, not stored over it, so each block depends
    // on those before it.
    h[0] += a, h[1] += b, h[2] += c, h[3] += d, h[4] += e, h[5] += f, h[6] += g, h[7] += hh;
  }
  std::array<std::uint8_t, 32> out{};
  // Writes each word with its highest byte first: byte 5 comes from h[1] shifted right by 16.
  for (int i = 0; i < 32; ++i) out[i] = static_cast<std::uint8_t>(h[i / 4] >> (24 - 8 * (i % 4)));
  return out;
}

// Turns three bytes into four characters. 32 bytes make ten full groups with two bytes over, so
// the result has 44 characters and ends in a single "=".
std::string base64(const std::array<std::uint8_t, 32>& bytes) {
  static constexpr char alphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    // Absent bytes count as zero. In the last group i is 30: byte 31 exists, so the third
    // character is real, and only the fourth is padding.
    const std::uint32_t n = (bytes[i] << 16) | ((i + 1 < bytes.size() ? bytes[i + 1] : 0) << 8) |
                            (i + 2 < bytes.size() ? bytes[i + 2] : 0);
    out += alphabet[(n >> 18) & 63];
    out += alphabet[(n >> 12) & 63];
    out += i + 1 < bytes.size() ? alphabet[(n >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? alphabet[n & 63] : '=';
  }
  return out;
}

// The single quotes belong to the source expression in the policy. With them the length is 8 + 44
// + 1 = 53, which the hash-list test checks.
std::string csp_hash(std::string_view text) { return "'sha256-" + base64(sha256(text)) + "'"; }

// Pins the helpers above to known digests. If this fails too, a mismatch in the hash-list test
// says nothing about the bundle.
TEST(Sha256, KnownAnswers) {
  EXPECT_EQ(base64(sha256("")), "47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=");
  EXPECT_EQ(base64(sha256("abc")), "ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0=");
}

TEST(AssetBundle, HasExactlyTheEightFiles) {
  std::set<std::string> keys;
  for (const auto& file : builtin_asset_bundle().files) keys.emplace(file.path);
  EXPECT_EQ(keys, (std::set<std::string>{"/index.html", "/shell.css", "/shell.js", "/logo.png",
                                         "/geist-latin.woff2", "/geist-cyrillic.woff2",
                                         "/initialization.js", "/OFL-Geist.txt"}));
  // The set would hide a path packed twice; the count of entries reveals it.
  EXPECT_EQ(builtin_asset_bundle().files.size(), 8u);
}

TEST(AssetBundle, DecompressesToTheStagedBytes) {
  for (const auto& file : builtin_asset_bundle().files) {
    const auto bytes = decompress_asset(file);
    ASSERT_TRUE(bytes.has_value()) << file.path;
    EXPECT_EQ(*bytes, staged(file.path)) << file.path;
    // Files that are already compressed may grow a little, but by fewer than 16 bytes: a 1000-byte
    // file may take at most 1015.
    EXPECT_LT(file.brotli.size(), file.size + 16) << file.path;
  }
}

TEST(AssetBundle, StoresTheTextFilesCompressed) {
  for (std::string_view key : {"/index.html", "/shell.css", "/shell.js", "/initialization.js",
                               "/OFL-Geist.txt"}) {
    const auto* file = find_asset(builtin_asset_bundle(), key);
    ASSERT_NE(file, nullptr) << key;
    // Demands a saving of more than a quarter: 1000 bytes must pack into fewer than 750. The image
    // and fonts are left out, as their formats are compressed already.
    EXPECT_LT(file->brotli.size(), file->size * 3 / 4) << key;
  }
}

// Three checks together prove that the scripts and the style sheet use CR LF throughout: at least
// one pair exists, no CR stands alone, and no LF lacks its CR.
TEST(AssetBundle, LineEndsOfTheTextFiles) {
  for (std::string_view key : {"/shell.js", "/shell.css", "/initialization.js"}) {
    const std::string text = staged(key);
    const std::string lf = to_lf(text);
    EXPECT_NE(text, lf) << key << " has CR LF line ends";
    EXPECT_EQ(lf.find('\r'), std::string::npos) << key << " has no lone CR";
    std::size_t bare_lf = 0;
    // The comparison adds 0 or 1. An LF at index 0 has no predecessor, so it counts as bare
    // without reading text[-1].
    for (std::size_t i = 0; i < text.size(); ++i) bare_lf += text[i] == '\n' && (i == 0 || text[i - 1] != '\r');
    EXPECT_EQ(bare_lf, 0u) << key;
  }
  for (std::string_view key : {"/index.html", "/OFL-Geist.txt"}) {
    // These two must hold no CR at all, whether paired or alone.
    EXPECT_EQ(staged(key).find('\r'), std::string::npos) << key;
  }
}

TEST(AssetBundle, InitializationScriptIsTheWebFileByteForByte) {
  const std::string_view script = web::initialization_script();
  EXPECT_EQ(script, staged("/initialization.js"));
  // The source is compared with line ends evened out, so a checkout with either kind passes; the
  // staged copy above must match exactly.
  EXPECT_EQ(to_lf(script), to_lf(read_file(kSource + "/initialization.js")));
  EXPECT_THAT(std::string(script), HasSubstr("\r\n"));
}

TEST(AssetBundle, ShellScriptFallsBackToTheConfiguredOrigin) {
  const std::string script = staged("/shell.js");
  EXPECT_THAT(script, HasSubstr("\"" + std::string(config::RELEASE_ORIGIN) + "\""));
  EXPECT_THAT(script, Not(HasSubstr("@RELEASE_ORIGIN@")));
  // The origin must be absent from the source, or finding it in the staged script would not prove
  // that it was filled in.
  EXPECT_THAT(read_file(kSource + "/shell.js"), Not(HasSubstr(std::string(config::RELEASE_ORIGIN))));
}

TEST(AssetBundle, IndexPageMarkup) {
  const std::string html = staged("/index.html");
  // rfind with position 0 can match only at the start, which makes this a prefix test.
  EXPECT_EQ(html.rfind("<!DOCTYPE html><html lang=\"ru\"><head>\n", 0), 0u);
  EXPECT_THAT(html, HasSubstr("<meta charset=\"utf-8\">"));
  EXPECT_THAT(html, HasSubstr("<script src=\"shell.js\" defer=\"\"></script>"));
  EXPECT_THAT(html, HasSubstr("<p id=\"message\" hidden=\"\">"));
  EXPECT_THAT(html, HasSubstr("<button id=\"retry\" type=\"button\" hidden=\"\">Повторить</button>"));
  EXPECT_THAT(html, HasSubstr("<h1 id=\"status\" aria-live=\"polite\">Открываем Kelvor\u2026</h1>"));
}

TEST(AssetBundle, LogoIsA654By276RgbaPng) {
  const std::string png = staged("/logo.png");
  // 33 bytes hold the 8-byte signature and the whole IHDR chunk: 4 for length, 4 for type, 13 of
  // data and 4 of checksum. The fixed offsets below are within bounds once this holds.
  ASSERT_GT(png.size(), 33u);
  // PNG stores integers with the highest byte first. The inner casts keep bytes from 0x80 up
  // positive: 654 is 00 00 02 8E, and a sign-extended 8E would spoil the upper bytes.
  auto be32 = [&](std::size_t at) {
    return (static_cast<std::uint32_t>(static_cast<std::uint8_t>(png[at])) << 24) |
           (static_cast<std::uint32_t>(static_cast<std::uint8_t>(png[at + 1])) << 16) |
           (static_cast<std::uint32_t>(static_cast<std::uint8_t>(png[at + 2])) << 8) |
           static_cast<std::uint8_t>(png[at + 3]);
  };
  // The chunk type follows the signature and the length, 8 + 4 = 12. Width starts at 16 and height
  // at 20.
  EXPECT_EQ(png.substr(12, 4), "IHDR");
  EXPECT_EQ(be32(16), 654u);
  EXPECT_EQ(be32(20), 276u);
  EXPECT_EQ(png[24], 8);  // bit depth
  EXPECT_EQ(png[25], 6);  // colour type: RGBA
}

TEST(AssetBundle, ContentTypes) {
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"/index.html", "text/html"},
      {"/shell.css", "text/css"},
      {"/shell.js", "text/javascript"},
      {"/logo.png", "image/png"},
      {"/geist-latin.woff2", "application/font-woff"},
      {"/geist-cyrillic.woff2", "application/font-woff"},
      {"/initialization.js", "text/javascript"},
      {"/OFL-Geist.txt", "text/plain"},
  };
  for (const auto& [path, type] : expected) {
    const AssetResponse response = serve_asset(path, kOrigin);
    EXPECT_EQ(response.status, 200) << path;
    EXPECT_EQ(response.content_type, type) << path;
    EXPECT_EQ(response.body, staged(path)) << path;
  }
}

// A recognized signature beats the extension, so PNG bytes under a .txt name are still an image.
// The other rows have no such signature and are settled by the extension, even when the body is
// empty.
TEST(AssetContentType, LeadingBytesBeforeTheName) {
  EXPECT_EQ(asset_content_type("/a.txt", "\x89PNG\r\n\x1a\nrest"), "image/png");
  EXPECT_EQ(asset_content_type("/font.bin", "wOF2rest"), "application/font-woff");
  EXPECT_EQ(asset_content_type("/font.bin", "wOFFrest"), "application/font-woff");
  EXPECT_EQ(asset_content_type("/a.json", "{}"), "application/json");
  EXPECT_EQ(asset_content_type("/a.svg", "<svg/>"), "image/svg+xml");
  EXPECT_EQ(asset_content_type("/favicon.ico", "x"), "image/vnd.microsoft.icon");
  EXPECT_EQ(asset_content_type("/a.html", "<!DOCTYPE html>"), "text/html");
  EXPECT_EQ(asset_content_type("/a.css", ""), "text/css");
  EXPECT_EQ(asset_content_type("/a.js", ""), "text/javascript");
  EXPECT_EQ(asset_content_type("/a.txt", "plain"), "text/plain");
}

// The order is part of the check: the initialization script's hash comes first, the shell script's
// second, and the policy test reads them by index.
TEST(AssetBundle, HashListsAreDigestsOfTheLfText) {
  const AssetBundle& bundle = builtin_asset_bundle();
  const std::string init = staged("/initialization.js");
  const std::string shell = staged("/shell.js");
  EXPECT_THAT(std::vector<std::string_view>(bundle.script_hashes.begin(), bundle.script_hashes.end()),
              ElementsAre(csp_hash(to_lf(init)), csp_hash(to_lf(shell))));
  for (const auto& hash : bundle.script_hashes) {
    EXPECT_EQ(hash.size(), 53u);
    // The staged scripts have CR LF line ends, so hashing their bytes as they are gives another
    // digest; this catches a packer that skips the conversion.
    EXPECT_NE(hash, csp_hash(init));
    EXPECT_NE(hash, csp_hash(shell));
  }
  ASSERT_EQ(bundle.page_script_hashes.size(), 1u);
  EXPECT_EQ(bundle.page_script_hashes[0].path, "/index.html");
  // The start page has an entry in the list although it has no hashes of its own.
  EXPECT_TRUE(bundle.page_script_hashes[0].hashes.empty());
}

TEST(ServeAsset, IndexCarriesTheContentSecurityPolicy) {
  const AssetResponse response = serve_asset("/index.html", kOrigin);
  const std::string* policy = header(response, "Content-Security-Policy");
  ASSERT_NE(policy, nullptr);
  const auto& hashes = builtin_asset_bundle().script_hashes;
  // The bundle's hashes join script-src in stored order, between 'self' and connect-src. The
  // policy from local_content_security_policy has the same directives without hashes.
  EXPECT_EQ(*policy, "default-src 'self'; img-src 'self'; style-src 'self'; script-src 'self' " +
                         std::string(hashes[0]) + " " + std::string(hashes[1]) + "; connect-src " +
                         std::string(config::RELEASE_ORIGIN));
  EXPECT_EQ(local_content_security_policy(),
            "default-src 'self'; img-src 'self'; style-src 'self'; script-src 'self'; connect-src " +
                std::string(config::RELEASE_ORIGIN));
}

// The header repeats the origin passed in, here the http form and not kOrigin, and does so for a
// path that isn't in the bundle too.
TEST(ServeAsset, EveryAnswerAllowsTheRequestingOrigin) {
  for (std::string_view path : {"/index.html", "/logo.png", "/shell.js", "/missing.png"}) {
    const AssetResponse response = serve_asset(path, "http://kelvor.localhost");
    const std::string* allow = header(response, "Access-Control-Allow-Origin");
    ASSERT_NE(allow, nullptr) << path;
    EXPECT_EQ(*allow, "http://kelvor.localhost");
  }
}

TEST(ServeAsset, OnlyHtmlCarriesThePolicy) {
  for (std::string_view path : {"/shell.css", "/shell.js", "/logo.png", "/initialization.js",
                                "/OFL-Geist.txt", "/geist-latin.woff2"}) {
    const AssetResponse response = serve_asset(path, kOrigin);
    EXPECT_EQ(header(response, "Content-Security-Policy"), nullptr) << path;
    // ElementsAre fails on extra headers as well, so the origin header must be the only one.
    EXPECT_THAT(response.headers, ElementsAre(Pair("Access-Control-Allow-Origin", std::string(kOrigin))));
  }
}

// Misses are answered with status 200 and the start page, not with an error. The paths cover the
// root, an empty string, a missing extension, query strings and nested folders.
TEST(ServeAsset, RootIndexAndUnknownPathsAnswerWithTheStartPage) {
  const std::string index = staged("/index.html");
  // The response is a temporary that lives until the end of this statement, so the policy is
  // copied into a string instead of being kept as a pointer.
  const std::string policy = *header(serve_asset("/index.html", kOrigin), "Content-Security-Policy");
  for (std::string_view path : {"/", "", "/index", "/missing.png", "/a/b/c", "/index.html?x=1",
                                "/?ping=1", "/shell"}) {
    const AssetResponse response = serve_asset(path, kOrigin);
    EXPECT_EQ(response.status, 200) << path;
    EXPECT_EQ(response.content_type, "text/html") << path;
    EXPECT_EQ(response.body, index) << path;
    const std::string* csp = header(response, "Content-Security-Policy");
    ASSERT_NE(csp, nullptr) << path;
    EXPECT_EQ(*csp, policy) << path;
  }
}

// Made-up keys are paired with packed contents of the built-in files. Keys that could compete for
// one path hold different contents, so the body shows which entry the lookup chose.
TEST(ServeAsset, TriesHtmlThenIndexInTheFolder) {
  const AssetBundle& builtin = builtin_asset_bundle();
  const web::PackedFile& css = *find_asset(builtin, "/shell.css");
  const web::PackedFile& js = *find_asset(builtin, "/shell.js");
  const web::PackedFile& txt = *find_asset(builtin, "/OFL-Geist.txt");
  // The compressed bytes and the unpacked size must come from the same file. There is no
  // "/index.html" here, so the start page can't mask a failed lookup.
  const web::PackedFile files[] = {
      {"/about.html", txt.brotli, txt.size},
      {"/guide/index.html", css.brotli, css.size},
      {"/docs", js.brotli, js.size},
      {"/docs.html", txt.brotli, txt.size},
  };
  const AssetBundle bundle{files, {}, {}};
  const AssetResponse about = serve_asset(bundle, "/about", kOrigin);
  EXPECT_EQ(about.body, staged("/OFL-Geist.txt"));
  // The type follows the key that was found, "/about.html", and not the requested path or the
  // licence text inside it.
  EXPECT_EQ(about.content_type, "text/html");
  ASSERT_NE(header(about, "Content-Security-Policy"), nullptr);
  // A bundle without script hashes gets the plain local policy.
  EXPECT_EQ(*header(about, "Content-Security-Policy"), local_content_security_policy());

  const AssetResponse guide = serve_asset(bundle, "/guide", kOrigin);
  EXPECT_EQ(guide.body, staged("/shell.css"));
  EXPECT_EQ(guide.content_type, "text/html");
  // Reaches the same entry by the other route: adding ".html" to "/guide/index" is enough.
  EXPECT_EQ(serve_asset(bundle, "/guide/index", kOrigin).body, staged("/shell.css"));

  const AssetResponse docs = serve_asset(bundle, "/docs", kOrigin);  // the exact key wins
  EXPECT_EQ(docs.body, staged("/shell.js"));
  // "/docs" has no extension and its content no known signature, so the type falls back to plain
  // bytes, and without HTML there is no policy.
  EXPECT_EQ(docs.content_type, "application/octet-stream");
  EXPECT_EQ(header(docs, "Content-Security-Policy"), nullptr);

  // A trailing slash isn't folded into the folder's index page: "/guide" is found above, "/guide/"
  // is not.
  const AssetResponse missing = serve_asset(bundle, "/guide/", kOrigin);
  EXPECT_EQ(missing.status, 500);
  EXPECT_EQ(missing.body, "asset not found: /guide/");
}

// Removes just the start page from a copy of the file list. The final fallback then has nothing to
// serve, so misses become a plain-text 500 naming the path, while files found by their exact key
// still work.
TEST(ServeAsset, WithoutAnIndexPageUnknownPathsFail) {
  const AssetBundle& builtin = builtin_asset_bundle();
  std::vector<web::PackedFile> files;
  for (const auto& file : builtin.files) {
    if (file.path != "/index.html") files.push_back(file);
  }
  const AssetBundle bundle{files, builtin.script_hashes, {}};
  for (std::string_view path : {"/", "/index", "/missing.png"}) {
    const AssetResponse response = serve_asset(bundle, path, kOrigin);
    EXPECT_EQ(response.status, 500) << path;
    EXPECT_EQ(response.content_type, "text/plain");
    EXPECT_EQ(response.body, "asset not found: " + std::string(path));
    EXPECT_EQ(header(response, "Content-Security-Policy"), nullptr);
  }
  EXPECT_EQ(serve_asset(bundle, "/logo.png", kOrigin).status, 200);
}

}  // namespace
}  // namespace kelvor
