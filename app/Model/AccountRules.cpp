#include "AccountRules.h"

#include <QTextBoundaryFinder>

namespace AccountRules {

AccountScreenState accountScreenState(const pello::Snapshot& snapshot, bool hasSession) {
  if (snapshot.account) return AccountScreenState::signedIn;
  if (hasSession) return AccountScreenState::waiting;
  return AccountScreenState::signedOut;
}

namespace {

// A whole grapheme cluster, so a letter keeps its combining marks.
QString firstCharacter(const QString& word) {
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, word);
  const qsizetype end = finder.toNextBoundary();
  return word.left(end > 0 ? end : word.size());
}

}  // namespace

QString avatarInitials(const QString& name) {
  // Only the space separates words: a tab belongs to the word it is in.
  const QStringList words = name.split(QChar(u' '), Qt::SkipEmptyParts);
  QString initials;
  for (qsizetype i = 0; i < words.size() && i < 2; ++i) initials += firstCharacter(words[i]);
  // QString::toUpper applies the full case mapping ("ß" becomes "SS").
  initials = initials.toUpper();
  return initials.isEmpty() ? QStringLiteral("?") : initials;
}

}  // namespace AccountRules
