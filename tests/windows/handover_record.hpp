// What the handshake probe's handler saw, written to a file one handover
// after another, so that the test driver can compare it with what it sent.
#pragma once

#include <string>
#include <vector>

namespace kelvor::test {

inline std::string escape_field(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

inline std::string handover_record(const std::vector<std::string>& args, const std::string& cwd) {
  std::string out = "handover\ncwd " + escape_field(cwd) + "\n";
  for (const std::string& arg : args) out += "arg " + escape_field(arg) + "\n";
  return out;
}

}  // namespace kelvor::test
