// kelvor::Url: the WHATWG URL Standard's basic URL parser and URL serializer.
// The parser works on UTF-8 bytes: every decision of the state machine is on
// an ASCII code point, and every percent-encode set contains all non-ASCII
// code points, so encoding byte by byte equals encoding code point by code
// point once the input is well-formed UTF-8 (ill-formed input is first
// decoded with replacement, as a browser does for a string).
#include "url/url.hpp"

#include <algorithm>
#include <charconv>

#include "url/internal.hpp"

namespace kelvor {

using namespace url_detail;

namespace {

// Input bytes are widened through unsigned char to 0..255, so -1 cannot collide with one, not even
// with byte 0xFF.
constexpr int kEof = -1;

// A state that meets a code point belonging to its successor switches state and steps pointer_
// back, so the loop's increment presents the same code point again. A state that switches without
// stepping back has consumed it.
enum class State {
  SchemeStart,
  Scheme,
  NoScheme,
  SpecialRelativeOrAuthority,
  PathOrAuthority,
  Relative,
  RelativeSlash,
  SpecialAuthoritySlashes,
  SpecialAuthorityIgnoreSlashes,
  Authority,
  Host,
  Port,
  File,
  FileSlash,
  FileHost,
  PathStart,
  Path,
  OpaquePath,
  Query,
  Fragment,
};

bool is_special_scheme(std::string_view scheme) { return find_special_scheme(scheme) != nullptr; }

// Goes through unsigned char because plain char may be signed, and bytes from 0x80 up would then
// compare as negative and be trimmed as if they were controls.
bool is_c0_control_or_space(char c) { return static_cast<unsigned char>(c) <= 0x20; }
bool is_tab_or_newline(char c) { return c == '\t' || c == '\n' || c == '\r'; }

// Two code points, an ASCII alpha then ":" or "|".
bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}
// The form stored in a parsed path: the Path state rewrites "C|" to "C:" in a file URL's first
// segment, so checks on stored segments need just the colon.
bool is_normalized_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && s[1] == ':';
}
// The letter pair must be a whole segment, so it has to be followed by the end of input or a
// delimiter: "C:" and "C|/x" match, "C:x" does not.
bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  char c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

// Folds just the first argument; the second must already be lowercase or an uppercase letter in it
// could not match.
bool equals_ignore_case(std::string_view a, std::string_view lower) {
  if (a.size() != lower.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != lower[i]) return false;
  }
  return true;
}
// The dot segments also count in their escaped spellings. They can be compared against the encoded
// buffer because "%" is not in kPathSet, so an input "%2E" arrives there unchanged.
bool is_single_dot_segment(std::string_view s) {
  return s == "." || equals_ignore_case(s, "%2e");
}
bool is_double_dot_segment(std::string_view s) {
  return s == ".." || equals_ignore_case(s, ".%2e") || equals_ignore_case(s, "%2e.") ||
         equals_ignore_case(s, "%2e%2e");
}

// Where a run of code points that a state treats alike ends.
constexpr EncodeSet kStopAuthority = EncodeSet{}.with("@/?#");
// A backslash ends the authority, host and path just as "/" does, but for special schemes alone;
// elsewhere it is ordinary data, hence the paired sets.
constexpr EncodeSet kStopAuthoritySpecial = kStopAuthority.with("\\");
// The brackets are stops so that the Host state sees each one singly and can update
// inside_brackets_, on which the meaning of ":" depends.
constexpr EncodeSet kStopHost = EncodeSet{}.with(":[]/?#");
constexpr EncodeSet kStopHostSpecial = kStopHost.with("\\");
constexpr EncodeSet kStopPath = EncodeSet{}.with("/?#");
constexpr EncodeSet kStopPathSpecial = kStopPath.with("\\");
// Space stops the run because how it is written depends on the code point after it.
constexpr EncodeSet kStopOpaquePath = EncodeSet{}.with("?# ");
constexpr EncodeSet kStopQuery = EncodeSet{}.with("#");

}  // namespace

