// kelvor_packer: packs a staged web folder into a C++ source file.
//
//   kelvor_packer <web folder> <output .cpp>
//
// Every regular file of the folder (recursively; names starting with "." are
// skipped) becomes an entry of the table declared in "kelvor/web_bundle.hpp":
// its key is the path relative to the folder with forward slashes and a
// leading "/", its bytes are Brotli-compressed (quality 11). Beside the table
// the packer writes the content-security hash lists: one hash source per
// script file (".js") of the folder, and per HTML file the hashes of its
// inline scripts. A hash source is "'sha256-" + Base64(SHA-256(text)) + "'",
// where the text is the script with every CR LF pair turned into LF.
// The folder's "initialization.js" is also emitted verbatim.
#include <brotli/encode.h>
#include <glib.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Entry {
  std::string key;
  std::string bytes;
  std::string compressed;
};

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool ends_with(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

std::string to_lf(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out.push_back(text[i]);
  }
  return out;
}

// "'sha256-<base64 of the SHA-256 digest of the text with CR LF as LF>'".
std::string csp_hash(std::string_view script) {
  const std::string text = to_lf(script);
  GChecksum* sum = g_checksum_new(G_CHECKSUM_SHA256);
  g_checksum_update(sum, reinterpret_cast<const guchar*>(text.data()),
                    static_cast<gssize>(text.size()));
  guint8 digest[32];
  gsize length = sizeof digest;
  g_checksum_get_digest(sum, digest, &length);
  g_checksum_free(sum);
  gchar* base64 = g_base64_encode(digest, length);
  std::string source = std::string("'sha256-") + base64 + "'";
  g_free(base64);
  return source;
}

std::string brotli(const std::string& bytes, BrotliEncoderMode mode) {
  std::string out(BrotliEncoderMaxCompressedSize(bytes.size()) + 16, '\0');
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, mode, bytes.size(),
                             reinterpret_cast<const std::uint8_t*>(bytes.data()), &size,
                             reinterpret_cast<std::uint8_t*>(out.data()))) {
    throw std::runtime_error("Brotli compression failed");
  }
  out.resize(size);
  return out;
}

