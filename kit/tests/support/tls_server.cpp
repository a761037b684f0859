/*
 * Runs a small HTTPS server on a thread of its own. The constructor makes a key and certificate in
 * a temporary directory, opens the listening socket and then starts serve(), which takes one
 * connection at a time until the destructor signals the eventfd. The destructor then joins the
 * thread before it releases what serve() uses.
 */
#include "support/tls_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <stdexcept>

namespace zembrot::kit::testing {

TLSServer::TLSServer(std::string response) : response_(std::move(response)) {
  // OpenSSL writes through write(2): a client that hangs up mid-handshake (as a client
  // refusing the certificate does) must not kill the test with SIGPIPE.
  std::signal(SIGPIPE, SIG_IGN);
  // mkdtemp writes the final name over the X's, so this has to be a writable array.
  char pattern[] = "/tmp/kit-tls-XXXXXX";
  if (!::mkdtemp(pattern)) throw std::runtime_error("mkdtemp");
  dir_ = pattern;
  certificate_ = dir_ / "certificate.pem";
  key_ = dir_ / "key.pem";
  std::string command =
      "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 1 "
      "-subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout '" +
      key_.string() + "' -out '" + certificate_.string() + "' 2>/dev/null";
  if (std::system(command.c_str()) != 0) throw std::runtime_error("openssl req failed");

  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // sin_port is still 0 here, so the kernel picks a free port; getsockname below finds out which.
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 8) != 0)
    throw std::runtime_error("cannot listen");
  socklen_t length = sizeof address;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  stopEvent_ = ::eventfd(0, EFD_CLOEXEC);
  // Started last, because serve() reads the descriptors and paths set above.
  thread_ = std::thread([this] { serve(); });
}

TLSServer::~TLSServer() {
  std::uint64_t one = 1;
  (void)!::write(stopEvent_, &one, sizeof one);
  // serve() still polls both descriptors until it returns, so they are closed after the join.
  thread_.join();
  ::close(listener_);
  ::close(stopEvent_);
  std::filesystem::remove_all(dir_);
}

void TLSServer::serve() {
  SSL_CTX* context = SSL_CTX_new(TLS_server_method());
  SSL_CTX_use_certificate_file(context, certificate_.c_str(), SSL_FILETYPE_PEM);
  SSL_CTX_use_PrivateKey_file(context, key_.c_str(), SSL_FILETYPE_PEM);
  for (;;) {
    pollfd fds[2] = {{stopEvent_, POLLIN, 0}, {listener_, POLLIN, 0}};
    ::poll(fds, 2, -1);
    if (fds[0].revents & POLLIN) break;
    int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // A client that goes silent would otherwise hold up this single thread, and with it the
    // destructor's join.
    timeval limit{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    SSL* ssl = SSL_new(context);
    SSL_set_fd(ssl, fd);
    if (SSL_accept(ssl) == 1) {
      ++handshakes_;
      std::string request;
      char buffer[4096];
      while (request.find("\r\n\r\n") == std::string::npos) {
        int got = SSL_read(ssl, buffer, sizeof buffer);
        if (got <= 0) break;
        request.append(buffer, got);
      }
      SSL_write(ssl, response_.data(), static_cast<int>(response_.size()));
      SSL_shutdown(ssl);
    }
    // OpenSSL's error queue belongs to the thread: errors left by a refused handshake would show
    // up while the next connection is handled.
    ERR_clear_error();
    SSL_free(ssl);
    ::close(fd);
  }
  SSL_CTX_free(context);
}

}  // namespace zembrot::kit::testing
