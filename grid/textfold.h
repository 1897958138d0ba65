#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringView>

// Text as the find bar compares it: letter case and diacritics ignored
// ("Iași" and "IASI" read alike), line breaks read as spaces. Each
// character folds to at most one; combining marks are dropped.
QString foldForFind(QStringView text);

// Where the folded needle occurs in text, as (start, length) in text's own
// characters; empty when it does not.
QList<QPair<int, int>> findOccurrences(QStringView text, QStringView foldedNeedle);
