#pragma once
// The core's side of the boundary with the host app: the adaptors that put the host's
// callback objects behind the core's interfaces, and the conversions of the host's
// action and resource records.
//
// Every outcome of a host callback becomes a core result: its answer, its declared
// error, or (when it throws or answers something that can't be decoded, such as text
// that isn't UTF-8) the declared error made by the core with a message saying what
// failed.

#include <memory>
#include <string>
#include <string_view>

#include "callbacks.h"
#include "registry/registry.h"
#include "zembrot/local_server.h"

namespace zembrot::ffi::local_server {

namespace core = zembrot::local_server;

class ForeignHandler final : public core::ActionHandler {
 public:
  explicit ForeignHandler(std::shared_ptr<LocalActionHandler> handler) : handler_(std::move(handler)) {}
  boost::asio::awaitable<core::ActionResult> call_action(core::ActionCall call) override;
  boost::asio::awaitable<core::ReadResult> read_resource(core::ResourceRead read) override;

 private:
  std::shared_ptr<LocalActionHandler> handler_;
};

class ForeignStore final : public core::ClientStore {
 public:
  explicit ForeignStore(std::shared_ptr<LocalClientStore> store) : store_(std::move(store)) {}
  std::expected<std::vector<core::ClientRecord>, std::string> load() override;
  std::expected<void, std::string> save(const core::ClientRecord& record) override;
  std::expected<void, std::string> delete_(std::string_view id) override;

 private:
  std::shared_ptr<LocalClientStore> store_;
};

class ForeignAudit final : public core::AuditSink {
 public:
  explicit ForeignAudit(std::shared_ptr<LocalAuditSink> audit) : audit_(std::move(audit)) {}
  void record(const core::AuditEvent& event) override;

 private:
  std::shared_ptr<LocalAuditSink> audit_;
};

// One JSON document, any nesting (the host is trusted), or InvalidConfiguration
// "action `{name}`: the {label} schema isn't valid JSON: {reader's fault}".
std::expected<nlohmann::json, LocalServerError> parse_schema(std::string_view action_name, std::string_view label,
                                                             std::string_view text);
// Parses the input schema ("input") and, when present, the output schema ("output").
std::expected<core::ActionDefinition, LocalServerError> action_definition(LocalAction action);
core::ResourceDefinition resource_definition(LocalResource resource);
// The construction steps that turn the host's lists into the registry: every schema text
// is parsed first, in action order, so a schema that isn't JSON is reported before any
// other fault; then the registry's own checks, whose text becomes InvalidConfiguration.
std::expected<core::Registry, LocalServerError> build_registry(std::vector<LocalAction> actions,
                                                               std::vector<LocalResource> resources);

LocalCaller local_caller(const core::Caller& caller);

}  // namespace zembrot::ffi::local_server
