// Serving the packed web files: lookup, decompression, content type and the
// headers of each answer (the content-security policy among them).

#include "core/asset_bundle.hpp"

#include <brotli/decode.h>

#include <array>
#include <cstdint>

#include "kelvor/config.hpp"

namespace kelvor {

namespace {

bool starts_with(std::string_view text, std::string_view head) {
  return text.substr(0, head.size()) == head;
}

bool ends_with(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

std::string_view request_path(std::string_view path) {
  const std::size_t end = path.find_first_of("?#");
  if (end != std::string_view::npos) path = path.substr(0, end);
  return path;
}

}  // namespace

const AssetBundle& builtin_asset_bundle() {
  static const AssetBundle bundle{web::packed_files(), web::bundle_script_hashes(),
                                  web::page_script_hashes()};
  return bundle;
}

namespace {

// The configured policy with `script_sources` (" 'sha256-…' …") added to script-src.
std::string content_security_policy(std::string_view script_sources) {
  std::string policy = "default-src 'self'; img-src 'self'; style-src 'self'; script-src 'self'";
  policy += script_sources;
  policy += "; connect-src ";
  policy += config::RELEASE_ORIGIN;
  return policy;
}

}  // namespace

std::string local_content_security_policy() { return content_security_policy({}); }

const web::PackedFile* find_asset(const AssetBundle& bundle, std::string_view key) {
  for (const auto& file : bundle.files) {
    if (file.path == key) return &file;
  }
  return nullptr;
}

std::optional<std::string> decompress_asset(const web::PackedFile& file) {
  std::string bytes(file.size, '\0');
  std::size_t size = bytes.size();
  const auto result = BrotliDecoderDecompress(
      file.brotli.size(), reinterpret_cast<const std::uint8_t*>(file.brotli.data()), &size,
      reinterpret_cast<std::uint8_t*>(bytes.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || size != file.size) return std::nullopt;
  return bytes;
}

std::string_view asset_content_type(std::string_view key, std::string_view bytes) {
  struct Signature {
    std::string_view head;
    std::string_view type;
  };
  static constexpr std::array<Signature, 7> signatures{{
      {"\x89PNG\r\n\x1a\n", "image/png"},
      {"\xff\xd8\xff", "image/jpeg"},
      {"GIF87a", "image/gif"},
      {"GIF89a", "image/gif"},
      {"wOFF", "application/font-woff"},
      {"wOF2", "application/font-woff"},
      {std::string_view("\0\0\1\0", 4), "image/vnd.microsoft.icon"},
  }};
  for (const auto& signature : signatures) {
    if (starts_with(bytes, signature.head)) return signature.type;
  }
  if (starts_with(bytes, "RIFF") && bytes.substr(8, 4) == "WEBP") return "image/webp";

  struct Extension {
    std::string_view ext;
    std::string_view type;
  };
  static constexpr std::array<Extension, 7> extensions{{
      {".html", "text/html"},
      {".css", "text/css"},
      {".js", "text/javascript"},
      {".txt", "text/plain"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".ico", "image/vnd.microsoft.icon"},
  }};
  for (const auto& extension : extensions) {
    if (ends_with(key, extension.ext)) return extension.type;
  }
  return "application/octet-stream";
}

AssetResponse serve_asset(std::string_view path, std::string_view requesting_origin) {
  return serve_asset(builtin_asset_bundle(), path, requesting_origin);
}

AssetResponse serve_asset(const AssetBundle& bundle, std::string_view path,
                          std::string_view requesting_origin) {
  path = request_path(path);
  const std::string key = path.empty() || path == "/" ? std::string("/index.html") : std::string(path);

  const web::PackedFile* file = nullptr;
  for (const std::string& candidate :
       {key, key + ".html", key + "/index.html", std::string("/index.html")}) {
    if ((file = find_asset(bundle, candidate)) != nullptr) break;
  }

  AssetResponse response;
  std::optional<std::string> bytes;
  if (file == nullptr || !(bytes = decompress_asset(*file))) {
    response.status = 500;
    response.content_type = "text/plain";
    response.body = "asset not found: " + std::string(path);
  } else {
    response.content_type = asset_content_type(file->path, *bytes);
    response.body = std::move(*bytes);
    if (ends_with(file->path, ".html")) {
      std::string sources;
      for (const auto& hash : bundle.script_hashes) (sources += ' ') += hash;
      for (const auto& page : bundle.page_script_hashes) {
        if (page.path != file->path) continue;
        for (const auto& hash : page.hashes) (sources += ' ') += hash;
      }
      response.headers.emplace_back("Content-Security-Policy", content_security_policy(sources));
    }
  }
  response.headers.emplace_back("Access-Control-Allow-Origin", std::string(requesting_origin));
  return response;
}

}  // namespace kelvor
