// A small host app around the local server, for peers that live outside this process
// (the MCP client SDK, curl, wrk, the benchmark). It prints one JSON line with the port,
// the MCP address and two client tokens, then obeys commands on standard input:
// "stop", "start <port>", "revoke <id>", "quit".

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "zembrot/local_server.h"

namespace {

using namespace zembrot;
using nlohmann::json;

// The notes written by write_note, in memory.
struct Notes {
  // Guards `texts`, which both `callAction` and `readResource` reach through the shared pointer.
  std::mutex lock;
  std::vector<std::string> texts;
};

// Answers the actions and the one resource that `main` registers. Each path through `callAction`
// hands its result to the completion; only "slow" does so after the method has returned.
class Host final : public LocalActionHandler {
 public:
  explicit Host(std::shared_ptr<Notes> notes) : notes_(std::move(notes)) {}

  void callAction(std::string name, std::string inputJson, LocalCaller,
                  std::shared_ptr<LocalActionCompletion> completion) override {
    // With false as the third argument, malformed text gives a discarded value instead of an
    // exception.
    json input = json::parse(inputJson, nullptr, false);
    // Sends back the input text as received, not the parsed value written out again.
    if (name == "echo") return completion->succeed(inputJson);
    if (name == "fail") return completion->fail(LocalActionError::failed("The note couldn't be found."));
    if (name == "image") {
      // A 1×1 transparent PNG.
      return completion->succeed(
          R"({"_zembrot_image":true,"mime_type":"image/png","data":"iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=","caption":"nothing to see"})");
    }
    if (name == "write_note") {
      // The default covers a missing key only; a `text` of another type would make `value` throw.
      // The schema in `main` requires a string here.
      std::string text = input.value("text", std::string());
      std::size_t count;
      {
        // The count is taken under the same lock as the insertion, so two notes written at once
        // get different counts, such as 1 and 2, and neither gets 2 twice.
        std::lock_guard hold(notes_->lock);
        notes_->texts.push_back(text);
        count = notes_->texts.size();
      }
      return completion->succeed(json{{"saved", true}, {"count", count}}.dump());
    }
    if (name == "slow") {
      // Without `ms` in the input the wait is one second.
      const auto ms = std::chrono::milliseconds(input.value("ms", 1000));
      // Answers from a thread of its own, and gives up when the server does.
      std::thread([completion, ms] {
        // The thread holds its own copies of `completion` and `ms` and doesn't use the host
        // object, so it can be detached and outlive this call.
        auto until = std::chrono::steady_clock::now() + ms;
        // Cancellation is polled between sleeps of 5 ms, so a call for 10000 ms ends within a few
        // milliseconds of being cancelled rather than after the full ten seconds.
        while (std::chrono::steady_clock::now() < until && !completion->isCancelled())
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // Reached after the full wait and after a cancellation alike, so a cancelled call also
        // reports its end.
        completion->succeed(R"({"slept":true})");
      }).detach();
      return;
    }
    completion->fail(LocalActionError::notFound("No such action."));
  }

  void readResource(std::string uri, LocalCaller, std::shared_ptr<LocalResourceCompletion> completion) override {
    if (uri != "notes:today") return completion->fail(LocalActionError::notFound("No such resource."));
    std::string text;
    {
      // The lock covers only the copying; the completion runs after it is released, so writers
      // don't wait for the reply.
      std::lock_guard hold(notes_->lock);
      // Each note ends with a newline: "a" and "b" give "a\nb\n", and no notes give an empty text.
      for (const auto& note : notes_->texts) text += note + "\n";
    }
    completion->succeed({LocalResourceContent{uri, "text/plain", LocalResourceBody::fromText(text)}});
  }

