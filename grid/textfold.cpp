#include "grid/textfold.h"

namespace {
// The base letter of a character with diacritics, lower case; a null
// character for a combining mark, which is dropped.
inline char16_t foldChar(char16_t c)
{
    if (c < 0x80) {
        if (c >= u'A' && c <= u'Z')
            return char16_t(c + 32);
        if (c == u'\n' || c == u'\r' || c == u'\t')
            return u' ';
        return c;
    }
    const QChar ch(c);
    if (ch.category() == QChar::Mark_NonSpacing)
        return 0;
    if (ch.decompositionTag() == QChar::Canonical) {
        // "ș" is "s" and a comma below; decompositions may nest ("ẫ").
        QString d = ch.decomposition();
        while (!d.isEmpty()) {
            const QChar base = d.front();
            if (base.decompositionTag() != QChar::Canonical)
                return base.toCaseFolded().unicode();
            d = base.decomposition();
        }
    }
    return ch.toCaseFolded().unicode();
}
} // namespace

QString foldForFind(QStringView text)
{
    QString out(text.size(), Qt::Uninitialized);
    char16_t *o = reinterpret_cast<char16_t *>(out.data());
    qsizetype n = 0;
    for (const QChar ch : text) {
        if (const char16_t f = foldChar(ch.unicode()))
            o[n++] = f;
    }
    out.truncate(n);
    return out;
}

QList<QPair<int, int>> findOccurrences(QStringView text, QStringView foldedNeedle)
{
    QList<QPair<int, int>> out;
    if (foldedNeedle.isEmpty() || text.isEmpty())
        return out;
    // Folded text with the position each folded character came from.
    QString folded;
    folded.reserve(text.size());
    QList<int> origin;
    origin.reserve(text.size() + 1);
    for (int i = 0; i < text.size(); ++i) {
        if (const char16_t f = foldChar(text[i].unicode())) {
            folded.append(QChar(f));
            origin.append(i);
        }
    }
    origin.append(int(text.size()));
    for (qsizetype at = folded.indexOf(foldedNeedle); at >= 0;
         at = folded.indexOf(foldedNeedle, at + foldedNeedle.size())) {
        const int start = origin[at];
        // The match ends after its last character's trailing marks.
        int end = origin[at + foldedNeedle.size() - 1] + 1;
        while (end < text.size() && text[end].category() == QChar::Mark_NonSpacing)
            ++end;
        out.append({start, end - start});
    }
    return out;
}
