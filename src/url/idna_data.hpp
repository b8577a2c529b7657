// Unicode data for the URL parser's domain to ASCII (UTS #46), generated
// into idna_data.cpp by tests/unit/url_oracle/gen_idna_data.js.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kelvor::url_detail::idna_data {

enum Status : std::uint8_t { kValid = 0, kMapped = 1, kDeviation = 2, kIgnored = 3, kDisallowed = 4 };

// Code points from start up to the next entry's start share status and
// mapping (mapping_length code points at mapping_offset in kMappingPool).
struct MapEntry {
  char32_t start;
  std::uint16_t mapping_offset;
  std::uint8_t mapping_length;
  std::uint8_t status;
};

// Code points from start up to the next entry's start share value.
struct PropEntry {
  char32_t start;
  std::uint8_t value;
};

// kProps values: bits 0-2 bidi category, bits 3-5 joining type, bit 6 mark,
// bit 7 virama.
enum Bidi : std::uint8_t { kBidiOther = 0, kBidiL, kBidiRAL, kBidiAN, kBidiEN, kBidiNSM, kBidiNeutral };
enum Joining : std::uint8_t { kJoinOther = 0, kJoinL, kJoinD, kJoinR, kJoinT };
inline constexpr std::uint8_t kMarkBit = 0x40;
inline constexpr std::uint8_t kViramaBit = 0x80;

struct DecompositionEntry {
  char32_t code_point;
  std::uint16_t offset;  // into kDecompositionPool
  std::uint8_t length;
};

struct CompositionEntry {
  char32_t first;
  char32_t second;
  char32_t composite;
};

extern const char kUnicodeVersion[];
extern const MapEntry kMap[];
extern const std::size_t kMapSize;
extern const char32_t kMappingPool[];
extern const PropEntry kProps[];
extern const std::size_t kPropsSize;
// Canonical combining class ranks (0 for starters); only order and equality
// are meaningful.
extern const PropEntry kCombiningClass[];
extern const std::size_t kCombiningClassSize;
extern const DecompositionEntry kDecompositions[];  // sorted by code point
extern const std::size_t kDecompositionsSize;
extern const char32_t kDecompositionPool[];
extern const CompositionEntry kCompositions[];  // sorted by (first, second)
extern const std::size_t kCompositionsSize;

}  // namespace kelvor::url_detail::idna_data
