#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringView>

// Text as the find bar compares it: letter case and diacritics ignored
// ("Iași" and "IASI" read alike), line breaks read as spaces. Each
// character folds to at most one; combining marks are dropped.
QString foldForFind(QStringView text);
// The same for UTF-8 bytes, written to out (room for length characters);
// returns how many were written. A memo's "\r\n" reads as one space, as the
// grid shows it. Malformed bytes read as U+FFFD.
qsizetype foldUtf8ForFind(const char *bytes, qsizetype length, char16_t *out, bool memo);

// Where the folded needle occurs in text, as (start, length) in text's own
// characters; empty when it does not.
QList<QPair<int, int>> findOccurrences(QStringView text, QStringView foldedNeedle);
