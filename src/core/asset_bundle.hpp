// The shell's own web files, served to the web view under the local asset
// origin. The files are packed at build time (web/, tools/packer) into the
// table of "kelvor/web_bundle.hpp"; this is the run-time side: lookup,
// decompression, content type and the headers of each answer.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kelvor/web_bundle.hpp"
#include "platform/platform.hpp"

namespace kelvor {

// A table of packed files and its content-security hash lists.
struct AssetBundle {
  std::span<const web::PackedFile> files;
  std::span<const std::string_view> script_hashes;        // added to every HTML file's script-src
  std::span<const web::PageScriptHashes> page_script_hashes;  // per HTML file
};

// The bundle compiled into the program.
const AssetBundle& builtin_asset_bundle();

using platform::AssetResponse;

// The content-security policy of the local pages, before script hashes:
// "default-src 'self'; img-src 'self'; style-src 'self'; script-src 'self';
// connect-src " + RELEASE_ORIGIN.
std::string local_content_security_policy();

// Answers a request of the web view for `path` (the URL's path, "/" or
// "/logo.png"; a query or fragment is ignored). Tries the path, then path +
// ".html", path + "/index.html", then "/index.html"; an HTML answer carries
// the "Content-Security-Policy" header, and every answer carries
// "Access-Control-Allow-Origin: <requesting_origin>". When nothing is found:
// status 500, "text/plain", body "asset not found: " + path.
AssetResponse serve_asset(std::string_view path, std::string_view requesting_origin);
AssetResponse serve_asset(const AssetBundle& bundle, std::string_view path,
                          std::string_view requesting_origin);

// The table entry for `key` exactly as given, or nullptr.
const web::PackedFile* find_asset(const AssetBundle& bundle, std::string_view key);

// The entry's bytes decompressed; empty if the stored bytes are corrupt.
std::optional<std::string> decompress_asset(const web::PackedFile& file);

// The content type for a file: from its leading bytes where they identify an
// image or font format, else from the name's extension
// ("application/octet-stream" for an unknown one).
std::string_view asset_content_type(std::string_view key, std::string_view bytes);

}  // namespace kelvor
