/*
 * Tells whether an enumeration value lies in a fixed, inclusive range of numbers, since a cast can
 * give it a number outside.
 */
#include "pello/engine.h"

namespace pello {
namespace {

template <class E>
bool within(E value, int first, int last) {
  int n = static_cast<int>(value);
  return n >= first && n <= last;
}

}  // namespace

bool is_valid(Platform value) { return within(value, 0, 2); }
bool is_valid(Channel value) { return within(value, 0, 2); }
bool is_valid(SignatureScheme value) { return within(value, 0, 1); }
bool is_valid(ArtifactFormat value) { return within(value, 0, 10); }
// Starts at 1, so a zero value is refused here.
bool is_valid(InstallLocation value) { return within(value, 1, 3); }
bool is_valid(InstallSource value) { return within(value, 0, 4); }
bool is_valid(Deferral value) { return within(value, 0, 1); }

}  // namespace pello
