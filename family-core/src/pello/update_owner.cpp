#include <cerrno>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "zembrot/atomic_file.h"
#include "zembrot/handshake.h"
#include "zembrot/text.h"

namespace zembrot {
namespace {

namespace fs = std::filesystem;

// Paths that cannot be resolved are compared as text, forgiving trailing separators and
// letter case: the manager may have written the path in another spelling than the one
// the app sees, on a file system that ignores case.
std::string folded(std::string_view path) {
  while (!path.empty() && (path.back() == '/' || path.back() == '\\')) path.remove_suffix(1);
  icu::UnicodeString text = icu::UnicodeString::fromUTF8(
      icu::StringPiece(path.data(), static_cast<int32_t>(path.size())));
  text.toLower(icu::Locale::getRoot());
  std::string out;
  text.toUTF8String(out);
  return out;
}

bool same_path(std::string_view managed, std::string_view app) {
  std::error_code managed_error, app_error;
  fs::path a = fs::canonical(fs::path(std::string(managed)), managed_error);
  fs::path b = fs::canonical(fs::path(std::string(app)), app_error);
  if (!managed_error && !app_error) return a == b;
  return folded(managed) == folded(app);
}

}  // namespace

UpdateOwner pello_update_owner(std::string_view productId, std::string_view appPath) {
  using enum SelfUpdateReason;
  auto dir = handshake_dir();
  if (!dir) return UpdateOwner::app(noPello);

  auto text = read_file(*dir / kPelloFileName, kSmallFileLimit);
  if (!text) return UpdateOwner::app(text.error().error_number == ENOENT ? noPello : unreadable);
  if (!is_valid_utf8(*text)) return UpdateOwner::app(unreadable);

  auto state = parse_pello_state(*text);
  if (!state || state->schema >= 2) return UpdateOwner::app(unreadable);

  // A manager that has not rewritten the file for its lease may be gone.
  if (now() >= state->pello.leaseUntil) return UpdateOwner::app(leaseExpired);

  auto entry = state->apps.find(std::string(productId));
  if (entry == state->apps.end()) return UpdateOwner::app(notManaged);
  const ManagedApp& app = entry->second;

  // Another copy of the same product (say, a developer's build) updates itself.
  if (!same_path(app.path, appPath)) return UpdateOwner::app(otherCopy);

  return UpdateOwner::pello(state->pello.path, app.automatic, app.channel);
}

}  // namespace zembrot
