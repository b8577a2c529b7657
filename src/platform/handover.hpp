// The message a later instance sends to the running one: its working
// directory and its command line. Shared by every single-instance facility;
// standard library only, so it builds for every target.
//
// Payload of type kHandoverType: the working directory, then for each
// argument (program path first) one NUL byte and the argument; UTF-8, no
// terminating NUL. Type kHandoverTokenType: the later start's activation
// token (empty when it had none), one NUL, then the payload of kHandoverType.
// Type kHandoverLegacyType: the texts of kHandoverType separated by "|" and
// terminated by one NUL.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvor::platform {

inline constexpr std::uint32_t kHandoverType = 1543;
inline constexpr std::uint32_t kHandoverLegacyType = 1542;
inline constexpr std::uint32_t kHandoverTokenType = 1549;
// The one cap for every receiver: larger payloads are refused by the decoder
// and dropped by the socket reader. The larger of the two caps the backends
// once had, so that a long argument list (a Windows command line alone may
// be 96 KiB of UTF-8, a Linux one far more) still passes to every peer.
inline constexpr std::size_t kHandoverMaxPayload = std::size_t{1} << 20;
// How long a later instance waits for the running one to take its handover,
// and how long the running one waits for a connected sender to finish.
inline constexpr std::uint32_t kHandoverTimeoutMs = 10'000;

struct Handover {
  std::string cwd;                // empty when the sender could not read it
  std::vector<std::string> args;  // program path first
  // What the later start was given to bring a window forward with: the
  // desktop's activation token (Wayland) or startup id (X11); empty if none.
  std::string activation_token;
  bool operator==(const Handover&) const = default;
};

// Invalid UTF-8 (or, for UTF-16 input, unpaired surrogates) and NUL
// characters, which the framing cannot carry, become U+FFFD. The result may
// exceed kHandoverMaxPayload; the sender decides what to do then.
std::string encode_handover(std::string_view cwd, const std::vector<std::string>& args);
std::string encode_handover(std::u16string_view cwd, const std::vector<std::u16string>& args);

// The message of type kHandoverTokenType.
std::string encode_handover(std::string_view activation_token, std::string_view cwd,
                            const std::vector<std::string>& args);

// Nothing for a type other than the three above, a payload larger than
// kHandoverMaxPayload, or a legacy payload without its terminating NUL.
// Invalid UTF-8 in the payload becomes U+FFFD: every text handed back is valid
// UTF-8.
std::optional<Handover> decode_handover(std::uint32_t type, std::string_view payload);

}  // namespace kelvor::platform