// The state machine, one object per parse.
class UrlParser {
 public:
  // Keeps a view and a pointer without copying, so the input and the base must outlive run(). An
  // object is good for one run, which moves url_ out at the end.
  UrlParser(std::string_view input, const Url* base) : input_(input), base_(base) {}

  std::optional<Url> run();

 private:
  bool special() const { return special_; }
  // The scheme is set through here so that special_ stays in step with it; the delimiter and
  // encoding choices read the cached flag.
  void set_scheme(std::string scheme) {
    url_.scheme_ = std::move(scheme);
    special_ = is_special_scheme(url_.scheme_);
  }
  // What follows the current code point, for lookahead. At the end of input pointer_ + 1 lies past
  // the size, where substr would throw, so that case yields an empty view.
  std::string_view remaining() const {
    auto next = static_cast<std::size_t>(pointer_ + 1);
    return next <= input_.size() ? input_.substr(next) : std::string_view{};
  }
  std::string_view from_pointer() const {
    auto p = static_cast<std::size_t>(pointer_);
    return p <= input_.size() ? input_.substr(p) : std::string_view{};
  }
  void shorten_path() {
    auto& path = url_.path_segments_;
    if (url_.scheme_ == "file" && path.size() == 1 && is_normalized_windows_drive_letter(path[0])) {
      return;
    }
    if (!path.empty()) path.pop_back();
  }
  // Requires a non-null base_. The scheme is not copied here; callers set it separately.
  void copy_authority_from_base() {
    url_.username_ = base_->username_;
    url_.password_ = base_->password_;
    url_.host_ = base_->host_;
    url_.port_ = base_->port_;
  }
  // Returns false when the number exceeds 65535; on success the port is stored or reset and
  // buffer_ is emptied.
  bool set_port_from_buffer();
  // The bytes from the pointer up to (not including) the first of stops,
  // or to the end; the state machine consumes such a run in one step.
  std::string_view run_until(const EncodeSet& stops) const {
    std::string_view rest = from_pointer();
    std::size_t n = 0;
    while (n < rest.size() && !stops.contains(static_cast<unsigned char>(rest[n]))) ++n;
    return rest.substr(0, n);
  }

  // Narrowed by run() and, when the input needs rewriting, pointed at strings local to run().
  std::string_view input_;
  const Url* base_;
  Url url_;
  bool special_ = false;
  State state_ = State::SchemeStart;
  // Text gathered for the component being parsed. States leave it empty for the next one, except
  // that FileHost may pass a drive letter on to Path.
  std::string buffer_;
  bool at_sign_seen_ = false;
  // While set, ":" belongs to an IPv6 address instead of starting the port.
  bool inside_brackets_ = false;
  // Stays set across several "@" signs, so once the password has begun, later text is added to it
  // and not to the username.
  bool password_token_seen_ = false;
  // Signed, because stepping back from the first code point, or restarting, leaves it at -1 until
  // the loop increments it.
  std::ptrdiff_t pointer_ = 0;
};

bool UrlParser::set_port_from_buffer() {
  // buffer_ holds ASCII digits only.
  std::uint32_t port = 0;
  for (char d : buffer_) {
    port = port * 10 + static_cast<std::uint32_t>(d - '0');
    // Checked after every digit, so port is at most 65535 before the next multiplication and
    // cannot overflow 32 bits however long the input. Leading zeros are harmless: "00080" gives
    // 80.
    if (port > 65535) return false;
  }
  const SpecialScheme* special = find_special_scheme(url_.scheme_);
  if (special != nullptr && special->default_port == port) {
    url_.port_.reset();
  } else {
    url_.port_ = static_cast<std::uint16_t>(port);
  }
  buffer_.clear();
  return true;
}

