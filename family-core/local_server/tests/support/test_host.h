#pragma once
// A host app for the server's tests: a handler whose behaviour each test scripts, a
// client store kept in memory with failures on demand, and an audit sink that keeps
// every event.

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "zembrot/local_server.h"

namespace zembrot::test_support {

// How the scripted handler treats the calls that follow.
struct Script {
  enum class Mode {
    inside_call,   // answers before callAction/readResource returns
    other_thread,  // answers from a thread of its own after `delay`
    never,         // keeps the completion and never answers by itself
    drop,          // releases the completion without answering
    throw_error,   // throws std::runtime_error("handler exploded")
    throw_int,     // throws 42
    answer_then_throw,
  };
  using Answer = std::variant<std::string, std::vector<LocalResourceContent>, LocalActionError>;

  Mode mode = Mode::inside_call;
  Answer answer = std::string("{}");
  std::optional<Answer> second;  // answered right after the first: a late, second answer
  std::chrono::milliseconds delay{0};
};

class ScriptedHandler final : public LocalActionHandler {
 public:
  struct Call {
    std::string name;  // the action name, or the resource URI
    std::string input_json;
    LocalCaller caller;
  };

  ~ScriptedHandler() override;

  void script(Script script);
  void callAction(std::string name, std::string inputJson, LocalCaller caller,
                  std::shared_ptr<LocalActionCompletion> completion) override;
  void readResource(std::string uri, LocalCaller caller,
                    std::shared_ptr<LocalResourceCompletion> completion) override;

  // Answers every call it was given, again (a late answer), except those it released.
  void answer_kept(const Script::Answer& answer);
  // Waits for the answering threads.
  void join();

  std::vector<Call> calls() const;
  // How each call's "done" came, in order of arrival.
  std::vector<LocalCallEnd> ends() const;
  std::size_t kept() const;

 private:
  template <class Completion>
  void handle(std::shared_ptr<Completion> completion);

  mutable std::mutex mutex_;
  Script script_;
  std::vector<Call> calls_;
  std::vector<LocalCallEnd> ends_;
  std::vector<std::shared_ptr<LocalActionCompletion>> kept_actions_;
  std::vector<std::shared_ptr<LocalResourceCompletion>> kept_reads_;
  std::vector<std::thread> threads_;
};

class MemoryStore final : public LocalClientStore {
 public:
  enum class Failure { none, error, throw_error, throw_int };

  std::expected<std::vector<LocalStoredClient>, LocalStoreError> loadClients() override;
  std::expected<void, LocalStoreError> saveClient(LocalStoredClient client) override;
  std::expected<void, LocalStoreError> deleteClient(std::string id) override;

  // The next and every later call of that operation fails this way, with `message`.
  void fail_load(Failure failure, std::string message = "disk on fire");
  void fail_save(Failure failure, std::string message = "disk on fire");
  void fail_delete(Failure failure, std::string message = "disk on fire");

  void put(LocalStoredClient client);
  std::vector<LocalStoredClient> clients() const;

  // How often each operation was called, failed calls included.
  struct Calls {
    int load = 0, save = 0, delete_ = 0;
    bool operator==(const Calls&) const = default;
  };
  Calls calls() const;
  std::vector<std::string> deleted_ids() const;

 private:
  struct Fault {
    Failure failure = Failure::none;
    std::string message;
  };
  std::optional<LocalStoreError> apply(const Fault& fault);

  mutable std::mutex mutex_;
  std::vector<LocalStoredClient> clients_;
  Fault load_, save_, delete_;
  Calls calls_;
  std::vector<std::string> deleted_ids_;
};

class RecordingAudit final : public LocalAuditSink {
 public:
  void record(LocalAuditEvent event) override;
  void throw_on_record(bool on) { throwing_ = on; }
  std::vector<LocalAuditEvent> events() const;

 private:
  mutable std::mutex mutex_;
  std::atomic<bool> throwing_ = false;
  std::vector<LocalAuditEvent> events_;
};

// A configuration that passes every check: "notes", burst 60 at 10 per second.
LocalServerConfig valid_config();
// "add_item" (scope "write"), "list_items" ("read") and "export_all" ("notes.export").
std::vector<LocalAction> sample_actions();

// A stopped server over the test host's three objects; throws when construction fails.
struct TestServer {
  std::shared_ptr<ScriptedHandler> handler = std::make_shared<ScriptedHandler>();
  std::shared_ptr<MemoryStore> store = std::make_shared<MemoryStore>();
  std::shared_ptr<RecordingAudit> audit = std::make_shared<RecordingAudit>();
  std::shared_ptr<LocalServer> server;

  TestServer();
  explicit TestServer(std::shared_ptr<MemoryStore> loaded_from);
};

}  // namespace zembrot::test_support
