// The window-state file: the strict reader that discards a damaged file whole,
// and the exact writer.

#include "core/window_state_file.hpp"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <limits>
#include <utility>

#include <nlohmann/json.hpp>

namespace kelvor {

// ---- reading ------------------------------------------------------------------

namespace {

constexpr std::array<std::string_view, 10> kMembers = {
    "width",  "height",    "x",       "y",         "prev_x",
    "prev_y", "maximized", "visible", "decorated", "fullscreen"};
constexpr std::size_t kFirstFlag = 6;

// Events of the JSON reader, checked against the file's rules as they come:
// the first rule broken stops the reader.
class TableReader {
 public:
  using json = nlohmann::json;

  WindowStateTable table;

  bool null() { return scalar(); }
  bool boolean(bool value) {
    if (skipping_ || level_ != 2) return scalar();
    if (member_ < kFirstFlag) return false;
    flag(member_) = value;
    return true;
  }
  bool number_integer(json::number_integer_t value) {
    if (skipping_ || level_ != 2) return scalar();
    return integer(value < 0, static_cast<std::uint64_t>(value), value);
  }
  bool number_unsigned(json::number_unsigned_t value) {
    if (skipping_ || level_ != 2) return scalar();
    return integer(false, value, 0);
  }
  // A fraction or an exponent makes a number unfit for any member.
  bool number_float(json::number_float_t, const json::string_t&) { return scalar(); }
  bool string(json::string_t&) { return scalar(); }
  bool binary(json::binary_t&) { return scalar(); }

  bool start_object(std::size_t) {
    if (skipping_) return open();
    if (level_ == 0 || level_ == 1) {
      ++level_;
      record_ = WindowRecord{};
      seen_ = 0;
      return true;
    }
    return false;  // a record member holding an object
  }
  bool key(json::string_t& name) {
    if (skipping_) return true;
    if (level_ == 1) {
      label_ = std::move(name);
      return true;
    }
    for (member_ = 0; member_ < kMembers.size(); ++member_) {
      if (kMembers[member_] != name) continue;
      const unsigned bit = 1u << member_;
      if (seen_ & bit) return false;  // the same member twice
      seen_ |= bit;
      return true;
    }
    skipping_ = true;  // a member of another name: its value is skipped
    nesting_ = 0;
    return true;
  }
  bool end_object() {
    if (skipping_) return close();
    if (level_ == 2) {
      if (seen_ != (1u << kMembers.size()) - 1) return false;  // a member is missing
      table.insert_or_assign(std::move(label_), record_);
    }
    --level_;
    return true;
  }
  bool start_array(std::size_t) { return skipping_ ? open() : false; }
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    return false;
  }

 private:
  // A value that is not an object, outside a skipped member: the top level
  // and the records must be objects, and no record member takes it.
  bool scalar() {
    if (!skipping_) return false;
    if (nesting_ == 0) skipping_ = false;
    return true;
  }
  bool open() {
    ++nesting_;
    return true;
  }
  bool close() {
    if (--nesting_ == 0) skipping_ = false;
    return true;
  }

  bool integer(bool negative, std::uint64_t magnitude, std::int64_t signed_value) {
    if (member_ >= kFirstFlag) return false;
    if (member_ < 2) {
      if (negative || magnitude > std::numeric_limits<std::uint32_t>::max()) return false;
      (member_ == 0 ? record_.width : record_.height) = static_cast<std::uint32_t>(magnitude);
      return true;
    }
    const std::int64_t value = negative ? signed_value : static_cast<std::int64_t>(
        std::min<std::uint64_t>(magnitude, std::numeric_limits<std::int64_t>::max()));
    if (value < std::numeric_limits<std::int32_t>::min() ||
        value > std::numeric_limits<std::int32_t>::max())
      return false;
    std::int32_t* targets[] = {&record_.x, &record_.y, &record_.prev_x, &record_.prev_y};
    *targets[member_ - 2] = static_cast<std::int32_t>(value);
    return true;
  }
  bool& flag(std::size_t member) {
    bool* flags[] = {&record_.maximized, &record_.visible, &record_.decorated,
                     &record_.fullscreen};
    return *flags[member - kFirstFlag];
  }

  int level_ = 0;  // 1 inside the table, 2 inside a record
  std::string label_;
  WindowRecord record_;
  unsigned seen_ = 0;       // bit i: kMembers[i] was read
  std::size_t member_ = 0;  // the record member whose value comes next
  bool skipping_ = false;   // inside the value of a member of another name
  int nesting_ = 0;         // open objects and arrays inside that value
};

}  // namespace

std::optional<WindowStateTable> parse_window_state(std::string_view text) {
  // The reader would skip a byte-order mark; the file never has one.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") return std::nullopt;
  TableReader reader;
  try {
    if (!nlohmann::json::sax_parse(text.begin(), text.end(), &reader)) return std::nullopt;
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
  return std::move(reader.table);
}

// ---- writing --------------------------------------------------------------------

std::string serialize_window_state(const WindowStateTable& table) {
  if (table.empty()) return "{}";
  std::string out = "{";
  for (const auto& [label, r] : table) {
    out += out.size() == 1 ? "\n  " : ",\n  ";
    // A label that is not valid UTF-8 is written with U+FFFD in its place.
    out += nlohmann::json(label).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    out += ": {";
    const std::string values[] = {std::to_string(r.width),  std::to_string(r.height),
                                  std::to_string(r.x),      std::to_string(r.y),
                                  std::to_string(r.prev_x), std::to_string(r.prev_y),
                                  r.maximized ? "true" : "false", r.visible ? "true" : "false",
                                  r.decorated ? "true" : "false", r.fullscreen ? "true" : "false"};
    for (std::size_t i = 0; i < kMembers.size(); ++i) {
      out += i == 0 ? "\n    \"" : ",\n    \"";
      out += kMembers[i];
      out += "\": ";
      out += values[i];
    }
    out += "\n  }";
  }
  out += "\n}";
  return out;
}


}  // namespace kelvor