// Cleans the input, then feeds it to the state machine one code point or one run at a time,
// followed by kEof. A state that consumes a run leaves pointer_ on the run's last byte, since the
// loop adds one. Components are built up in url_ already encoded, and the href is assembled once
// at the end. Nothing is returned as soon as a state fails.
std::optional<Url> UrlParser::run() {
  // Strip leading and trailing C0 control or space, then remove every ASCII
  // tab or newline.
  std::size_t begin = 0;
  std::size_t end = input_.size();
  while (begin < end && is_c0_control_or_space(input_[begin])) ++begin;
  while (end > begin && is_c0_control_or_space(input_[end - 1])) --end;
  input_ = input_.substr(begin, end - begin);
  // Declared at function scope because input_ may become a view of it for the whole loop; the same
  // holds for sanitized below.
  std::string cleaned;
  bool has_tab_or_newline = false;
  for (char c : input_) {
    if (is_tab_or_newline(c)) {
      has_tab_or_newline = true;
      break;
    }
  }
  // Copies just when there is something to remove, so ordinary input is parsed in place.
  if (has_tab_or_newline) {
    cleaned.reserve(input_.size());
    for (char c : input_) {
      if (!is_tab_or_newline(c)) cleaned.push_back(c);
    }
    input_ = cleaned;
  }
  // Runs after tabs and newlines are gone, since removing one can join bytes that were apart and
  // change what counts as well formed.
  std::optional<std::string> sanitized = utf8_sanitize(input_);
  if (sanitized) input_ = *sanitized;

  const auto size = static_cast<std::ptrdiff_t>(input_.size());
  for (pointer_ = 0;; ++pointer_) {
    const int c = pointer_ < size ? static_cast<unsigned char>(input_[static_cast<std::size_t>(pointer_)])
                                  : kEof;
    switch (state_) {
      case State::SchemeStart:
        if (is_ascii_alpha(c)) {
          buffer_.push_back(ascii_lower(static_cast<char>(c)));
          state_ = State::Scheme;
        } else {
          state_ = State::NoScheme;
          --pointer_;
        }
        break;

      case State::Scheme:
        if (is_ascii_alphanumeric(c) || c == '+' || c == '-' || c == '.') {
          buffer_.push_back(ascii_lower(static_cast<char>(c)));
        } else if (c == ':') {
          // buffer_ is cleared after the move because a moved-from string has an unspecified
          // value.
          set_scheme(std::move(buffer_));
          buffer_.clear();
          if (url_.scheme_ == "file") {
            state_ = State::File;
          } else if (special() && base_ != nullptr && base_->scheme_ == url_.scheme_) {
            state_ = State::SpecialRelativeOrAuthority;
          } else if (special()) {
            state_ = State::SpecialAuthoritySlashes;
          } else if (remaining().substr(0, 1) == "/") {
            state_ = State::PathOrAuthority;
            // Skips the "/" just seen by lookahead, so PathOrAuthority starts on the code point
            // after it.
            ++pointer_;
          } else {
            url_.opaque_path_.emplace();
            state_ = State::OpaquePath;
          }
        } else {
          // No ":" ended the candidate scheme, as in "foo/bar", so the text gathered was not a
          // scheme and is parsed again as a relative reference.
          buffer_.clear();
          state_ = State::NoScheme;
          pointer_ = -1;  // start over from the first code point
        }
        break;

      case State::NoScheme:
        // A relative reference needs a base, and a base with an opaque path has no segments to
        // resolve against, so it accepts nothing but a fragment.
        if (base_ == nullptr || (base_->has_opaque_path() && c != '#')) {
          return std::nullopt;
        } else if (base_->has_opaque_path() && c == '#') {
          set_scheme(base_->scheme_);
          url_.opaque_path_ = base_->opaque_path_;
          url_.query_ = base_->query_;
          url_.fragment_.emplace();
          state_ = State::Fragment;
        } else if (base_->scheme_ != "file") {
          state_ = State::Relative;
          --pointer_;
        } else {
          state_ = State::File;
          --pointer_;
        }
        break;

      case State::SpecialRelativeOrAuthority:
        if (c == '/' && remaining().substr(0, 1) == "/") {
          state_ = State::SpecialAuthorityIgnoreSlashes;
          ++pointer_;
        } else {
          // Stepping back keeps the first code point after "http:" for the Relative state, even if
          // it is a single "/".
          state_ = State::Relative;
          --pointer_;
        }
        break;

      case State::PathOrAuthority:
        if (c == '/') {
          state_ = State::Authority;
        } else {
          state_ = State::Path;
          --pointer_;
        }
        break;

      case State::Relative:
        set_scheme(base_->scheme_);
        if (c == '/') {
          state_ = State::RelativeSlash;
        } else if (special() && c == '\\') {
          state_ = State::RelativeSlash;
        } else {
          // Starts from the base's authority, path and query, and then replaces what the reference
          // overrides. Empty input changes nothing, so the result is the base without its
          // fragment.
          copy_authority_from_base();
          url_.path_segments_ = base_->path_segments_;
          url_.query_ = base_->query_;
          if (c == '?') {
            url_.query_.emplace();
            state_ = State::Query;
          } else if (c == '#') {
            url_.fragment_.emplace();
            state_ = State::Fragment;
          } else if (c != kEof) {
            url_.query_.reset();
            // The base's last segment gives way to the reference: "c" against "/a/b" leaves "a"
            // and then adds "c", giving "/a/c".
            shorten_path();
            state_ = State::Path;
            --pointer_;
          }
        }
        break;

      case State::RelativeSlash:
        if (special() && (c == '/' || c == '\\')) {
          state_ = State::SpecialAuthorityIgnoreSlashes;
        } else if (c == '/') {
          state_ = State::Authority;
        } else {
          // A single leading slash keeps the base's authority but none of its path; path_segments_
          // is still empty here.
          copy_authority_from_base();
          state_ = State::Path;
          --pointer_;
        }
        break;

      case State::SpecialAuthoritySlashes:
        if (c == '/' && remaining().substr(0, 1) == "/") {
          state_ = State::SpecialAuthorityIgnoreSlashes;
          ++pointer_;
        } else {
          state_ = State::SpecialAuthorityIgnoreSlashes;
          --pointer_;
        }
        break;

      case State::SpecialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {
          state_ = State::Authority;
          --pointer_;
        }
        break;

      case State::Authority:
        if (c == '@') {
          if (at_sign_seen_) buffer_.insert(0, "%40");
          at_sign_seen_ = true;
          for (char b : buffer_) {
            if (b == ':' && !password_token_seen_) {
              // The first ":" separates username from password and is dropped; later ones are data
              // and get encoded as "%3A".
              password_token_seen_ = true;
              continue;
            }
            append_encoded(password_token_seen_ ? url_.password_ : url_.username_,
                           static_cast<unsigned char>(b), kUserinfoSet);
          }
          buffer_.clear();
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
          if (at_sign_seen_ && buffer_.empty()) return std::nullopt;
          pointer_ -= static_cast<std::ptrdiff_t>(buffer_.size()) + 1;
          buffer_.clear();
          state_ = State::Host;
        } else {
          // c and the run of code points after it up to the next delimiter.
          const auto run = run_until(special() ? kStopAuthoritySpecial : kStopAuthority);
          buffer_.append(run);
          pointer_ += static_cast<std::ptrdiff_t>(run.size()) - 1;
        }
        break;

      case State::Host:
        if (c == ':' && !inside_brackets_) {
          if (buffer_.empty()) return std::nullopt;
          auto host = parse_host(buffer_, !special());
          if (!host) return std::nullopt;
          url_.host_ = std::move(*host);
          buffer_.clear();
          state_ = State::Port;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
          // Leaves the delimiter for PathStart, which has to see whether a path, query or fragment
          // follows.
          --pointer_;
          if (special() && buffer_.empty()) return std::nullopt;
          auto host = parse_host(buffer_, !special());
          if (!host) return std::nullopt;
          url_.host_ = std::move(*host);
          buffer_.clear();
          state_ = State::PathStart;
        } else {
          if (c == '[') inside_brackets_ = true;
          if (c == ']') inside_brackets_ = false;
          buffer_.push_back(static_cast<char>(c));
          // The run of ordinary code points after c.
          ++pointer_;
          const auto run = run_until(special() ? kStopHostSpecial : kStopHost);
          buffer_.append(run);
          pointer_ += static_cast<std::ptrdiff_t>(run.size()) - 1;
        }
        break;

      case State::Port:
        if (is_ascii_digit(c)) {
          buffer_.push_back(static_cast<char>(c));
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
          if (!buffer_.empty() && !set_port_from_buffer()) return std::nullopt;
          state_ = State::PathStart;
          --pointer_;
        } else {
          return std::nullopt;
        }
        break;

      case State::File:
        set_scheme("file");
        url_.host_.emplace();
        if (c == '/' || c == '\\') {
          state_ = State::FileSlash;
        } else if (base_ != nullptr && base_->scheme_ == "file") {
          url_.host_ = base_->host_;
          url_.path_segments_ = base_->path_segments_;
          url_.query_ = base_->query_;
          if (c == '?') {
            url_.query_.emplace();
            state_ = State::Query;
          } else if (c == '#') {
            url_.fragment_.emplace();
            state_ = State::Fragment;
          } else if (c != kEof) {
            url_.query_.reset();
            // A reference that names its own drive replaces the base path altogether; any other
            // replaces just the last segment.
            if (!starts_with_windows_drive_letter(from_pointer())) {
              shorten_path();
            } else {
              url_.path_segments_.clear();
            }
            state_ = State::Path;
            --pointer_;
          }
        } else {
          state_ = State::Path;
          --pointer_;
        }
        break;

      case State::FileSlash:
        if (c == '/' || c == '\\') {
          state_ = State::FileHost;
        } else {
          if (base_ != nullptr && base_->scheme_ == "file") {
            url_.host_ = base_->host_;
            if (!starts_with_windows_drive_letter(from_pointer()) &&
                !base_->path_segments_.empty() &&
                is_normalized_windows_drive_letter(base_->path_segments_[0])) {
              url_.path_segments_.push_back(base_->path_segments_[0]);
            }
          }
          state_ = State::Path;
          --pointer_;
        }
        break;

      case State::FileHost:
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          --pointer_;
          if (is_windows_drive_letter(buffer_)) {
            // The buffer is kept and becomes the first path segment.
            state_ = State::Path;
          } else if (buffer_.empty()) {
            url_.host_.emplace();
            state_ = State::PathStart;
          } else {
            auto host = parse_host(buffer_, !special());
            if (!host) return std::nullopt;
            if (*host == "localhost") host->clear();
            url_.host_ = std::move(*host);
            buffer_.clear();
            state_ = State::PathStart;
          }
        } else {
          buffer_.push_back(static_cast<char>(c));
        }
        break;

      case State::PathStart:
        if (special()) {
          state_ = State::Path;
          if (c != '/' && c != '\\') --pointer_;
        } else if (c == '?') {
          url_.query_.emplace();
          state_ = State::Query;
        } else if (c == '#') {
          url_.fragment_.emplace();
          state_ = State::Fragment;
        } else if (c != kEof) {
          state_ = State::Path;
          if (c != '/') --pointer_;
        }
        break;

      case State::Path:
        if (c == kEof || c == '/' || (special() && c == '\\') || c == '?' || c == '#') {
          const bool slash = c == '/' || (special() && c == '\\');
          if (is_double_dot_segment(buffer_)) {
            shorten_path();
            // A dot segment at the end of the path still denotes a directory, so an empty segment
            // keeps the trailing slash: "/a/b/.." pops "b", adds "" and gives "/a/". When a slash
            // follows, the next segment supplies it.
            if (!slash) url_.path_segments_.emplace_back();
          } else if (is_single_dot_segment(buffer_)) {
            if (!slash) url_.path_segments_.emplace_back();
          } else {
            // Just the first segment of a file path can be a drive, so "C|" is normalized there
            // and left alone deeper down. "|" is not in kPathSet, so it is still a raw byte in
            // buffer_.
            if (url_.scheme_ == "file" && url_.path_segments_.empty() &&
                is_windows_drive_letter(buffer_)) {
              buffer_[1] = ':';
            }
            url_.path_segments_.push_back(std::move(buffer_));
          }
          buffer_.clear();
          if (c == '?') {
            url_.query_.emplace();
            state_ = State::Query;
          } else if (c == '#') {
            url_.fragment_.emplace();
            state_ = State::Fragment;
          }
        } else {
          // c and the run of ordinary code points after it.
          const auto run = run_until(special() ? kStopPathSpecial : kStopPath);
          // Existing escapes pass through untouched because "%" is not in the set.
          append_encoded(buffer_, run, kPathSet);
          pointer_ += static_cast<std::ptrdiff_t>(run.size()) - 1;
        }
        break;

      case State::OpaquePath:
        if (c == '?') {
          url_.query_.emplace();
          state_ = State::Query;
        } else if (c == '#') {
          url_.fragment_.emplace();
          state_ = State::Fragment;
        } else if (c == ' ') {
          const auto rest = remaining();
          // A space right before the query or fragment is escaped, since it would otherwise end up
          // as a trailing space if those parts were removed. In "foo:a  ?q" the first space stays
          // and the second becomes "%20".
          if (!rest.empty() && (rest[0] == '?' || rest[0] == '#')) {
            url_.opaque_path_->append("%20");
          } else {
            url_.opaque_path_->push_back(' ');
          }
        } else if (c != kEof) {
          const auto run = run_until(kStopOpaquePath);
          append_encoded(*url_.opaque_path_, run, kC0ControlSet);
          pointer_ += static_cast<std::ptrdiff_t>(run.size()) - 1;
        }
        break;

      case State::Query:
        if (c == '#') {
          url_.fragment_.emplace();
          state_ = State::Fragment;
        } else if (c != kEof) {
          const auto run = run_until(kStopQuery);
          url_.query_->reserve(url_.query_->size() + run.size() + 8);
          // Special schemes additionally encode the apostrophe.
          append_encoded(*url_.query_, run, special() ? kSpecialQuerySet : kQuerySet);
          pointer_ += static_cast<std::ptrdiff_t>(run.size()) - 1;
        }
        break;

      case State::Fragment:
        if (c != kEof) {
          // No code point ends a fragment, so the rest of the input, further "#" signs included,
          // is taken in one step.
          const auto run = from_pointer();
          url_.fragment_->reserve(url_.fragment_->size() + run.size() + 8);
          append_encoded(*url_.fragment_, run, kFragmentSet);
          pointer_ += static_cast<std::ptrdiff_t>(run.size()) - 1;
        }
        break;
    }
    // True once kEof has been consumed. If a state stepped back from kEof, pointer_ is below size
    // and the loop runs again, so the next state sees the end too.
    if (pointer_ >= size) break;
  }

  // Has to come after the last component is set, since path() and the href read what it builds.
  url_.serialize();
  // url_ is a member, so it would be copied into the optional without the explicit move.
  return std::move(url_);
}

