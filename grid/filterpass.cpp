/*
 * Runs a FilterPass over rows. prepare turns each active filter-row text and each builder
 * condition into a Test tied to its column's index, grouping conditions into OR-separated runs
 * joined by AND; passes then needs every row test and at least one group to hold. On a raw column
 * a Test reads the row's bytes, comparing plain ASCII directly with a lower-cased operand and
 * otherwise decoding UTF-8 into a reused buffer; on an indexed column it looks the row's value id
 * up in a table of verdicts worked out once per distinct value.
 */
#include "grid/filterpass.h"

#include "grid/columnindex.h"

#include <QStringDecoder>
#include <algorithm>

namespace {
// Text decoded into a buffer that is reused from cell to cell.
QStringView decodeInto(QByteArrayView bytes, std::vector<QChar> &buffer)
{
    // UTF-8 never yields more UTF-16 units than it has bytes, so byte count plus one always fits;
    // the buffer only grows.
    if (buffer.size() < size_t(bytes.size()) + 1)
        buffer.resize(size_t(bytes.size()) + 1);
    bool ascii = true;
    for (char c : bytes)
        if (uchar(c) >= 0x80) {
            ascii = false;
            break;
        }
    // Bytes below 0x80 are the same code points, so they are copied without a decoder.
    if (ascii) {
        for (qsizetype i = 0; i < bytes.size(); ++i)
            buffer[size_t(i)] = QChar(uchar(bytes[i]));
        return QStringView(buffer.data(), bytes.size());
    }
    // Stateless, so each cell decodes on its own without carrying a partial sequence into the
    // next.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QChar *end = decoder.appendToBuffer(buffer.data(), bytes);
    return QStringView(buffer.data(), end - buffer.data());
}

inline uchar lowerAscii(uchar c)
{
    return c >= 'A' && c <= 'Z' ? uchar(c + 32) : c;
}

bool plainAscii(QByteArrayView b)
{
    for (char c : b)
        if (uchar(c) >= 0x80)
            return false;
    return true;
}

// likeMatches for ASCII text and a lower-case ASCII pattern.
bool asciiLike(QByteArrayView text, QByteArrayView pattern)
{
    return likeWalk(text, pattern,
                    [](char p, char t) { return uchar(p) == lowerAscii(uchar(t)); });
}
} // namespace

int FilterPass::Test::asciiVerdict(QByteArrayView b) const
{
    const FilterOp op = predicate.op();
    if (op == FilterOp::Equal || op == FilterOp::NotEqual) {
        bool equal = b.size() == asciiOperand.size();
        for (qsizetype i = 0; equal && i < b.size(); ++i)
            equal = lowerAscii(uchar(b[i])) == uchar(asciiOperand[i]);
        // Only plain ASCII can differ in length and still compare equal.
        if (!equal && !plainAscii(b))
            return -1;
        return equal == (op == FilterOp::Equal);
    }
    // Like patterns are matched byte by byte only on plain ASCII cells; -1 sends the caller to
    // decoding.
    if (!plainAscii(b))
        return -1;
    return asciiLike(b, asciiOperand) == (op == FilterOp::Like);
}

void FilterPass::clear()
{
    m_rowTests.clear();
    m_conditionGroups.clear();
}

void FilterPass::prepare(const QStringList &rowTexts, const QList<FilterCondition> &conditions,
                         const std::vector<FieldKind> &kinds, const IndexOf &indexOf,
                         bool verdicts)
{
    clear();
    const int columns = int(kinds.size());
    auto test = [&](int col, const CellPredicate &p) {
        const ColumnIndex &c = indexOf(col, p.needsDisplayText());
        Test t{col, p, &c, {}, {}, {}};
        const FilterOp op = p.op();
        const QString &operand = p.operand();
        // The byte shortcut is set only for raw columns, the four text operations and an operand
        // wholly below 0x80; an operand Abc% becomes abc%.
        if (c.raw() && (op == FilterOp::Equal || op == FilterOp::NotEqual || op == FilterOp::Like
                        || op == FilterOp::NotLike)
            && std::all_of(operand.begin(), operand.end(), [](QChar ch) { return ch.unicode() < 0x80; }))
            t.asciiOperand = operand.toLatin1().toLower();
        if (verdicts && !c.raw()) {
            // Slot 0 is the verdict for an empty cell (id 0) and slot i for value id i, so a
            // column of 3 values gets 4 verdicts.
            t.verdicts.resize(c.valueCount() + 1);
            t.verdicts[0] = p.matches(Value(), {});
            for (size_t i = 0; i < c.valueCount(); ++i)
                t.verdicts[i + 1] = p.matches(c.valueOf(quint32(i + 1)), c.textOf(quint32(i + 1)));
        }
        return t;
    };
    for (int col = 0; col < rowTexts.size() && col < columns; ++col) {
        CellPredicate p = CellPredicate::fromFilterRowText(rowTexts[col], kinds[size_t(col)]);
        if (p.isActive())
            m_rowTests.push_back(test(col, p));
    }
    for (const FilterCondition &f : conditions) {
        if (f.column < 0 || f.column >= columns)
            continue;
        CellPredicate p(f.op, f.operand, kinds[size_t(f.column)]);
        // A group starts at the first condition and at each one joined by OR, the rest join the
        // last group; A, B, or C, D gives groups {A, B} and {C, D}.
        if (m_conditionGroups.empty() || f.orWithPrevious)
            m_conditionGroups.emplace_back();
        m_conditionGroups.back().push_back(test(f.column, p));
    }
}

bool FilterPass::Test::matches(int r) const
{
    if (index->raw()) {
        const ColumnCopy &c = index->copy();
        if (c.isNull(size_t(r)))
            return predicate.matches(Value(), {});
        const QByteArrayView bytes = c.bytes(size_t(r));
        if (!asciiOperand.isEmpty())
            if (const int verdict = asciiVerdict(bytes); verdict >= 0)
                return verdict;
        // Any text value: only its text is looked at.
        static const Value someText{QString()};
        return predicate.matches(someText, decodeInto(bytes, buffer));
    }
    const quint32 id = index->id(size_t(r));
    // Ids beyond the verdict table fall back to testing the value itself.
    if (!verdicts.empty() && id < verdicts.size())
        return verdicts[id];
    return predicate.matches(id ? index->valueOf(id) : Value(), index->textOf(id));
}

bool FilterPass::passes(int r) const
{
    for (const Test &t : m_rowTests)
        if (!t.matches(r))
            return false;
    // With no conditions the filter row's tests alone decide.
    if (m_conditionGroups.empty())
        return true;
    for (const auto &group : m_conditionGroups) {
        bool all = true;
        for (const Test &t : group) {
            if (!t.matches(r)) {
                all = false;
                break;
            }
        }
        if (all)
            return true;
    }
    return false;
}
