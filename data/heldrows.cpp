/*
 * Answers a data set's cell reads from three places in order: the row being edited, values stored
 * for posted or created rows, and the last result, decoded or viewed in place. Cells outside the
 * rows or fields read as null or empty.
 */
#include "data/heldrows.h"

#include "data/columns.h"
#include "data/dataset.h"
#include "data/result.h"

HeldRows::HeldRows(DataSet &dataSet)
    : m_dataSet(dataSet), m_copies(std::make_unique<ColumnCopies>(&dataSet, this))
{
}

HeldRows::~HeldRows() = default;

bool HeldRows::inRange(int row, int column) const
{
    return row >= 0 && row < count() && column >= 0 && column < m_dataSet.fields().count();
}

const Value *HeldRows::typed(int row, int column) const
{
    const EditedRow &edit = m_dataSet.m_edit;
    // Only the data set's current row shows edits, and only for the columns the edit holds.
    return row == m_dataSet.m_current && edit.holds(column) ? &edit.buffer[size_t(column)] : nullptr;
}

Value HeldRows::stored(int row, int column) const
{
    const Row &r = m_list[size_t(row)];
    // Stored values win over the result, so a posted row shows what was posted even when it still
    // has a source row.
    if (r.values)
        return (*r.values)[size_t(column)];
    if (r.source >= 0 && m_result) {
        const Fields &fields = m_dataSet.fields();
        // The field number is mapped to the result's column, and the field's kind decides how the
        // cell is decoded.
        return m_result->value(r.source, fields.resultColumn(column), fields.at(column).kind);
    }
    return {};
}

void HeldRows::store(int row, std::vector<Value> values)
{
    m_list[size_t(row)].values = std::make_shared<std::vector<Value>>(std::move(values));
}

void HeldRows::replace(std::shared_ptr<Result> result, std::vector<Row> rows)
{
    m_result = std::move(result);
    m_list = std::move(rows);
}

Value HeldRows::value(int row, int column) const
{
    if (!inRange(row, column))
        return {};
    if (const Value *v = typed(row, column))
        return *v;
    return stored(row, column);
}

bool HeldRows::isNull(int row, int column) const
{
    if (!inRange(row, column))
        return true;
    if (const Value *v = typed(row, column))
        return v->isNull();
    const Row &r = m_list[size_t(row)];
    if (r.values)
        return (*r.values)[size_t(column)].isNull();
    // A row with no source in the result, or held without a result, has no value and counts as
    // null.
    return r.source < 0 || !m_result
           || m_result->isNull(r.source, m_dataSet.fields().resultColumn(column));
}

QByteArrayView HeldRows::bytesView(int row, int column) const
{
    if (!inRange(row, column))
        return {};
    const Row &r = m_list[size_t(row)];
    const Value *held = typed(row, column);
    if (!held && r.values)
        held = &(*r.values)[size_t(column)];
    // A held value that is not bytes gives an empty view, the same as null.
    if (held)
        return held->is<QByteArray>() ? QByteArrayView(held->get<QByteArray>()) : QByteArrayView();
    if (r.source < 0 || !m_result)
        return {};
    return m_result->rawBytes(r.source, m_dataSet.fields().resultColumn(column));
}

std::shared_ptr<const ColumnCopy> HeldRows::copyColumn(int column,
                                                      const std::function<void()> &poll) const
{
    return m_copies->copy(column, poll);
}