// Rebuilds href_ from the components and records where the path lies in it. Must be called again
// after a component changes.
void Url::serialize() {
  // Estimates the size so that appending need not reallocate. The constants cover ":" after the
  // scheme, "//", the ":" and "@" of the credentials, a port of up to six characters such as
  // ":65535", and the "/." prefix.
  std::size_t length = scheme_.size() + 1;
  if (host_) length += 2 + username_.size() + password_.size() + 2 + host_->size() + 6;
  if (opaque_path_) {
    length += opaque_path_->size();
  } else {
    for (const auto& s : path_segments_) length += s.size() + 1;
    length += 2;
  }
  if (query_) length += query_->size() + 1;
  if (fragment_) length += fragment_->size() + 1;
  href_.clear();
  href_.reserve(length);
  href_ += scheme_;
  href_ += ':';
  if (host_) {
    href_ += "//";
    // A password without a username is still written, as ":p@".
    if (!username_.empty() || !password_.empty()) {
      href_ += username_;
      if (!password_.empty()) {
        href_ += ':';
        href_ += password_;
      }
      href_ += '@';
    }
    href_ += *host_;
    if (port_) {
      // A 16-bit port has at most five digits, so to_chars cannot run out of room and its error
      // code needs no check.
      char digits[8];
      auto r = std::to_chars(digits, digits + sizeof digits, *port_);
      href_ += ':';
      href_.append(digits, r.ptr);
    }
  }
  if (!host_ && !opaque_path_ && path_segments_.size() > 1 && path_segments_[0].empty()) {
    href_ += "/.";
  }
  path_begin_ = href_.size();
  append_path(href_);
  path_end_ = href_.size();
  if (query_) {
    href_ += '?';
    href_ += *query_;
  }
  if (fragment_) {
    href_ += '#';
    href_ += *fragment_;
  }
}

