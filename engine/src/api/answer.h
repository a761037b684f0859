#pragma once
// What an answer of the backend means for the engine: the record, or the error the
// engine reports. The body has always been read to its end before this is decided.

#include <expected>
#include <optional>
#include <string_view>

#include "api/http.h"
#include "pello/engine.h"
#include "zembrot/json_reader.h"

namespace pello::api {

// How much of a failed answer's body goes into the error, in Unicode scalar values.
inline constexpr std::size_t kBodyExcerptScalars = 200;

// The error for an outcome that carries no record: the client's own without a response
// (`Offline`, or `Server` for an answer past its limit), `NotSignedIn` for 401, `Server`
// with the start of the body for any status outside 200 to 299. None for a 2xx response.
std::optional<PelloError> answer_failure(const Outcome& outcome);

// The error for a 2xx body the reader refused.
PelloError unreadable(std::uint16_t status, const zembrot::json::ReadError& error);

template <class T, class Read>
std::expected<T, PelloError> answer(const Outcome& outcome, Read&& read) {
  if (auto failure = answer_failure(outcome)) return std::unexpected(std::move(*failure));
  zembrot::json::Read<T> record = read(std::string_view(outcome->body));
  if (!record) return std::unexpected(unreadable(outcome->status, record.error()));
  return std::move(*record);
}

}  // namespace pello::api
