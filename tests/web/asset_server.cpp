// kelvor_web_asset_server: serves the packed web folder on loopback through
// the same lookup the window shell uses (serve_asset), so that the page tests
// load the local pages with their real content types and content-security
// header.
//
//   kelvor_web_asset_server [--connect-src SOURCE]...
//
// Listens on 127.0.0.1 on a free port and prints "port N" on standard output
// once it accepts connections; ends when standard input closes. Each
// --connect-src adds a source to the connect-src directive of the policy:
// the tests play a deployment whose service is a loopback stand-in, beside
// the configured RELEASE_ORIGIN.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/asset_bundle.hpp"

namespace {

// The main thread collects the extra sources, confirms that the policy can be extended by
// appending, opens the listener and then starts one detached thread per accepted connection. Each
// thread runs handle, which reads a request head, takes the target and origin from it, asks
// serve_asset for the response and writes that out before closing the socket. The extra sources
// are filled before the first thread starts and only read afterwards, so they need no lock.
std::vector<std::string> g_extra_sources;

std::string header_value(const std::string& request, const std::string& name) {
  std::size_t at = 0;
  while ((at = request.find("\r\n", at)) != std::string::npos) {
    at += 2;
    const std::size_t colon = request.find(':', at);
    const std::size_t end = request.find("\r\n", at);
    if (colon == std::string::npos || end == std::string::npos || colon > end) break;
    std::string key = request.substr(at, colon - at);
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (key == name) {
      std::size_t start = colon + 1;
      while (start < end && request[start] == ' ') ++start;
      return request.substr(start, end - start);
    }
  }
  return {};
}

void send_all(int fd, const std::string& data) {
  std::size_t sent = 0;
  while (sent < data.size()) {
    // One call may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed peer
    // into an error return; otherwise SIGPIPE would end the whole server.
    const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
  }
}

void handle(int fd) {
  std::string request;
  char buffer[4096];
  // The size is tested before each read, so a request can exceed the limit by up to one buffer.
  // The ten seconds apply to each wait, not to the whole request.
  while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 10000) <= 0) break;
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    request.append(buffer, static_cast<std::size_t>(n));
  }
  const std::size_t line_end = request.find("\r\n");
  const std::size_t sp1 = request.find(' ');
  // Without a first space, sp1 + 1 would wrap to 0 and restart the search, so npos is passed on
  // instead. For "GET /a.js HTTP/1.1" the spaces are at 3 and 9, and the target is the 5
  // characters between them.
  const std::size_t sp2 = sp1 == std::string::npos ? sp1 : request.find(' ', sp1 + 1);
  if (line_end == std::string::npos || sp2 == std::string::npos || sp2 > line_end) {
    ::close(fd);
    return;
  }
  const std::string method = request.substr(0, sp1);
  const std::string target = request.substr(sp1 + 1, sp2 - sp1 - 1);
  std::string origin = header_value(request, "origin");
  // Browsers leave Origin out of ordinary page loads, so the origin is then built from the Host
  // header.
  if (origin.empty()) origin = "http://" + header_value(request, "host");

  kelvor::AssetResponse response = kelvor::serve_asset(target, origin);
  std::string head = "HTTP/1.1 " + std::to_string(response.status) +
                     (response.status == 200 ? " OK" : " Internal Server Error") + "\r\n";
  head += "Content-Type: " + response.content_type + "\r\n";
  for (auto& [name, value] : response.headers) {
    if (name == "Content-Security-Policy") {
      for (const auto& source : g_extra_sources) value += " " + source;  // ends in connect-src
    }
    head += name + ": " + value + "\r\n";
  }
  head += "Cache-Control: no-store\r\n";
  head += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
  head += "Connection: close\r\n\r\n";
  send_all(fd, head);
  // A HEAD request gets the same headers, including the length of the body, but no body.
  if (method != "HEAD") send_all(fd, response.body);
  ::shutdown(fd, SHUT_WR);
  ::close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    // An option at the end without a value fails this test and gets the usage message.
    if (std::strcmp(argv[i], "--connect-src") == 0 && i + 1 < argc) {
      g_extra_sources.emplace_back(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: %s [--connect-src SOURCE]...\n", argv[0]);
      return 2;
    }
  }
  const std::string policy = kelvor::local_content_security_policy();
  // handle appends sources to the end of the header value, so a semicolon after connect-src would
  // put them in another directive or start a new one.
  if (policy.rfind("connect-src") == std::string::npos ||
      policy.find(';', policy.rfind("connect-src")) != std::string::npos) {
    std::fprintf(stderr, "connect-src is not the policy's last directive\n");
    return 1;
  }

  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  const int on = 1;
  ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose; getsockname below then stores the chosen port in address.
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener, 64) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    std::perror("listen");
    return 1;
  }
  std::printf("port %u\n", static_cast<unsigned>(ntohs(address.sin_port)));
  // Standard output to a pipe is buffered, so without the flush the reader would wait for the port
  // line indefinitely.
  std::fflush(stdout);

  for (;;) {
    pollfd fds[2] = {{listener, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    // End of input also shows up in revents, and read then returns 0, which leaves the loop. Bytes
    // that do arrive are discarded.
    if (fds[1].revents != 0) {
      char c;
      if (::read(STDIN_FILENO, &c, 1) <= 0) break;
    }
    if (fds[0].revents & POLLIN) {
      const int fd = ::accept(listener, nullptr, nullptr);
      if (fd >= 0) std::thread(handle, fd).detach();
    }
  }
  ::close(listener);
  return 0;
}
