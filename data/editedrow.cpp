/*
 * Keeps the state of the row being edited: prepare loads its starting values and clears the column
 * marks, set and defer record changes, and clear ends the operation.
 */
#include "data/editedrow.h"

void EditedRow::prepare(std::vector<Value> values, quint64 returnTo_)
{
    // Sized before the move, which leaves values empty.
    assigned.assign(values.size(), false);
    buffer = std::move(values);
    deferred.clear();
    modified = false;
    returnTo = returnTo_;
}

void EditedRow::assignInitial(int column, const Value &value)
{
    // Marks the column as assigned but leaves modified false, unlike set.
    buffer[size_t(column)] = value;
    assigned[size_t(column)] = true;
}

void EditedRow::markAssigned(int column)
{
    assigned[size_t(column)] = true;
    // A value set by the user drops any deferred send for that column.
    std::erase_if(deferred, [column](const auto &d) { return d.first == column; });
}

void EditedRow::set(int column, const Value &value)
{
    buffer[size_t(column)] = value;
    modified = true;
}

void EditedRow::defer(int column, DeferredValue value)
{
    // Marked changed even when it stands for the same value as before: the
    // file is sent whatever it shows.
    modified = true;
    // There is one deferred entry per column, so deferring the same column again replaces it.
    for (auto &[c, d] : deferred)
        if (c == column) {
            d = std::move(value);
            return;
        }
    deferred.emplace_back(column, std::move(value));
}

const DeferredValue *EditedRow::deferredOf(int column) const
{
    for (const auto &[c, d] : deferred)
        if (c == column)
            return &d;
    return nullptr;
}

void EditedRow::clear()
{
    m_operation = Operation::None;
    buffer.clear();
    assigned.clear();
    deferred.clear();
    modified = false;
    returnTo = 0;
}
