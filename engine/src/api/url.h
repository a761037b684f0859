#pragma once
// Absolute http(s) addresses, parsed by curl's URL parser so that what we check is what
// curl will connect to. Hosts are kept in their normalised form: lower case, IPv4 in
// dotted decimal, IPv6 compressed in brackets.

#include <curl/curl.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace pello::api {

class Url {
 public:
  // An absolute address of any scheme; the error is the parser's description.
  static std::expected<Url, std::string> parse(std::string_view text);

  Url(const Url& other);
  Url& operator=(const Url& other);
  Url(Url&& other) noexcept;
  Url& operator=(Url&& other) noexcept;
  ~Url();

  std::string scheme() const;
  std::optional<std::string> host() const;  // none for an address without one
  // The port, or the scheme's default port when none is written; none when neither
  // is known.
  std::optional<std::uint16_t> port() const;
  std::string path() const;                 // "/" at least
  std::optional<std::string> query() const;  // without the "?"; none without one

  void set_path(std::string_view path);
  void set_query(std::string_view query);  // taken as already encoded

  std::string str() const;

 private:
  explicit Url(CURLU* handle) : handle_(handle) {}
  std::optional<std::string> part(CURLUPart which, unsigned int flags = 0) const;
  void set(CURLUPart which, std::string_view value);

  CURLU* handle_ = nullptr;
};

// Whether an address may be used at all: https to any host, or http to this machine's
// loopback host by its exact name or address ("localhost", "127.0.0.1", "[::1]").
bool is_allowed(const Url& url);

// Whether two addresses have one network origin: scheme, host and port (the scheme's
// default port filled in) all equal, with a host and a known port.
bool same_origin(const Url& a, const Url& b);

// application/x-www-form-urlencoded: letters, digits and "*-._" as they are, space as
// "+", every other byte as %XX.
std::string form_encode(std::string_view text);

}  // namespace pello::api
