// kelvor::Url — a parsed absolute URL after the WHATWG URL Standard
// (basic URL parser and serializer).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvor {

class Url {
 public:
  // Empty result on failure; validation errors alone do not fail a parse.
  static std::optional<Url> parse(std::string_view input, const Url* base = nullptr);

  // The serialization; a string, since it is what C interfaces are handed.
  const std::string& href() const { return href_; }
  // The components; views into this URL, valid while it lives unchanged.
  std::string_view scheme() const;                  // without ":"
  std::string_view username() const;
  std::string_view password() const;
  std::optional<std::string_view> host() const;     // serialized host
  std::optional<std::uint16_t> port() const;        // empty for the scheme's default port
  std::optional<std::uint16_t> effective_port() const;  // port, else the scheme's default
  std::string_view path() const;                    // serialized path
  std::optional<std::string_view> query() const;    // without "?"
  std::optional<std::string_view> fragment() const; // without "#"
  std::string origin() const;                       // ASCII serialization, "null" if opaque

  bool has_opaque_path() const;
  bool operator==(const Url& other) const { return href_ == other.href_; }

 private:
  Url() = default;
  friend class UrlParser;

  void serialize();                           // fills href_ from the components
  void append_path(std::string& out) const;   // the URL path serializer

  // Serialized form plus component record; the parser fills both.
  std::string href_;
  std::size_t path_begin_ = 0;  // where path() lies in href_
  std::size_t path_end_ = 0;
  std::string scheme_;
  std::string username_;
  std::string password_;
  std::optional<std::string> host_;
  std::optional<std::uint16_t> port_;
  std::vector<std::string> path_segments_;
  std::optional<std::string> opaque_path_;
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
};

}  // namespace kelvor
