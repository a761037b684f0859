#pragma once
// Counts this process's open connections to a loopback port, to see a client keep or close one.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <filesystem>
#include <string>

namespace pello::testing {

// Descriptors of this process whose peer is `port` on the loopback address.
inline int connections_to(std::uint16_t port) {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    int fd = std::stoi(entry.path().filename().string());
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) == 0 && peer.sin_family == AF_INET &&
        ntohs(peer.sin_port) == port)
      ++count;
  }
  return count;
}

}  // namespace pello::testing
