#include "api/answer.h"

#include "zembrot/text.h"

namespace pello::api {

std::optional<PelloError> answer_failure(const Outcome& outcome) {
  if (!outcome) return outcome.error();
  std::uint16_t status = outcome->status;
  if (status == 401) return PelloError(PelloError::NotSignedIn{});
  if (status >= 200 && status <= 299) return std::nullopt;
  // Each scalar, well-formed or replaced, comes from at most four bytes, so the first
  // 200 come from the body's first 800 whatever follows; a big error page isn't
  // decoded whole. The cut falls between characters, never inside one.
  std::string_view start = std::string_view(outcome->body).substr(0, 4 * kBodyExcerptScalars + 4);
  std::string text = zembrot::lossy_utf8(start);
  return PelloError(PelloError::Server{status, std::string(zembrot::first_scalars(text, kBodyExcerptScalars))});
}

PelloError unreadable(std::uint16_t status, const zembrot::json::ReadError& error) {
  return PelloError::Server{status, "unreadable response: " + error.message};
}

}  // namespace pello::api
