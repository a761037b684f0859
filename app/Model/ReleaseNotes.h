#pragma once
// Release notes as the maker writes them, plain text cut into paragraphs and bulleted
// items by a small line grammar. Characters are user-perceived ones (grapheme clusters):
// a hyphen with an accent on it is no bullet, and a carriage return before a line feed is
// one character that doesn't end the line. No markup is read.

#include <QHashFunctions>
#include <QString>
#include <vector>

namespace ReleaseNotes {

struct Block {
  enum class Kind { paragraph, item };
  Kind kind = Kind::paragraph;
  QString text;

  friend bool operator==(const Block&, const Block&) = default;
};

inline size_t qHash(const Block& block, size_t seed = 0) {
  return qHashMulti(seed, int(block.kind), block.text);
}

// Lines are cut at each lone line feed and trimmed of tabs and space separators. A blank
// line ends a paragraph; a line starting with "•", "-" or "*" and then exactly one space
// is an item of the rest; other lines join the paragraph with single spaces.
std::vector<Block> blocks(const QString& notes);

}  // namespace ReleaseNotes
