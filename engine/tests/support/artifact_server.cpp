/*
 * Answers HTTP requests from texts held in memory and makes the signed catalog releases that point
 * at them. `release` writes the body to disk, signs that file, then hands the same body to `put`,
 * so a download matches its signature and size. The texts and the hold flag are shared between the
 * test's calls and the server's handler, and both sides touch them only under `Impl::lock`.
 */
#include "support/artifact_server.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <stdexcept>

#include "api/http_backend.h"
#include "catalog/json.h"
#include "support/api_loopback_server.h"
#include "test_engine.h"

namespace pello::test_support {

struct ArtifactServer::Impl {
  std::mutex lock;
  std::condition_variable released;
  bool holding = false;
  std::map<std::string, std::string> files;
  std::optional<std::string> catalog;
  // Declared last, so it is built after and destroyed before the lock and the maps its handler
  // uses.
  api::testing::LoopbackServer server{[this](const api::testing::RecordedRequest& request) {
    std::unique_lock hold(lock);
    // Waiting gives up the lock, so `put`, `put_catalog` and `release_answers` still get through
    // while answers are held.
    released.wait(hold, [&] { return !holding; });
    const std::string_view path = std::string_view(request.target).substr(0, request.target.find('?'));
    if (catalog && path == "/v1/pello/catalog") return api::testing::respond(200, *catalog);
    // Unlike the catalog, an artifact is looked up by the whole target: "/artifacts/rel_2.0.0?x=1"
    // is a 404 unless something was put under exactly that text.
    auto found = files.find(request.target);
    if (found == files.end()) return api::testing::respond(404, "no such artifact");
    return api::testing::respond(200, found->second);
  }};
};

ArtifactServer::ArtifactServer(const std::filesystem::path& keys)
    : impl_(std::make_unique<Impl>()), signer_(std::make_unique<ReleaseSigner>(keys)), keys_(keys) {}

// A handler blocked by `hold_answers` has to be let go first, or it would still be waiting on the
// condition variable while the server is torn down.
ArtifactServer::~ArtifactServer() {
  release_answers();
  impl_.reset();
}

std::string ArtifactServer::url(std::string_view path) const { return impl_->server.url(path); }

std::shared_ptr<api::Backend> ArtifactServer::backend() const {
  api::ClientOptions options;
  // No proxy of the machine's environment between the client and the loopback server.
  options.environment = [](std::string_view) -> std::optional<std::string> { return std::nullopt; };
  auto made = api::HttpBackend::create(url(), "Zembrot/1.0.0 (linux)", options);
  if (!made) throw std::runtime_error(made.error().message());
  return std::make_shared<api::HttpBackend>(std::move(*made));
}

UpdateKey ArtifactServer::trusted_key(std::string productId) const {
  return UpdateKey{std::move(productId), SignatureScheme::minisign, signer_->public_key()};
}

catalog::Release ArtifactServer::release(std::string version, std::string body, Channel channel,
                                        std::string_view productId) {
  catalog::Release r;
  // Has to come before `version` is moved from. Version "2.0.0" gives "rel_2.0.0", and with
  // product "maps" "rel_maps_2.0.0".
  r.id = "rel_" + (productId.empty() ? std::string() : std::string(productId) + "_") + version;
  r.version = std::move(version);
  r.channel = channel;
  r.releasedAt = 1'700'000'000;
  std::filesystem::path file = keys_ / (r.id + ".AppImage");
  testing::write_text(file, body);
  r.signature = catalog::ReleaseSignature{SignatureScheme::minisign, signer_->sign(file, r.version)};
  std::string target = "/artifacts/" + r.id;
  // Reads the body's size before the next step moves the body away.
  r.artifact = catalog::Artifact{url(target), body.size(), r.id + ".AppImage", ArtifactFormat::appImage};
  put(std::move(target), std::move(body));
  return r;
}

void ArtifactServer::put(std::string target, std::string body) {
  std::lock_guard hold(impl_->lock);
  impl_->files.insert_or_assign(std::move(target), std::move(body));
}

void ArtifactServer::put_catalog(const catalog::Catalog& catalog) {
  auto text = catalog::write_catalog(catalog);
  if (!text) throw std::runtime_error(text.error());
  std::lock_guard hold(impl_->lock);
  impl_->catalog = std::move(*text);
}

std::vector<std::string> ArtifactServer::targets() const {
  std::vector<std::string> out;
  for (const auto& request : impl_->server.requests()) out.push_back(request.target);
  return out;
}

std::vector<std::optional<std::string>> ArtifactServer::authorizations() const {
  std::vector<std::optional<std::string>> out;
  for (const auto& request : impl_->server.requests()) out.push_back(request.header("Authorization"));
  return out;
}

void ArtifactServer::hold_answers() {
  std::lock_guard hold(impl_->lock);
  impl_->holding = true;
}

void ArtifactServer::release_answers() {
  {
    // Changing the flag under the lock keeps a handler from missing the wake-up between its check
    // and its sleep.
    std::lock_guard hold(impl_->lock);
    impl_->holding = false;
  }
  impl_->released.notify_all();
}

bool ArtifactServer::wait_for_requests(std::size_t count) const {
  return impl_->server.wait_for_requests(count);
}

}  // namespace pello::test_support