// An empty segment list appends nothing, while one empty segment appends "/".
void Url::append_path(std::string& out) const {
  if (opaque_path_) {
    out += *opaque_path_;
    return;
  }
  for (const auto& segment : path_segments_) {
    out += '/';
    out += segment;
  }
}

std::optional<Url> Url::parse(std::string_view input, const Url* base) {
  return UrlParser(input, base).run();
}

// The string_view accessors point into this object's own strings, so a view must not outlive the
// Url or a change to it.
std::string_view Url::scheme() const { return scheme_; }
std::string_view Url::username() const { return username_; }
std::string_view Url::password() const { return password_; }
std::optional<std::string_view> Url::host() const {
  if (!host_) return std::nullopt;
  return std::string_view(*host_);
}
std::optional<std::uint16_t> Url::port() const { return port_; }
std::optional<std::uint16_t> Url::effective_port() const {
  if (port_) return port_;
  const SpecialScheme* special = find_special_scheme(scheme_);
  return special != nullptr ? special->default_port : std::nullopt;
}
// Cut out of href_ by offsets, which remain valid when the Url is copied or moved, as stored views
// might not.
std::string_view Url::path() const {
  return std::string_view(href_).substr(path_begin_, path_end_ - path_begin_);
}
std::optional<std::string_view> Url::query() const {
  if (!query_) return std::nullopt;
  return std::string_view(*query_);
}
std::optional<std::string_view> Url::fragment() const {
  if (!fragment_) return std::nullopt;
  return std::string_view(*fragment_);
}
bool Url::has_opaque_path() const { return opaque_path_.has_value(); }

std::string Url::origin() const {
  if (scheme_ == "blob") {
    auto inner = Url::parse(path());
    if (inner && (inner->scheme_ == "http" || inner->scheme_ == "https")) return inner->origin();
    return "null";
  }
  // A tuple origin for every special scheme but "file".
  const SpecialScheme* special = find_special_scheme(scheme_);
  if (special == nullptr || !special->default_port) return "null";
  std::string out = scheme_;
  out += "://";
  out += host_.value_or(std::string{});
  if (port_) {
    out += ':';
    out += std::to_string(*port_);
  }
  return out;
}

}  // namespace kelvor
