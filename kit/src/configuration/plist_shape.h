#pragma once
// What libplist is never handed. It builds, copies and frees its trees recursively, so a
// small file can nest deep enough to overflow a thread's stack, or (binary plists share
// objects by reference) expand into more nodes than memory holds; and its key getter
// aborts on a key holding a NUL byte. These checks run over the raw bytes before it
// parses anything.

#include <cstddef>
#include <string_view>

namespace zembrot::kit::plist_shape {

// Containers (XML: elements) nested deeper than this refuse the whole document. Far
// beyond any Info.plist, far below what overflows a small thread stack.
inline constexpr std::size_t maxNesting = 512;
// Nodes a binary plist may expand into once shared objects are copied.
inline constexpr std::size_t maxNodes = std::size_t{1} << 20;

// Whether libplist may be handed the bytes: an XML document holding no NUL byte and no
// deeper nesting than allowed, or a binary one whose object graph is well-formed, acyclic,
// within both limits and free of dictionary keys holding a NUL. Anything else that is no
// property list is left for libplist to refuse.
bool safeToParse(std::string_view bytes);

}  // namespace zembrot::kit::plist_shape
