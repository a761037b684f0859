#pragma once
// A loopback backend for delivery tests: serves signed release artifacts from memory,
// records what was asked for, and can hold its answers back until a test lets them go.
// The Beast server stays inside the .cpp, so including this is cheap.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/backend.h"
#include "catalog/catalog.h"
#include "support/release_signer.h"

namespace pello::test_support {

class ArtifactServer {
 public:
  // Signs with a fresh key pair kept in `keys`.
  explicit ArtifactServer(const std::filesystem::path& keys);
  ~ArtifactServer();
  ArtifactServer(const ArtifactServer&) = delete;
  ArtifactServer& operator=(const ArtifactServer&) = delete;

  // "http://127.0.0.1:<port>" and the path.
  std::string url(std::string_view path = "") const;
  // A backend client on this server (API address = `url()`).
  std::shared_ptr<api::Backend> backend() const;
  const ReleaseSigner& signer() const { return *signer_; }
  // The public key, trusted for `productId`.
  UpdateKey trusted_key(std::string productId) const;

  // A release whose artifact `body` this server serves at "/artifacts/<release id>",
  // signed for its version (format appimage, Minisign). The id is "rel_<version>", with
  // the product's id before the version when one is given, as a catalog of several
  // products has it.
  catalog::Release release(std::string version, std::string body, Channel channel = Channel::stable,
                           std::string_view productId = {});
  // Serves `body` at `target`.
  void put(std::string target, std::string body);
  // Serves `catalog` as the backend's catalog, whatever the request's query.
  void put_catalog(const catalog::Catalog& catalog);

  // The request targets so far, in order, and each request's Authorization header.
  std::vector<std::string> targets() const;
  std::vector<std::optional<std::string>> authorizations() const;

  // Answers wait from now until `release_answers`.
  void hold_answers();
  void release_answers();
  // Waits until `count` requests have come (false after a few seconds without).
  bool wait_for_requests(std::size_t count) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::unique_ptr<ReleaseSigner> signer_;
  std::filesystem::path keys_;
};

}  // namespace pello::test_support
