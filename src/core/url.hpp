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

  const std::string& href() const { return href_; }
  std::string scheme() const;                  // without ":"
  std::string username() const;
  std::string password() const;
  std::optional<std::string> host() const;     // serialized host
  std::optional<std::uint16_t> port() const;   // empty for the scheme's default port
  std::string path() const;                    // serialized path
  std::optional<std::string> query() const;    // without "?"
  std::optional<std::string> fragment() const; // without "#"
  std::string origin() const;                  // ASCII serialization, "null" if opaque

  bool has_opaque_path() const;
  bool operator==(const Url& other) const { return href_ == other.href_; }

 private:
  Url() = default;
  friend class UrlParser;

  void serialize();                           // fills href_ from the components
  void append_path(std::string& out) const;   // the URL path serializer

  // Serialized form plus component record; the parser fills both.
  std::string href_;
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
