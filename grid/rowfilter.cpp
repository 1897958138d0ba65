/*
 * Evaluates the filter builder's and filter row's per-cell tests. A CellPredicate is built once
 * per condition, reading an ordering operand as the column's kind up front, and matches() is then
 * called for each cell with both the value and its display text. A null cell is settled before any
 * comparison. likeMatches case-folds each character pair and leaves the pattern walk to likeWalk.
 */
#include "grid/rowfilter.h"

#include "data/error.h"

namespace {
bool isTextKind(FieldKind kind)
{
    return kind == FieldKind::Text || kind == FieldKind::Memo;
}

bool isOrdering(FilterOp op)
{
    return op == FilterOp::Less || op == FilterOp::LessOrEqual || op == FilterOp::Greater
           || op == FilterOp::GreaterOrEqual;
}
} // namespace

bool likeMatches(QStringView text, QStringView pattern)
{
    // Each character pair is case-folded, so "a%C" matches "ABc".
    return likeWalk(text, pattern,
                    [](QChar p, QChar t) { return p.toCaseFolded() == t.toCaseFolded(); });
}

CellPredicate::CellPredicate(FilterOp op, const QString &operand, FieldKind kind)
    : m_active(true), m_op(op), m_kind(kind), m_operand(operand)
{
    // Only a non-text ordering test needs a typed operand; equality and LIKE use the operand
    // string, and text kinds compare text. Reading the operand can throw, so a bad operand
    // surfaces while the predicate is built, not per cell.
    if (isOrdering(op) && !isTextKind(kind))
        m_typed = Value::fromVariant(operand, kind);
}

CellPredicate CellPredicate::fromFilterRowText(const QString &text, FieldKind kind)
{
    if (text.isEmpty())
        return {};
    // "10%" becomes a LIKE test and "100" an equality test; there is no escape for a literal % or
    // _.
    const bool pattern = text.contains(u'%') || text.contains(u'_');
    return CellPredicate(pattern ? FilterOp::Like : FilterOp::Equal, text, kind);
}

bool CellPredicate::needsDisplayText() const
{
    // False for text kinds, whose display argument is the value's text itself; for ordering tests,
    // which use the typed value; and for the null tests, which look only at the value.
    return m_active && !isTextKind(m_kind) && !isOrdering(m_op) && m_op != FilterOp::IsNull
           && m_op != FilterOp::IsNotNull;
}

bool CellPredicate::matches(const Value &value, QStringView display) const
{
    if (!m_active)
        return true;
    if (value.isNull()) {
        // A null cell never reaches a comparison: it passes "is null" and the two negated tests,
        // and fails every other test.
        return m_op == FilterOp::IsNull || m_op == FilterOp::NotEqual
               || m_op == FilterOp::NotLike;
    }
    switch (m_op) {
    case FilterOp::IsNull:
        return false;
    case FilterOp::IsNotNull:
        return true;
    case FilterOp::Equal:
        return display.compare(m_operand, Qt::CaseInsensitive) == 0;
    case FilterOp::NotEqual:
        return display.compare(m_operand, Qt::CaseInsensitive) != 0;
    case FilterOp::Like:
        return likeMatches(display, m_operand);
    case FilterOp::NotLike:
        return !likeMatches(display, m_operand);
    default:
        break;
    }
    // For text kinds the order is a case-insensitive text comparison; other kinds compare the
    // value with the typed operand. For Less, a cell of 5 against an operand of 7 gives c < 0 and
    // passes.
    const int c = isTextKind(m_kind) ? display.compare(m_operand, Qt::CaseInsensitive)
                                     : Value::compare(value, m_typed);
    switch (m_op) {
    case FilterOp::Less: return c < 0;
    case FilterOp::LessOrEqual: return c <= 0;
    case FilterOp::Greater: return c > 0;
    case FilterOp::GreaterOrEqual: return c >= 0;
    default: return false;
    }
}

QString filterOpText(FilterOp op)
{
    switch (op) {
    case FilterOp::Equal: return QStringLiteral("este egal cu");
    case FilterOp::NotEqual: return QStringLiteral("nu este egal cu");
    case FilterOp::Less: return QStringLiteral("este mai mic decat");
    case FilterOp::LessOrEqual: return QStringLiteral("este mai mic sau egal cu");
    case FilterOp::Greater: return QStringLiteral("este mai mare decat");
    case FilterOp::GreaterOrEqual: return QStringLiteral("este mai mare sau egal cu");
    case FilterOp::Like: return QStringLiteral("seamana cu (% _)");
    case FilterOp::NotLike: return QStringLiteral("nu seamana cu (% _)");
    case FilterOp::IsNull: return QStringLiteral("este gol");
    case FilterOp::IsNotNull: return QStringLiteral("nu este gol");
    }
    // Reached only for a value outside the listed operators, which gets an empty label.
    return {};
}