 private:
  std::shared_ptr<Notes> notes_;
};

// Keeps clients in memory for this process only. It starts empty, so each run begins without
// clients, and tokens from an earlier run don't carry over.
class Store final : public LocalClientStore {
 public:
  std::expected<std::vector<LocalStoredClient>, LocalStoreError> loadClients() override { return clients_; }
  std::expected<void, LocalStoreError> saveClient(LocalStoredClient client) override {
    clients_.push_back(std::move(client));
    return {};
  }
  std::expected<void, LocalStoreError> deleteClient(std::string id) override {
    // An id that matches nothing removes nothing and still counts as success.
    std::erase_if(clients_, [&](const auto& client) { return client.id == id; });
    return {};
  }

 private:
  std::vector<LocalStoredClient> clients_;
};

// Appends each audit event to a file as one line of JSON. With an empty path the stream stays
// closed and `record` drops the event.
class FileAudit final : public LocalAuditSink {
 public:
  explicit FileAudit(const std::string& path) {
    if (!path.empty()) out_.open(path, std::ios::app);
  }
  void record(LocalAuditEvent event) override {
    if (!out_.is_open()) return;
    // A missing client or action is written as null, so each line has the same eight keys. The
    // line is built before the lock is taken, which keeps the locked part short.
    json line{{"time", event.time},
              {"clientId", event.clientId ? json(*event.clientId) : json()},
              {"surface", event.surface},
              {"operation", event.operation},
              {"action", event.action ? json(*event.action) : json()},
              {"outcome", event.outcome},
              {"status", event.status},
              {"durationMs", event.durationMs}};
    // Held over both the write and the flush, so lines from concurrent requests can't mix. The
    // flush lets another process read an event as soon as it is recorded.
    std::lock_guard hold(lock_);
    out_ << line.dump() << '\n' << std::flush;
  }

