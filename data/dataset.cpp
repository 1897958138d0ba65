/*
 * Holds a data set's state, opening, closing and re-reading; every change of state passes through
 * setState, which sets whether the set is open and how the row is edited, runs the caller's step,
 * and only then announces a real change. Opening takes the link values from an open master, loads
 * the rows and lands on the first shown row. Re-reading settles edits first, unless catching up
 * with the master has just read the rows.
 */
#include "data/dataset.h"

#include "data/connection.h"
#include "data/error.h"
#include "data/wait.h"

#include <optional>

DataSet::DataSet(Connection *connection, const QString &sql, QObject *parent)
    : QObject(parent), m_connection(connection), m_sql(sql), m_params(sql), m_rows(*this),
      m_loader(*this), m_writer(connection, sql), m_link(*this), m_navigation(*this),
      m_bookmarks(*this)
{
    // Closing the connection closes this data set with it.
    if (m_connection)
        connect(m_connection, &Connection::closing, this, &DataSet::close);
}

DataSet::~DataSet() = default;

void DataSet::setFields(const QList<FieldDef> &fields)
{
    m_fields.declare(fields);
    m_writer.forgetTable();
}

void DataSet::require(int needs) const
{
    if ((needs & Active) && !isActive())
        throw Error(QStringLiteral("Cannot perform this operation on a closed dataset"));
    if ((needs & MasterRow) && !m_link.hasMasterRow())
        throw Error(QStringLiteral("Randul de care tine acesta nu este salvat inca; salvati-l intai."));
    if ((needs & Modifiable) && m_readOnly)
        throw Error(QStringLiteral("Cannot modify a read-only dataset"));
    if ((needs & Editing) && !isEditing())
        throw Error(QStringLiteral("%1: Dataset not in edit or insert mode").arg(objectName()));
}

DataSet::State DataSet::state() const
{
    if (!m_active)
        return State::Inactive;
    switch (m_edit.operation()) {
    case EditedRow::Operation::Edit:
        return State::Edit;
    case EditedRow::Operation::Insert:
        return State::Insert;
    case EditedRow::Operation::None:
        break;
    }
    return State::Browse;
}

void DataSet::setState(State state, Follow follow, const std::function<void()> &meanwhile)
{
    // Taken before anything changes: entering the same state again still begins or clears the
    // edited row and runs meanwhile, but announces nothing.
    const bool changed = this->state() != state;
    m_active = state != State::Inactive;
    if (state == State::Edit)
        m_edit.begin(EditedRow::Operation::Edit);
    else if (state == State::Insert)
        m_edit.begin(EditedRow::Operation::Insert);
    else
        m_edit.clear();
    if (meanwhile)
        meanwhile();
    if (!changed)
        return;
    emit stateChanged(state);
    if (follow == Follow::Details)
        m_link.followDetails();
}

void DataSet::open()
{
    if (isActive())
        return;
    // Link values overwrite this set's own parameters only while the master is open; otherwise the
    // parameters stay as they were set.
    if (m_link.master() && m_link.master()->isActive())
        for (const auto &[p, v] : m_link.linkValues())
            m_params.set(p, v);
    m_loader.load(m_params.inOrder());
    m_link.setStale(false);
    setState(State::Browse, Follow::No, [this] {
        m_current = -1;
        emit m_rows.rowsReset();
    });
    // An empty result leaves no current row (-1); otherwise row 0 passes through shownRow before
    // it becomes current.
    m_navigation.setCurrent(m_navigation.shownRow(m_rows.isEmpty() ? -1 : 0), true);
}

void DataSet::close()
{
    if (!isActive())
        return;
    m_link.stop();
    m_writer.forgetTable();
    m_loader.drop(RowLoader::After::Closed);
}

void DataSet::refresh()
{
    require(Active);
    // Read before catchUp, which may clear the stale mark as it reads the rows.
    const bool stale = m_link.isStale();
    m_link.catchUp();
    if (stale)
        return; // catching up has just read the rows
    settleEdits();
    // Without a connection the rows are the client's own, so there is nothing to re-read.
    if (m_connection)
        m_loader.reread();
}

void DataSet::refreshWithDetails()
{
    // One progress window for every level: "Anuleaza" stops them all, and
    // a list not read keeps its rows.
    std::optional<Wait> own;
    // Only the outermost call opens a window; one already shown is reused.
    if (!Wait::current())
        own.emplace(WaitText::current(QStringLiteral("Se citesc datele\u2026")));
    refresh();
    m_link.refreshDetails();
}

Value DataSet::value(const QString &name) const
{
    const int c = m_fields.indexOf(name);
    if (c < 0)
        throw Error(QStringLiteral("%1: Field '%2' not found").arg(objectName(), name));
    return m_rows.value(m_current, c);
}

Value DataSet::oldValue(const QString &name) const
{
    const int c = m_fields.indexOf(name);
    if (c < 0)
        throw Error(QStringLiteral("%1: Field '%2' not found").arg(objectName(), name));
    // With no current row, -1 gives a null value here instead of reaching HeldRows.
    return m_current >= 0 ? m_rows.stored(m_current, c) : Value();
}

void DataSet::moveTo(int row)
{
    m_navigation.moveTo(row, false);
}

void DataSet::settleEdits()
{
    // Details settle even when this row is not being edited, so their typed rows are posted or
    // dropped first.
    m_link.settleDetails();
    if (!isEditing())
        return;
    if (m_edit.modified)
        post();
    else
        cancel();
}
