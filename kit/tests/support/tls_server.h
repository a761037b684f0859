#pragma once
// A one-answer HTTPS server on 127.0.0.1 with a self-signed certificate for 127.0.0.1,
// made fresh by the openssl tool for each server.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>

namespace zembrot::kit::testing {

class TLSServer {
 public:
  // Answers every request with `response` (raw bytes).
  explicit TLSServer(std::string response);
  ~TLSServer();

  std::uint16_t port() const { return port_; }
  // The certificate, which is also its own certificate authority.
  const std::filesystem::path& certificate() const { return certificate_; }
  int handshakes() const { return handshakes_; }

 private:
  void serve();

  std::string response_;
  std::filesystem::path dir_, certificate_, key_;
  int listener_ = -1;
  int stopEvent_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<int> handshakes_{0};
  std::thread thread_;
};

}  // namespace zembrot::kit::testing
