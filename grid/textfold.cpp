#include "grid/textfold.h"

#include <array>

namespace {
// The base letter of a character with diacritics, lower case; a null
// character for a combining mark, which is dropped.
char16_t foldCharSlow(char16_t c)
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

// The Latin letters and the combining marks, looked up instead of
// decomposed: nearly every character of the company's texts is among them.
constexpr char16_t tableEnd = 0x0370;

const std::array<char16_t, tableEnd> &foldTable()
{
    static const std::array<char16_t, tableEnd> table = [] {
        std::array<char16_t, tableEnd> t{};
        for (char16_t c = 0; c < tableEnd; ++c)
            t[c] = foldCharSlow(c);
        return t;
    }();
    return table;
}

inline char16_t foldChar(char16_t c)
{
    if (c < tableEnd)
        return foldTable()[c];
    return foldCharSlow(c);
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

qsizetype foldUtf8ForFind(const char *bytes, qsizetype length, char16_t *out, bool memo)
{
    const auto &table = foldTable();
    const auto *p = reinterpret_cast<const unsigned char *>(bytes);
    const auto *end = p + length;
    char16_t *o = out;
    while (p < end) {
        const unsigned char b = *p;
        char32_t cp;
        if (b < 0x80) {
            // A memo shows a line break ("\r\n" too) as one space.
            if (memo && b == '\r' && p + 1 < end && p[1] == '\n') {
                ++p;
                continue;
            }
            *o++ = table[b];
            ++p;
            continue;
        }
        if ((b & 0xE0) == 0xC0 && p + 1 < end) {
            cp = char32_t((b & 0x1F) << 6 | (p[1] & 0x3F));
            p += 2;
        } else if ((b & 0xF0) == 0xE0 && p + 2 < end) {
            cp = char32_t((b & 0x0F) << 12 | (p[1] & 0x3F) << 6 | (p[2] & 0x3F));
            p += 3;
        } else if ((b & 0xF8) == 0xF0 && p + 3 < end) {
            cp = char32_t((b & 0x07) << 18 | (p[1] & 0x3F) << 12 | (p[2] & 0x3F) << 6
                          | (p[3] & 0x3F));
            p += 4;
        } else {
            // Not UTF-8 here: what decoding would show.
            *o++ = 0xFFFD;
            ++p;
            continue;
        }
        if (cp >= 0x10000) {
            // Outside the basic plane each half folds to itself.
            *o++ = QChar::highSurrogate(cp);
            *o++ = QChar::lowSurrogate(cp);
        } else if (const char16_t f = foldChar(char16_t(cp))) {
            *o++ = f;
        }
    }
    return o - out;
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
