#pragma once
// Reading property lists that anyone can put in our way (an app bundle's Info.plist, the
// application's own) with libplist, which is never handed what it can't survive. It
// builds, copies and frees its trees recursively, so a small file can nest deep enough to
// overflow a thread's stack, or (binary plists share objects by reference) expand into
// more nodes than memory holds, or loop back on itself; and its text getters abort on a
// NUL byte. The checks here run over the raw bytes before it parses anything.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace zembrot::plist {

// An Info.plist is a few KiB; anything larger is refused before it is parsed.
inline constexpr std::size_t maxBytes = std::size_t{1} << 20;
// Containers (XML: elements) nested deeper than this refuse the whole document. Far
// beyond any Info.plist, far below what overflows a small thread stack.
inline constexpr std::size_t maxNesting = 512;
// Nodes a binary plist may expand into once shared objects are copied.
inline constexpr std::size_t maxNodes = std::size_t{1} << 20;

// Whether libplist may be handed the bytes: an XML document holding no NUL byte and no
// deeper nesting than allowed, or a binary one whose object graph is well-formed, acyclic,
// within both limits and free of dictionary keys holding a NUL. Anything else that is no
// property list is left for libplist to refuse.
bool safe_to_parse(std::string_view bytes);

struct TreeFree {
  void operator()(void* node) const;
};
// A libplist node tree (a `plist_t`), freed with its owner.
using Tree = std::unique_ptr<void, TreeFree>;

// The tree of a binary or XML property list; null when the bytes are larger than
// maxBytes, refused by safe_to_parse, or no property list libplist reads.
Tree parse(std::string_view bytes);

// The bytes of the file at `path` when it is a regular file (after links) of at most
// maxBytes: a FIFO in its place never blocks, a device never streams on.
std::optional<std::string> read_file(const std::filesystem::path& path);

// A string node's text; none for another kind of node or a string holding a NUL byte
// (no usable text, and libplist's own getter aborts on it).
std::optional<std::string> string_value(void* node);

}  // namespace zembrot::plist
