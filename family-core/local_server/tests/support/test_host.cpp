/*
 * Stands in for the host application behind the server: a handler that answers as scripted, a
 * store in memory whose operations can be told to fail, and an audit sink that records events.
 * Tests set the behaviour first, let the server call in, then read back copies of what was
 * recorded. Calls can come from several threads, so the recorded lists are guarded by a mutex in
 * each object. TestServer joins the three to a server that it creates but doesn't start.
 */
#include "support/test_host.h"

#include <chrono>
#include <stdexcept>
#include <thread>

namespace zembrot::test_support {

namespace {

// The script's answer type serves both actions and reads, so it can hold the wrong kind for this
// completion. That case becomes an internal error, which keeps a mistake in a test's script from
// leaving the call unanswered.
void deliver(LocalActionCompletion& completion, const Script::Answer& answer) {
  if (auto* text = std::get_if<std::string>(&answer)) completion.succeed(*text);
  else if (auto* error = std::get_if<LocalActionError>(&answer)) completion.fail(*error);
  else completion.fail(LocalActionError::internal("scripted contents for an action"));
}

void deliver(LocalResourceCompletion& completion, const Script::Answer& answer) {
  if (auto* contents = std::get_if<std::vector<LocalResourceContent>>(&answer)) completion.succeed(*contents);
  else if (auto* error = std::get_if<LocalActionError>(&answer)) completion.fail(*error);
  else completion.fail(LocalActionError::internal("scripted text for a read"));
}

template <class Completion>
void deliver_times(Completion& completion, const Script& script) {
  deliver(completion, script.answer);
  // A second answer lets a test see what the core does when a host completes the same call twice.
  if (script.second) deliver(completion, *script.second);
}

}  // namespace

// Destroying a std::thread that is still joinable ends the process, so the threads are joined
// first.
ScriptedHandler::~ScriptedHandler() { join(); }

void ScriptedHandler::script(Script script) {
  std::lock_guard lock(mutex_);
  script_ = std::move(script);
}

// Common path for actions and reads. It copies the script under the lock, so a later script()
// doesn't change a call already under way. No answer is delivered while mutex_ is held, because
// the onDone callback takes the same mutex and could run within the delivery.
template <class Completion>
void ScriptedHandler::handle(std::shared_ptr<Completion> completion) {
  Script script;
  {
    std::lock_guard lock(mutex_);
    script = script_;
  }
  // Registered before any answer can be given, so that ends_ also gets the end of a call answered
  // at once. The callback holds a plain pointer to this handler, which must outlive it.
  completion->onDone([this](LocalCallEnd end) {
    std::lock_guard lock(mutex_);
    ends_.push_back(end);
  });
  // Keeps a reference in every mode but drop, including those that answer straight away, so kept()
  // counts answered calls too until answer_kept() empties the lists.
  if (script.mode != Script::Mode::drop) {
    std::lock_guard lock(mutex_);
    if constexpr (std::is_same_v<Completion, LocalActionCompletion>) kept_actions_.push_back(completion);
    else kept_reads_.push_back(completion);
  }
  switch (script.mode) {
    case Script::Mode::inside_call: deliver_times(*completion, script); return;
    case Script::Mode::other_thread: {
      std::lock_guard lock(mutex_);
      // The thread has its own copies of the completion and the script, and the handler keeps the
      // thread so that join() can wait for it.
      threads_.emplace_back([completion, script] {
        // Like a real host, the work stops early once the core has given up on the call;
        // the answer still comes, and goes nowhere.
        const auto until = std::chrono::steady_clock::now() + script.delay;
        while (std::chrono::steady_clock::now() < until && !completion->isCancelled())
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        deliver_times(*completion, script);
      });
      return;
    }
    // The reference kept above holds the completion alive, so the call stays open until
    // answer_kept() or the core ends it.
    case Script::Mode::never: return;
    // Nothing was kept, so this handler's last reference goes away on return without an answer.
    case Script::Mode::drop: return;
    case Script::Mode::throw_error: throw std::runtime_error("handler exploded");
    // An int isn't a std::exception, so this gets past handlers that catch only that type.
    case Script::Mode::throw_int: throw 42;
    case Script::Mode::answer_then_throw:
      deliver_times(*completion, script);
      throw std::runtime_error("handler exploded after answering");
  }
}

void ScriptedHandler::callAction(std::string name, std::string inputJson, LocalCaller caller,
                                 std::shared_ptr<LocalActionCompletion> completion) {
  {
    std::lock_guard lock(mutex_);
    // Recorded before the script runs, so calls() also shows the calls whose script throws.
    calls_.push_back({std::move(name), std::move(inputJson), std::move(caller)});
  }
  handle(std::move(completion));
}

void ScriptedHandler::readResource(std::string uri, LocalCaller caller,
                                   std::shared_ptr<LocalResourceCompletion> completion) {
  {
    std::lock_guard lock(mutex_);
    calls_.push_back({std::move(uri), {}, std::move(caller)});
  }
  handle(std::move(completion));
}

void ScriptedHandler::answer_kept(const Script::Answer& answer) {
  std::vector<std::shared_ptr<LocalActionCompletion>> actions;
  std::vector<std::shared_ptr<LocalResourceCompletion>> reads;
  {
    std::lock_guard lock(mutex_);
    // The lists are swapped out and answered after the lock is released, since an answer can lead
    // back into onDone. A second call finds them empty and answers just what has been kept since.
    actions.swap(kept_actions_);
    reads.swap(kept_reads_);
  }
  for (auto& completion : actions) deliver(*completion, answer);
  for (auto& completion : reads) deliver(*completion, answer);
}

void ScriptedHandler::join() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    // Joining happens outside the lock, because a thread's answer may need mutex_ to record its
    // end, and waiting for it with the mutex held would deadlock. The swap also makes repeated
    // calls harmless: NetServer joins explicitly and the destructor joins again.
    threads.swap(threads_);
  }
  for (auto& thread : threads) thread.join();
}