BrotliEncoderMode mode_for(std::string_view key) {
  for (std::string_view ext : {".html", ".css", ".js", ".txt", ".json", ".svg"}) {
    if (ends_with(key, ext)) return BROTLI_MODE_TEXT;
  }
  if (ends_with(key, ".woff2") || ends_with(key, ".woff")) return BROTLI_MODE_FONT;
  return BROTLI_MODE_GENERIC;
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The text of each inline script element (one without a src attribute).
std::vector<std::string> inline_scripts(const std::string& html) {
  std::vector<std::string> scripts;
  const std::string folded = lower(html);
  std::size_t at = 0;
  while ((at = folded.find("<script", at)) != std::string::npos) {
    const std::size_t after_name = at + 7;
    if (after_name < folded.size() && folded[after_name] != '>' &&
        !std::isspace(static_cast<unsigned char>(folded[after_name]))) {
      at = after_name;
      continue;
    }
    const std::size_t tag_end = folded.find('>', after_name);
    if (tag_end == std::string::npos) break;
    const std::string tag = folded.substr(after_name, tag_end - after_name);
    const std::size_t close = folded.find("</script", tag_end + 1);
    if (close == std::string::npos) break;
    bool has_src = false;
    for (std::size_t i = tag.find("src"); i != std::string::npos; i = tag.find("src", i + 1)) {
      const bool starts = i == 0 || std::isspace(static_cast<unsigned char>(tag[i - 1]));
      std::size_t j = i + 3;
      while (j < tag.size() && std::isspace(static_cast<unsigned char>(tag[j]))) ++j;
      if (starts && (j == tag.size() || tag[j] == '=' || tag[j] == '/')) has_src = true;
    }
    if (!has_src) scripts.push_back(html.substr(tag_end + 1, close - tag_end - 1));
    at = close + 8;
  }
  return scripts;
}

// A C++ string literal, split over lines; every byte that is not a plain
// letter, digit or harmless punctuation is written as a three-digit octal
// escape, which never swallows the character after it.
std::string literal(std::string_view bytes) {
  std::string out = "\"";
  int column = 0;
  for (unsigned char c : bytes) {
    if (column >= 96) {
      out += "\"\n    \"";
      column = 0;
    }
    if (std::isalnum(c) || std::string_view(" !#%&'()*+,-./:;<=>@[]^_{|}~").find(static_cast<char>(c)) !=
                                std::string_view::npos) {
      out.push_back(static_cast<char>(c));
      column += 1;
    } else {
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\%03o", c);
      out += escape;
      column += 4;
    }
  }
  out += "\"";
  return out;
}

std::string hash_array(const std::string& name, const std::vector<std::string>& hashes,
                       std::ostringstream& out) {
  if (hashes.empty()) return "{}";
  out << "constexpr std::string_view " << name << "[] = {\n";
  for (const auto& hash : hashes) out << "    " << literal(hash) << ",\n";
  out << "};\n";
  return name;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: kelvor_packer <web folder> <output .cpp>\n";
    return 2;
  }
  try {
    const fs::path root = argv[1];
    std::vector<Entry> entries;
    for (const auto& item : fs::recursive_directory_iterator(root)) {
      const fs::path relative = fs::relative(item.path(), root);
      bool hidden = false;
      for (const auto& part : relative) hidden = hidden || part.string().starts_with(".");
      if (hidden || !item.is_regular_file()) continue;
      Entry entry;
      entry.key = "/" + relative.generic_string();
      entry.bytes = read_file(item.path());
      entry.compressed = brotli(entry.bytes, mode_for(entry.key));
      entries.push_back(std::move(entry));
    }
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.key < b.key; });

    const Entry* init = nullptr;
    std::vector<std::string> script_hashes;
    for (const auto& entry : entries) {
      if (ends_with(entry.key, ".js")) script_hashes.push_back(csp_hash(entry.bytes));
      if (entry.key == "/initialization.js") init = &entry;
    }
    if (init == nullptr) throw std::runtime_error("the web folder has no initialization.js");

    std::ostringstream out;
    out << "// Generated by kelvor_packer from the staged web folder. Do not edit.\n"
           "#include \"kelvor/web_bundle.hpp\"\n\n"
           "namespace kelvor::web {\nnamespace {\n\n";
    for (std::size_t i = 0; i < entries.size(); ++i) {
      out << "// " << entries[i].key << ": " << entries[i].bytes.size() << " bytes, "
          << entries[i].compressed.size() << " stored\n"
          << "constexpr char file_" << i << "[] =\n    " << literal(entries[i].compressed)
          << ";\n\n";
    }
    out << "constexpr PackedFile files[] = {\n";
    for (std::size_t i = 0; i < entries.size(); ++i) {
      out << "    {" << literal(entries[i].key) << ", {file_" << i << ", sizeof file_" << i
          << " - 1}, " << entries[i].bytes.size() << "},\n";
    }
    out << "};\n\n";
    const std::string bundle = hash_array("bundle_hashes", script_hashes, out);
    std::vector<std::pair<std::string, std::string>> pages;
    for (const auto& entry : entries) {
      if (!ends_with(entry.key, ".html")) continue;
      std::vector<std::string> hashes;
      for (const auto& script : inline_scripts(entry.bytes)) hashes.push_back(csp_hash(script));
      pages.emplace_back(entry.key,
                         hash_array("page_hashes_" + std::to_string(pages.size()), hashes, out));
    }
    if (!pages.empty()) {
      out << "constexpr PageScriptHashes pages[] = {\n";
      for (const auto& [key, array] : pages) {
        out << "    {" << literal(key) << ", " << array << "},\n";
      }
      out << "};\n\n";
    }
    out << "constexpr char init_script[] =\n    " << literal(init->bytes) << ";\n\n"
        << "}  // namespace\n\n"
        << "std::span<const PackedFile> packed_files() { return files; }\n"
        << "std::span<const std::string_view> bundle_script_hashes() { return "
        << bundle << "; }\n"
        << "std::span<const PageScriptHashes> page_script_hashes() { return "
        << (pages.empty() ? "{}" : "pages") << "; }\n"
        << "std::string_view initialization_script() { return {init_script, sizeof init_script - 1}; }\n\n"
        << "}  // namespace kelvor::web\n";

    const fs::path target = argv[2];
    const fs::path temporary = target.string() + ".tmp";
    {
      std::ofstream file(temporary, std::ios::binary);
      file << out.str();
      if (!file) throw std::runtime_error("cannot write " + temporary.string());
    }
    fs::rename(temporary, target);
  } catch (const std::exception& error) {
    std::cerr << "kelvor_packer: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
