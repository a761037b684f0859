/*
 * Cuts plain text into blocks in one pass over its grapheme clusters. Each line is trimmed, and
 * then it ends the pending paragraph, becomes an item or joins the pending lines. The clusters are
 * views into the caller's string, so that string must outlive them, while the blocks own their
 * text.
 */
#include "ReleaseNotes.h"

#include <QStringList>
#include <QTextBoundaryFinder>

namespace ReleaseNotes {
namespace {

using NoteClusters = std::vector<QStringView>;

NoteClusters noteGraphemes(const QString& text) {
  NoteClusters clusters;
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  qsizetype start = 0;
  // The finder answers -1 once no boundary is left, so empty text yields no clusters.
  while (finder.toNextBoundary() != -1) {
    const qsizetype end = finder.position();
    clusters.push_back(QStringView(text).mid(start, end - start));
    start = end;
  }
  return clusters;
}

// A tab or one space separator standing alone; line breaks are not whitespace.
bool isNoteWhitespace(QStringView cluster) {
  return cluster.size() == 1 &&
         (cluster[0] == u'\t' || cluster[0].category() == QChar::Separator_Space);
}

bool isNoteBullet(QStringView cluster) {
  return cluster == u"\u2022" || cluster == u"-" || cluster == u"*";
}

QString joinedGraphemes(NoteClusters::const_iterator from, NoteClusters::const_iterator to) {
  QString text;
  for (auto it = from; it != to; ++it) text += *it;
  return text;
}

}  // namespace

std::vector<Block> blocks(const QString& notes) {
  std::vector<Block> result;
  QStringList pending;
  auto flush = [&] {
    if (!pending.isEmpty()) result.push_back({Block::Kind::paragraph, pending.join(u' ')});
    pending.clear();
  };

  const NoteClusters clusters = noteGraphemes(notes);
  auto lineStart = clusters.begin();
  while (true) {
    auto lineEnd = std::find_if(lineStart, clusters.end(),
                                [](QStringView cluster) { return cluster == u"\n"; });
    auto first = lineStart, last = lineEnd;
    while (first != last && isNoteWhitespace(*first)) ++first;
    while (last != first && isNoteWhitespace(*(last - 1))) --last;
    if (first == last) {
      flush();
    } else if (last - first >= 2 && isNoteBullet(*first) && *(first + 1) == u" ") {
      // An item also ends the paragraph above it: the lines "A", "B" and "- C" give the paragraph
      // "A B", then the item "C".
      flush();
      result.push_back({Block::Kind::item, joinedGraphemes(first + 2, last)});
    } else {
      pending.push_back(joinedGraphemes(first, last));
    }
    // The last line has no line feed after it, and lineEnd + 1 would step past the end.
    if (lineEnd == clusters.end()) break;
    lineStart = lineEnd + 1;
  }
  // The notes needn't end in a blank line, so the last paragraph may still be pending.
  flush();
  return result;
}

}  // namespace ReleaseNotes
