// Parse + classify of the URLs the shell meets: service pages, the payment
// provider, foreign sites and external (mailto, tel) links.
#include <benchmark/benchmark.h>

#include <string_view>

#include "core/navigation.hpp"
#include "url/url.hpp"

namespace {

// Times URL parsing alone and parsing followed by classification over fixed inputs, so that for an
// input registered with both, the difference between the two timings approximates the cost of
// classification.
constexpr std::string_view kService = "https://kelvor.ru/courses/algebra-9/lesson/12?tab=video#t=95";
constexpr std::string_view kPayment =
    "https://auth.robokassa.ru/Merchant/Index.aspx?MerchantLogin=kelvor&OutSum=1990.00&InvId=123456"
    "&Description=%D0%9F%D0%BE%D0%B4%D0%BF%D0%B8%D1%81%D0%BA%D0%B0&SignatureValue=0f3d5e8a9b";
constexpr std::string_view kForeign = "https://www.youtube.com/watch?v=dQw4w9WgXcQ&list=PL1234";
// The host is written as raw non-ASCII bytes, not percent escapes, so parsing has to deal with
// them in the host itself.
constexpr std::string_view kForeignIdn = "https://\xD0\xBF\xD1\x80\xD0\xB8\xD0\xBC\xD0\xB5\xD1\x80.\xD1\x80\xD1\x84/";
constexpr std::string_view kMailto = "mailto:support@kelvor.ru?subject=%D0%92%D0%BE%D0%BF%D1%80%D0%BE%D1%81";
constexpr std::string_view kTel = "tel:+7-900-000-00-00";

void parse_only(benchmark::State& state, std::string_view input) {
  for (auto _ : state) {
    auto url = kelvor::Url::parse(input);
    // Keeps the compiler from dropping the parse as unused work.
    benchmark::DoNotOptimize(url);
  }
}

void parse_and_classify(benchmark::State& state, std::string_view input) {
  // Set to false once per benchmark run, not per iteration.
  bool payment_in_progress = false;
  for (auto _ : state) {
    auto url = kelvor::Url::parse(input);
    // The parse result is dereferenced directly, so an input registered here must be one that
    // parses.
    auto verdict = kelvor::classify_url(*url, payment_in_progress);
    benchmark::DoNotOptimize(verdict);
  }
}

// The four typical kinds in turn, as the navigation hook sees them.
void parse_and_classify_mix(benchmark::State& state) {
  const std::string_view inputs[] = {kService, kPayment, kForeign, kMailto};
  bool payment_in_progress = false;
  std::size_t i = 0;
  for (auto _ : state) {
    // The mask cycles the index 0, 1, 2, 3, 0 without a division; it fits exactly four inputs, and
    // a fifth would never be reached.
    auto url = kelvor::Url::parse(inputs[i++ & 3]);
    auto verdict = kelvor::classify_url(*url, payment_in_progress);
    benchmark::DoNotOptimize(verdict);
  }
}

}  // namespace

BENCHMARK_CAPTURE(parse_only, service, kService);
BENCHMARK_CAPTURE(parse_only, payment, kPayment);
BENCHMARK_CAPTURE(parse_only, foreign, kForeign);
BENCHMARK_CAPTURE(parse_only, foreign_idn, kForeignIdn);
BENCHMARK_CAPTURE(parse_only, mailto, kMailto);
// Capture names match the parse_only ones so that the rows can be paired.
BENCHMARK_CAPTURE(parse_and_classify, service, kService);
BENCHMARK_CAPTURE(parse_and_classify, payment, kPayment);
BENCHMARK_CAPTURE(parse_and_classify, foreign, kForeign);
BENCHMARK_CAPTURE(parse_and_classify, mailto, kMailto);
BENCHMARK_CAPTURE(parse_and_classify, tel, kTel);
BENCHMARK(parse_and_classify_mix);