std::vector<ScriptedHandler::Call> ScriptedHandler::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::vector<LocalCallEnd> ScriptedHandler::ends() const {
  std::lock_guard lock(mutex_);
  return ends_;
}

std::size_t ScriptedHandler::kept() const {
  std::lock_guard lock(mutex_);
  return kept_actions_.size() + kept_reads_.size();
}

// Turns a configured fault into a returned error or an exception; none lets the operation go on.
// The fault isn't used up, so it holds for each later call until the matching fail_ method sets
// another.
std::optional<LocalStoreError> MemoryStore::apply(const Fault& fault) {
  switch (fault.failure) {
    case Failure::none: return std::nullopt;
    case Failure::error: return LocalStoreError::failed(fault.message);
    case Failure::throw_error: throw std::runtime_error(fault.message);
    case Failure::throw_int: throw 7;
  }
  return std::nullopt;
}

std::expected<std::vector<LocalStoredClient>, LocalStoreError> MemoryStore::loadClients() {
  std::lock_guard lock(mutex_);
  // Counted before the fault is applied, here as in save and delete, so calls() includes failed
  // attempts.
  ++calls_.load;
  if (auto error = apply(load_)) return std::unexpected(*error);
  return clients_;
}

std::expected<void, LocalStoreError> MemoryStore::saveClient(LocalStoredClient client) {
  std::lock_guard lock(mutex_);
  ++calls_.save;
  // A failure leaves before the client is added, so the stored list stays as it was.
  if (auto error = apply(save_)) return std::unexpected(*error);
  clients_.push_back(std::move(client));
  return {};
}

std::expected<void, LocalStoreError> MemoryStore::deleteClient(std::string id) {
  std::lock_guard lock(mutex_);
  ++calls_.delete_;
  // Noted ahead of the fault, so deleted_ids() tells which deletes were asked for, not which
  // succeeded. An id that isn't stored still gives success.
  deleted_ids_.push_back(id);
  if (auto error = apply(delete_)) return std::unexpected(*error);
  std::erase_if(clients_, [&](const LocalStoredClient& c) { return c.id == id; });
  return {};
}

void MemoryStore::fail_load(Failure failure, std::string message) {
  std::lock_guard lock(mutex_);
  load_ = {failure, std::move(message)};
}

void MemoryStore::fail_save(Failure failure, std::string message) {
  std::lock_guard lock(mutex_);
  save_ = {failure, std::move(message)};
}

void MemoryStore::fail_delete(Failure failure, std::string message) {
  std::lock_guard lock(mutex_);
  delete_ = {failure, std::move(message)};
}

// Seeds a client directly, without touching the save count or meeting a save fault.
void MemoryStore::put(LocalStoredClient client) {
  std::lock_guard lock(mutex_);
  clients_.push_back(std::move(client));
}

std::vector<LocalStoredClient> MemoryStore::clients() const {
  std::lock_guard lock(mutex_);
  return clients_;
}

MemoryStore::Calls MemoryStore::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::vector<std::string> MemoryStore::deleted_ids() const {
  std::lock_guard lock(mutex_);
  return deleted_ids_;
}

void RecordingAudit::record(LocalAuditEvent event) {
  // Throws before storing, so an event that hit this doesn't appear in events().
  if (throwing_) throw std::runtime_error("audit sink exploded");
  std::lock_guard lock(mutex_);
  events_.push_back(std::move(event));
}

std::vector<LocalAuditEvent> RecordingAudit::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

LocalServerConfig valid_config() {
  return LocalServerConfig{.name = "notes",
                           .title = "Notes",
                           .version = "1.0",
                           .allowedOrigins = {},
                           .maxBodyBytes = 1024 * 1024,
                           .rateLimitBurst = 60,
                           .rateLimitPerSecond = 10,
                           .handlerTimeoutMs = 5000};
}

std::vector<LocalAction> sample_actions() {
  auto action = [](std::string name, std::string scope) {
    return LocalAction{.name = std::move(name),
                       .title = "An action",
                       .description = "Does something to the notes.",
                       .inputSchemaJson = R"({"type":"object"})",
                       .scope = std::move(scope)};
  };
  // Three actions with three different scopes, so a client holding only "read" matches the scope
  // of just list_items.
  return {action("add_item", "write"), action("list_items", "read"), action("export_all", "notes.export")};
}

TestServer::TestServer() : TestServer(std::make_shared<MemoryStore>()) {}

// Taking the store from outside lets a second server be created over the clients an earlier one
// saved, as after a restart.
TestServer::TestServer(std::shared_ptr<MemoryStore> loaded_from) : store(std::move(loaded_from)) {
  auto made = LocalServer::create(valid_config(), sample_actions(), {}, handler, store, audit);
  if (!made) throw std::runtime_error("the test server couldn't be made: " + made.error().message);
  server = std::move(*made);
}

}  // namespace zembrot::test_support
