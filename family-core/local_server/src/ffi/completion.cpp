// The completion objects the host gets with each asynchronous call.

#include "ffi/call_state.h"

namespace zembrot {

namespace {
constexpr const char* kDropped = "the handler released the call without answering";
}

LocalCall::LocalCall(std::shared_ptr<ffi::local_server::CallState> state) : state_(std::move(state)) {}
LocalCall::~LocalCall() = default;

void LocalCall::onDone(std::function<void(LocalCallEnd)> done) { state_->on_done(std::move(done)); }

bool LocalCall::isCancelled() const { return state_->cancelled(); }

// A completion nobody can answer any more would otherwise keep the request waiting until
// its time limit.
LocalActionCompletion::~LocalActionCompletion() { state_->complete(std::unexpected(LocalActionError::internal(kDropped))); }

void LocalActionCompletion::succeed(std::string resultJson) {
  state_->complete(ffi::local_server::HostAnswer(std::in_place_index<0>, std::move(resultJson)));
}

void LocalActionCompletion::fail(LocalActionError error) { state_->complete(std::unexpected(std::move(error))); }

LocalResourceCompletion::~LocalResourceCompletion() {
  state_->complete(std::unexpected(LocalActionError::internal(kDropped)));
}

void LocalResourceCompletion::succeed(std::vector<LocalResourceContent> contents) {
  state_->complete(ffi::local_server::HostAnswer(std::in_place_index<1>, std::move(contents)));
}

void LocalResourceCompletion::fail(LocalActionError error) { state_->complete(std::unexpected(std::move(error))); }

}  // namespace zembrot
