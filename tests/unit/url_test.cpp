// Table tests of kelvor::Url, one named case per row. Breadth comes from the
// differential test against the standard's reference implementation
// (url_node_diff); these rows pin the forms the shell relies on and the
// standard's notable corners.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "url/url.hpp"

namespace kelvor {
namespace {

constexpr const char* kNull = nullptr;  // an absent host, query or fragment
constexpr int kNoPort = -1;

struct Row {
  const char* name;
  const char* input;
  const char* base;  // nullptr: absolute parse
  const char* href;  // nullptr: the parse fails
  const char* host = "";
  int port = kNoPort;
  const char* path = "";
  const char* query = kNull;
  const char* fragment = kNull;
  const char* origin = "null";
  const char* username = "";
  const char* password = "";
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

const Row kRows[] = {
    // Service, payment, foreign and external URLs
    {"service", "https://kelvor.ru/dashboard", nullptr, "https://kelvor.ru/dashboard", "kelvor.ru", kNoPort,
     "/dashboard", kNull, kNull, "https://kelvor.ru"},
    {"service_default_port_dropped", "HTTPS://Kelvor.RU:443/a?b#c", nullptr, "https://kelvor.ru/a?b#c", "kelvor.ru",
     kNoPort, "/a", "b", "c", "https://kelvor.ru"},
    {"service_other_port_kept", "https://kelvor.ru:8443/x.PDF", nullptr, "https://kelvor.ru:8443/x.PDF",
     "kelvor.ru", 8443, "/x.PDF", kNull, kNull, "https://kelvor.ru:8443"},
    {"payment", "https://auth.robokassa.ru/Merchant/Index.aspx?OutSum=1.00", nullptr,
     "https://auth.robokassa.ru/Merchant/Index.aspx?OutSum=1.00", "auth.robokassa.ru", kNoPort,
     "/Merchant/Index.aspx", "OutSum=1.00", kNull, "https://auth.robokassa.ru"},
    {"credentials", "https://user:p%40ss word@kelvor.ru/", nullptr, "https://user:p%40ss%20word@kelvor.ru/",
     "kelvor.ru", kNoPort, "/", kNull, kNull, "https://kelvor.ru", "user", "p%40ss%20word"},
    {"empty_password_dropped", "https://user:@kelvor.ru/", nullptr, "https://user@kelvor.ru/", "kelvor.ru", kNoPort,
     "/", kNull, kNull, "https://kelvor.ru", "user"},
    {"mailto", "mailto:support@kelvor.ru?subject=Hi there", nullptr, "mailto:support@kelvor.ru?subject=Hi%20there",
     kNull, kNoPort, "support@kelvor.ru", "subject=Hi%20there"},
    {"tel", "tel:+7 900 000-00-00", nullptr, "tel:+7 900 000-00-00", kNull, kNoPort, "+7 900 000-00-00"},
    {"tg", "tg://resolve?domain=kelvor", nullptr, "tg://resolve?domain=kelvor", "resolve", kNoPort, "",
     "domain=kelvor"},
    {"local_asset_scheme", "kelvor://localhost/index.html", nullptr, "kelvor://localhost/index.html", "localhost",
     kNoPort, "/index.html"},
    {"about_blank", "about:blank", nullptr, "about:blank", kNull, kNoPort, "blank"},
    {"data", "data:text/html,<b>Hi</b>", nullptr, "data:text/html,<b>Hi</b>", kNull, kNoPort,
     "text/html,<b>Hi</b>"},
    {"javascript", "javascript:alert(1)", nullptr, "javascript:alert(1)", kNull, kNoPort, "alert(1)"},
    // Origins
    {"blob_origin_https", "blob:https://kelvor.ru:443/uuid", nullptr, "blob:https://kelvor.ru:443/uuid", kNull,
     kNoPort, "https://kelvor.ru:443/uuid", kNull, kNull, "https://kelvor.ru"},
    {"blob_origin_ftp_opaque", "blob:ftp://host/x", nullptr, "blob:ftp://host/x", kNull, kNoPort, "ftp://host/x"},
    {"file_origin_opaque", "file:///tmp/x", nullptr, "file:///tmp/x", "", kNoPort, "/tmp/x"},
    {"ws_origin", "ws://h:81/", nullptr, "ws://h:81/", "h", 81, "/", kNull, kNull, "ws://h:81"},
    // Input clean-up
    {"strip_c0_and_space", "\x01  https://kelvor.ru/ \x1f", nullptr, "https://kelvor.ru/", "kelvor.ru", kNoPort, "/",
     kNull, kNull, "https://kelvor.ru"},
    {"remove_tab_newline", "ht\ttps://kel\nvor.ru/a\rb", nullptr, "https://kelvor.ru/ab", "kelvor.ru", kNoPort,
     "/ab", kNull, kNull, "https://kelvor.ru"},
    {"backslashes_special", "https:\\\\kelvor.ru\\a\\b", nullptr, "https://kelvor.ru/a/b", "kelvor.ru", kNoPort,
     "/a/b", kNull, kNull, "https://kelvor.ru"},
    {"backslash_not_special", "sc://h\\a/b", nullptr, nullptr},
    {"missing_scheme_fails", "kelvor.ru/dashboard", nullptr, nullptr},
    {"empty_host_fails", "https:///", nullptr, nullptr},
    {"port_out_of_range", "http://h:65536/", nullptr, nullptr},
    {"port_not_digits", "http://h:8a/", nullptr, nullptr},
    // Dot segments and percent-encoding
    {"dot_segments", "http://h/a/./b/../c/%2e%2E/d", nullptr, "http://h/a/d", "h", kNoPort, "/a/d", kNull, kNull,
     "http://h"},
    {"dot_segment_at_end", "http://h/a/b/..", nullptr, "http://h/a/", "h", kNoPort, "/a/", kNull, kNull, "http://h"},
    {"non_special_double_dot", "sc://h/..", nullptr, "sc://h/", "h", kNoPort, "/"},
    {"path_encode_set", "http://h/ \"<>`{}^|#", nullptr, "http://h/%20%22%3C%3E%60%7B%7D%5E|#", "h", kNoPort,
     "/%20%22%3C%3E%60%7B%7D%5E|", kNull, "", "http://h"},
    {"query_special_quote", "http://h/?a'b c", nullptr, "http://h/?a%27b%20c", "h", kNoPort, "/", "a%27b%20c", kNull,
     "http://h"},
    {"query_non_special_quote", "sc://h/?a'b", nullptr, "sc://h/?a'b", "h", kNoPort, "/", "a'b"},
    {"fragment_encode_set", "http://h/#a b`\xC3\xBC", nullptr, "http://h/#a%20b%60%C3%BC", "h", kNoPort, "/", kNull,
     "a%20b%60%C3%BC", "http://h"},
    {"invalid_utf8_replaced", "http://h/\xFF", nullptr, "http://h/%EF%BF%BD", "h", kNoPort, "/%EF%BF%BD", kNull,
     kNull, "http://h"},
    // A lone surrogate written out as three bytes is one character gone bad,
    // as a browser sees it; a truncated sequence is one as well.
    {"encoded_surrogate_one_replacement", "http://h/a\xED\xA0\x80z", nullptr, "http://h/a%EF%BF%BDz", "h", kNoPort,
     "/a%EF%BF%BDz", kNull, kNull, "http://h"},
    {"truncated_sequence_one_replacement", "http://h/\xE2\x82z", nullptr, "http://h/%EF%BF%BDz", "h", kNoPort,
     "/%EF%BF%BDz", kNull, kNull, "http://h"},
    {"opaque_path_space_before_query", "sc:a ?q", nullptr, "sc:a%20?q", kNull, kNoPort, "a%20", "q"},
    {"empty_first_segment_kept", "web+demo:/.//not-a-host/", nullptr, "web+demo:/.//not-a-host/", kNull, kNoPort,
     "//not-a-host/"},
    // Hosts
    {"ipv4_forms", "http://0x7f.1/", nullptr, "http://127.0.0.1/", "127.0.0.1", kNoPort, "/", kNull, kNull,
     "http://127.0.0.1"},
    {"ipv4_single_number", "http://4294967295/", nullptr, "http://255.255.255.255/", "255.255.255.255", kNoPort, "/",
     kNull, kNull, "http://255.255.255.255"},
    {"ipv4_octal", "http://0177.0.0.01/", nullptr, "http://127.0.0.1/", "127.0.0.1", kNoPort, "/", kNull, kNull,
     "http://127.0.0.1"},
    {"ipv4_too_large", "http://4294967296/", nullptr, nullptr},
    {"ipv4_last_label_number_fails", "http://foo.09/", nullptr, nullptr},
    {"ipv6_compressed", "http://[0:0:0:0:0:0:0:1]:8080/", nullptr, "http://[::1]:8080/", "[::1]", 8080, "/", kNull,
     kNull, "http://[::1]:8080"},
    {"ipv6_embedded_ipv4", "http://[::ffff:192.168.0.1]/", nullptr, "http://[::ffff:c0a8:1]/", "[::ffff:c0a8:1]",
     kNoPort, "/", kNull, kNull, "http://[::ffff:c0a8:1]"},
    {"ipv6_longest_zero_run", "http://[1:0:0:2:0:0:0:3]/", nullptr, "http://[1:0:0:2::3]/", "[1:0:0:2::3]", kNoPort,
     "/", kNull, kNull, "http://[1:0:0:2::3]"},
    {"ipv6_invalid", "http://[1::2::3]/", nullptr, nullptr},
    {"idna_unicode", "https://\xD0\xBF\xD1\x80\xD0\xB8\xD0\xBC\xD0\xB5\xD1\x80.\xD1\x80\xD1\x84/", nullptr,
     "https://xn--e1afmkfd.xn--p1ai/", "xn--e1afmkfd.xn--p1ai", kNoPort, "/", kNull, kNull,
     "https://xn--e1afmkfd.xn--p1ai"},
    {"idna_nontransitional_sharp_s", "http://fa\xC3\x9F.de/", nullptr, "http://xn--fa-hia.de/", "xn--fa-hia.de",
     kNoPort, "/", kNull, kNull, "http://xn--fa-hia.de"},
    {"idna_symbol_allowed", "http://\xE2\x98\x83.net/", nullptr, "http://xn--n3h.net/", "xn--n3h.net", kNoPort, "/",
     kNull, kNull, "http://xn--n3h.net"},
    {"idna_fullwidth_and_ideographic_stop", "http://\xEF\xBC\xA1\xE3\x80\x82" "com/", nullptr, "http://a.com/", "a.com",
     kNoPort, "/", kNull, kNull, "http://a.com"},
    {"idna_hyphens_allowed", "http://a\xE2\x80\xA0--/", nullptr, "http://xn--a---kp0a/", "xn--a---kp0a", kNoPort, "/",
     kNull, kNull, "http://xn--a---kp0a"},
    // Assigned in Unicode 18 (the IDNA data's edition): a mapped and a valid one.
    {"idna_unicode18_mapped", "http://a\xE2\x82\x9D.com/", nullptr, "http://aw.com/", "aw.com", kNoPort, "/", kNull,
     kNull, "http://aw.com"},
    {"idna_unicode18_valid", "http://\xE2\xB9\xA0.com/", nullptr, "http://xn--tuj.com/", "xn--tuj.com", kNoPort, "/",
     kNull, kNull, "http://xn--tuj.com"},
    {"idna_bidi_domain_rule", "http://0a.\xD7\x90/", nullptr, nullptr},
    {"idna_joiner_rule", "http://a\xE2\x80\x8D" "b/", nullptr, nullptr},
    // An ASCII domain is lowercased and nothing more, whatever its A-labels
    // would decode to; beside a non-ASCII label they are checked again.
    {"idna_ascii_invalid_punycode_kept", "http://XN--A.com/", nullptr, "http://xn--a.com/", "xn--a.com", kNoPort, "/",
     kNull, kNull, "http://xn--a.com"},
    {"idna_ascii_empty_alabel_kept", "https://xn--/", nullptr, "https://xn--/", "xn--", kNoPort, "/", kNull, kNull,
     "https://xn--"},
    {"idna_ascii_alabel_of_joiner_kept", "http://xn--1ug.example/", nullptr, "http://xn--1ug.example/",
     "xn--1ug.example", kNoPort, "/", kNull, kNull, "http://xn--1ug.example"},
    {"idna_ascii_after_percent_decoding", "http://%78n--a.com/", nullptr, "http://xn--a.com/", "xn--a.com", kNoPort,
     "/", kNull, kNull, "http://xn--a.com"},
    {"idna_invalid_punycode_beside_unicode", "http://xn--a.\xC3\xBC/", nullptr, nullptr},
    {"idna_valid_alabel_beside_unicode", "http://xn--zca.\xC3\xBC/", nullptr, "http://xn--zca.xn--tda/",
     "xn--zca.xn--tda", kNoPort, "/", kNull, kNull, "http://xn--zca.xn--tda"},
    {"idna_ignored_only", "http://\xC2\xAD/", nullptr, nullptr},
    {"percent_encoded_host", "http://%6B%45lvor.ru/", nullptr, "http://kelvor.ru/", "kelvor.ru", kNoPort, "/", kNull,
     kNull, "http://kelvor.ru"},
    {"forbidden_domain_code_point", "http://a%25b/", nullptr, nullptr},
    {"opaque_host", "sc://\xC3\xBC:1/x", nullptr, "sc://%C3%BC:1/x", "%C3%BC", 1, "/x"},
    {"opaque_host_forbidden", "sc://a b/", nullptr, nullptr},
    // file
    {"file_drive_letter", "file:///C|/x/../..", nullptr, "file:///C:/", "", kNoPort, "/C:/"},
    {"file_localhost", "file://LOCALHOST/x", nullptr, "file:///x", "", kNoPort, "/x"},
    {"file_host", "file://server/share", nullptr, "file://server/share", "server", kNoPort, "/share"},
    // Relative references
    {"relative_path", "../g?y#s", "http://a/b/c/d;p?q", "http://a/b/g?y#s", "a", kNoPort, "/b/g", "y", "s",
     "http://a"},
    {"relative_query_only", "?y", "http://a/b/c/d;p?q", "http://a/b/c/d;p?y", "a", kNoPort, "/b/c/d;p", "y", kNull,
     "http://a"},
    {"relative_scheme_relative", "//g/x", "https://a/b", "https://g/x", "g", kNoPort, "/x", kNull, kNull,
     "https://g"},
    {"relative_too_many_dots", "../../../../g", "http://a/b/c/d;p?q", "http://a/g", "a", kNoPort, "/g", kNull, kNull,
     "http://a"},
    {"relative_same_special_scheme", "https:g", "https://a/b/c", "https://a/b/g", "a", kNoPort, "/b/g", kNull, kNull,
     "https://a"},
    {"relative_file_drive", "/x", "file:///C:/a/b", "file:///C:/x", "", kNoPort, "/C:/x"},
    {"relative_fragment_on_opaque_base", "#f", "mailto:a@b", "mailto:a@b#f", kNull, kNoPort, "a@b", kNull, "f"},
    {"relative_path_on_opaque_base_fails", "g", "mailto:a@b", nullptr},
};

class UrlTable : public ::testing::TestWithParam<Row> {};

TEST_P(UrlTable, Parses) {
  const Row& row = GetParam();
  std::optional<Url> base;
  if (row.base != nullptr) {
    base = Url::parse(row.base);
    ASSERT_TRUE(base) << "base " << row.base;
  }
  auto url = Url::parse(row.input, base ? &*base : nullptr);
  if (row.href == nullptr) {
    EXPECT_FALSE(url) << url->href();
    return;
  }
  ASSERT_TRUE(url);
  EXPECT_EQ(url->href(), row.href);
  EXPECT_EQ(url->host(), row.host ? std::optional<std::string>(row.host) : std::nullopt);
  EXPECT_EQ(url->port(), row.port < 0 ? std::nullopt : std::optional<std::uint16_t>(row.port));
  EXPECT_EQ(url->path(), row.path);
  EXPECT_EQ(url->query(), row.query ? std::optional<std::string>(row.query) : std::nullopt);
  EXPECT_EQ(url->fragment(), row.fragment ? std::optional<std::string>(row.fragment) : std::nullopt);
  EXPECT_EQ(url->origin(), row.origin);
  EXPECT_EQ(url->username(), row.username);
  EXPECT_EQ(url->password(), row.password);

  auto again = Url::parse(url->href());
  ASSERT_TRUE(again);
  EXPECT_EQ(again->href(), url->href());
}

INSTANTIATE_TEST_SUITE_P(Rows, UrlTable, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

TEST(Url, SchemeIsLowerCaseWithoutColon) {
  auto url = Url::parse("HtTpS://kelvor.ru");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->scheme(), "https");
  EXPECT_FALSE(url->has_opaque_path());
  EXPECT_TRUE(Url::parse("mailto:x")->has_opaque_path());
}

// The port a connection would use: the explicit one, else the scheme's.
TEST(Url, EffectivePort) {
  const struct {
    const char* input;
    std::optional<std::uint16_t> port;
    std::optional<std::uint16_t> effective;
  } rows[] = {
      {"https://kelvor.ru/", std::nullopt, 443},
      {"https://kelvor.ru:443/", std::nullopt, 443},
      {"https://kelvor.ru:8443/", 8443, 8443},
      {"http://h/", std::nullopt, 80},
      {"http://h:443/", 443, 443},
      {"ws://h/", std::nullopt, 80},
      {"wss://h/", std::nullopt, 443},
      {"ftp://h/", std::nullopt, 21},
      {"file:///tmp", std::nullopt, std::nullopt},
      {"kelvor://localhost/", std::nullopt, std::nullopt},
      {"sc://h:80/", 80, 80},
      {"mailto:a@b", std::nullopt, std::nullopt},
  };
  for (const auto& row : rows) {
    auto url = Url::parse(row.input);
    ASSERT_TRUE(url) << row.input;
    EXPECT_EQ(url->port(), row.port) << row.input;
    EXPECT_EQ(url->effective_port(), row.effective) << row.input;
  }
}

// Components are views into the URL; a copy or a moved-to URL answers from
// its own text once the original is gone.
TEST(Url, ComponentsFollowCopiesAndMoves) {
  auto original = std::make_unique<Url>(*Url::parse("https://u:p@kelvor.ru:8443/a/b?q#f"));
  Url copy = *original;
  Url moved = std::move(*original);
  original.reset();
  for (const Url* url : {&copy, &moved}) {
    EXPECT_EQ(url->scheme(), "https");
    EXPECT_EQ(url->username(), "u");
    EXPECT_EQ(url->password(), "p");
    EXPECT_EQ(url->host(), "kelvor.ru");
    EXPECT_EQ(url->path(), "/a/b");
    EXPECT_EQ(url->query(), "q");
    EXPECT_EQ(url->fragment(), "f");
  }
  // Short texts live inside the string object itself (small-string storage),
  // where a view into the moved-from object would dangle.
  Url small = *Url::parse("sc:x");
  Url small_moved = std::move(small);
  small = *Url::parse("sc:yyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy");
  EXPECT_EQ(small_moved.path(), "x");
}

TEST(Url, EqualityComparesHref) {
  EXPECT_EQ(*Url::parse("https://kelvor.ru:443"), *Url::parse("HTTPS://KELVOR.RU/"));
  EXPECT_FALSE(*Url::parse("https://kelvor.ru/a") == *Url::parse("https://kelvor.ru/b"));
}

}  // namespace
}  // namespace kelvor
