#pragma once

#include "grid/rowfilter.h"

#include <QChar>
#include <QList>
#include <QStringList>
#include <functional>
#include <vector>

class ColumnIndex;

// The filter row and the filter builder's conditions made ready for a pass
// over rows: each distinct value of a column is tested once when the pass
// is for every row, and a row then looks its verdict up.
class FilterPass
{
public:
    // The index of a column, with display texts when texts is true.
    using IndexOf = std::function<const ColumnIndex &(int column, bool texts)>;

    // rowTexts: one filter-row text per column; kinds: each column's kind.
    // verdicts: the pass is for every row (else for a few).
    void prepare(const QStringList &rowTexts, const QList<FilterCondition> &conditions,
                 const std::vector<FieldKind> &kinds, const IndexOf &indexOf, bool verdicts);
    void clear();
    bool isActive() const { return !m_rowTests.empty() || !m_conditionGroups.empty(); }
    // The filter row's tests all hold, and one group of the conditions.
    bool passes(int row) const;

private:
    struct Test
    {
        int column;
        CellPredicate predicate;
        const ColumnIndex *index;
        std::vector<bool> verdicts; // per value id, when prepared for a whole pass
        mutable std::vector<QChar> buffer; // a raw cell's text
        // A raw cell of plain ASCII against an ASCII operand (lower case):
        // compared as bytes, without decoding.
        QByteArray asciiOperand;

        bool matches(int row) const;
        int asciiVerdict(QByteArrayView bytes) const; // -1: not plain ASCII
    };
    std::vector<Test> m_rowTests;
    std::vector<std::vector<Test>> m_conditionGroups; // OR of ANDs
};