 private:
  std::mutex lock_;
  std::ofstream out_;
};

// Title and description are the same for each action because only the name, scope and schemas
// matter to the peers. Leaving out the output schema means results have none to match.
LocalAction action(std::string name, std::string scope, bool read_only, std::string input_schema,
                   std::optional<std::string> output_schema = std::nullopt) {
  return LocalAction{.name = std::move(name),
                     .title = "Test action",
                     .description = "An action of the test host.",
                     .inputSchemaJson = std::move(input_schema),
                     .outputSchemaJson = std::move(output_schema),
                     .scope = std::move(scope),
                     .readOnly = read_only};
}

// Returns the exit status for wrong arguments, so `main` can print the help and leave in one
// statement. Failures after parsing exit with 1 instead.
int usage() {
  std::cerr << "usage: local-server-test-host [--port N] [--burst N] [--rate R] [--timeout-ms N] [--origin O]"
               " [--audit FILE]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // Port 0 lets the system pick a free port; the one really bound comes back from `start` and is
  // printed below.
  std::uint16_t port = 0;
  LocalServerConfig config{.name = "test-host",
                           .title = "Test host",
                           .version = "1.0",
                           .allowedOrigins = {},
                           .maxBodyBytes = 1024 * 1024,
                           .rateLimitBurst = 1000,
                           .rateLimitPerSecond = 1000,
                           .handlerTimeoutMs = 30000};
  std::string audit_path;
  for (int i = 1; i < argc; ++i) {
    std::string flag = argv[i];
    // Flags come in pairs with a value, so a last argument standing alone is a usage error
    // whatever it is.
    if (i + 1 >= argc) return usage();
    // The extra step moves past the value: for "--port 8080" the flag is at 1, the value at 2, and
    // the loop goes on at 3. A repeated "--origin" adds to the list, while the other flags keep
    // their last value.
    std::string value = argv[++i];
    if (flag == "--port") port = static_cast<std::uint16_t>(std::stoul(value));
    else if (flag == "--burst") config.rateLimitBurst = static_cast<std::uint32_t>(std::stoul(value));
    else if (flag == "--rate") config.rateLimitPerSecond = std::stod(value);
    else if (flag == "--timeout-ms") config.handlerTimeoutMs = std::stoull(value);
    else if (flag == "--origin") config.allowedOrigins.push_back(value);
    else if (flag == "--audit") audit_path = value;
    else return usage();
  }

  const std::string any_object = R"({"type":"object"})";
  // The names must match the branches in `Host::callAction`; one listed here without a branch
  // would be answered with "No such action."
  std::vector<LocalAction> actions = {
      action("echo", "read", true, any_object),
      action("slow", "read", true, R"({"type":"object","properties":{"ms":{"type":"integer","minimum":0}}})"),
      action("fail", "read", true, any_object),
      action("image", "read", true, any_object),
      action("write_note", "write", false,
             R"({"type":"object","properties":{"text":{"type":"string"}},"required":["text"]})",
             R"({"type":"object","properties":{"saved":{"type":"boolean"},"count":{"type":"integer"}}})"),
  };
  // The address must equal the one `Host::readResource` compares with, or each read would end as
  // not found.
  std::vector<LocalResource> resources = {LocalResource{.uri = "notes:today",
                                                        .name = "today",
                                                        .title = "Today's notes",
                                                        .description = "The notes written today.",
                                                        .mimeType = "text/plain",
                                                        .scope = "read"}};
  auto server = LocalServer::create(config, actions, resources, std::make_shared<Host>(std::make_shared<Notes>()),
                                    std::make_shared<Store>(), std::make_shared<FileAudit>(audit_path));
  if (!server) {
    std::cerr << "local-server-test-host: " << server.error().message << "\n";
    return 1;
  }
  // Both clients exist before the server starts, so their tokens can be printed together with the
  // port. The reader lacks the `write` scope that `write_note` asks for; the writer has both.
  auto reader = (*server)->createClient("Reader", {"read"});
  auto writer = (*server)->createClient("Writer", {"read", "write"});
  if (!reader || !writer) return 1;
  auto bound = (*server)->start(port);
  if (!bound) {
    std::cerr << "local-server-test-host: " << bound.error().message << "\n";
    return 1;
  }
  // `std::endl` flushes the line, which matters when a peer reads it through a pipe and waits for
  // the port before connecting.
  std::cout << json{{"port", *bound},
                    {"mcpUrl", *(*server)->mcpUrl()},
                    {"readToken", reader->token},
                    {"readId", reader->id},
                    {"writeToken", writer->token},
                    {"writeId", writer->id}}
                   .dump()
            << std::endl;

  std::string line;
  // The end of input leaves the loop just as "quit" does, so the host also stops when its parent
  // closes the pipe.
  while (std::getline(std::cin, line)) {
    std::istringstream words(line);
    // Words that are missing stay empty: "stop" leaves `argument` empty, and a blank line is
    // answered as an unknown command. Words after the second are ignored.
    std::string command, argument;
    words >> command >> argument;
    if (command == "quit") break;
    if (command == "stop") {
      (*server)->stop();
      // Printed only after `stop` has returned, so the peer can take this line as the end of the
      // stop.
      std::cout << json{{"stopped", true}}.dump() << std::endl;
    } else if (command == "start") {
      // "start" without a port means 0, so the new port can differ from the first one and is
      // printed again.
      auto again = (*server)->start(static_cast<std::uint16_t>(std::stoul(argument.empty() ? "0" : argument)));
      // A failed start is reported and the loop goes on, so the peer can try another port. `kind`
      // goes out as the enum's number.
      if (again) std::cout << json{{"port", *again}}.dump() << std::endl;
      else std::cout << json{{"error", again.error().message}, {"kind", static_cast<int>(again.error().kind)}}.dump() << std::endl;
    } else if (command == "revoke") {
      // Only success or failure is reported; a failed revocation prints false without its reason.
      auto revoked = (*server)->revokeClient(argument);
      std::cout << json{{"revoked", revoked.has_value()}}.dump() << std::endl;
    } else {
      std::cout << json{{"error", "unknown command"}}.dump() << std::endl;
    }
  }
  (*server)->stop();
  return 0;
}
