// The window-state reader never crashes, and whatever it accepts is written
// and read back as the same table. Half of the inputs are taken as file text
// as they are; the other half build a table, write it and splice bytes of
// the input into the written text, so that the reader sees many records.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/unicode.hpp"
#include "core/window_state_file.hpp"

namespace {

class Bytes {
 public:
  Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool empty() const { return pos_ >= size_; }
  std::uint8_t byte() { return empty() ? 0 : data_[pos_++]; }
  std::uint32_t u32() {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | byte();
    return v;
  }
  std::string text(std::size_t length) {
    std::string s;
    while (length-- > 0 && !empty()) s += static_cast<char>(byte());
    return s;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

void check_round_trip(const kelvor::WindowStateTable& table) {
  const std::string written = kelvor::serialize_window_state(table);
  const auto again = kelvor::parse_window_state(written);
  if (!again || *again != table) std::abort();
  if (kelvor::serialize_window_state(*again) != written) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  if (data[0] & 1) {
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    if (auto table = kelvor::parse_window_state(text)) check_round_trip(*table);
    return 0;
  }
  Bytes in(data + 1, size - 1);
  kelvor::WindowStateTable table;
  for (int records = in.byte() % 4; records > 0; --records) {
    kelvor::WindowRecord r;
    r.width = in.u32();
    r.height = in.u32();
    r.x = static_cast<std::int32_t>(in.u32());
    r.y = static_cast<std::int32_t>(in.u32());
    r.prev_x = static_cast<std::int32_t>(in.u32());
    r.prev_y = static_cast<std::int32_t>(in.u32());
    const std::uint8_t flags = in.byte();
    r.maximized = flags & 1;
    r.visible = flags & 2;
    r.decorated = flags & 4;
    r.fullscreen = flags & 8;
    table[kelvor::unicode::sanitize_utf8(in.text(in.byte() % 8))] = r;
  }
  check_round_trip(table);

  // Damage the written text and read it again.
  std::string text = kelvor::serialize_window_state(table);
  const std::size_t at = (std::size_t{in.byte()} << 8 | in.byte()) % (text.size() + 1);
  const std::size_t removed = in.byte() % 4;
  text.replace(at, removed, in.text(in.byte() % 8));
  if (auto damaged = kelvor::parse_window_state(text)) check_round_trip(*damaged);
  return 0;
}
