#include "data/dataset.h"

#include "data/error.h"

void DataSet::setValue(const QString &name, const Value &v)
{
    const int c = m_fields.indexOf(name);
    if (c < 0)
        throw Error(QStringLiteral("%1: Field '%2' not found").arg(objectName(), name));
    setValue(c, v);
}

void DataSet::setValue(int column, const Value &v)
{
    require(Editing);
    const FieldDef &f = m_fields.at(column);
    if (f.readOnly)
        throw Error(QStringLiteral("Field '%1' cannot be modified").arg(f.name));
    Value stored = v;
    if (f.kind == FieldKind::Text && f.size > 0 && v.is<QString>())
        stored = Value(leftCharacters(v.get<QString>(), f.size)); // the column's declared size
    if (m_link.isLinkField(column) && m_edit.buffer[size_t(column)] != stored)
        // The link to the master row: a detail row never moves to another one.
        throw Error(QStringLiteral("Field '%1' cannot be modified").arg(f.name));
    m_edit.markAssigned(column);
    if (m_edit.buffer[size_t(column)] == stored)
        return;
    // A detail is about to follow another link: what was typed there goes
    // to its own master row first, and a failure stops the change here.
    m_link.settleDetailsFollowing(f.name);
    m_edit.set(column, stored);
    emit m_rows.rowChanged(m_current);
    m_link.followDetails();
}

void DataSet::setDeferred(int column, const Value &shown, Deferred deferred)
{
    setValue(column, shown);
    m_edit.defer(column, std::move(deferred));
}

const DataSet::Deferred *DataSet::deferred(int column) const
{
    return isEditing() ? m_edit.deferredOf(column) : nullptr;
}

void DataSet::edit()
{
    require(Active);
    m_link.catchUp();
    if (isEditing())
        return;
    require(Modifiable);
    if (m_rows.isEmpty() || m_current < 0) {
        insert();
        return;
    }
    m_link.settleDetails();
    if (beforeEdit)
        beforeEdit();
    std::vector<Value> values(static_cast<size_t>(m_fields.count()));
    for (int c = 0; c < m_fields.count(); ++c)
        values[size_t(c)] = m_rows.stored(m_current, c);
    m_edit.prepare(std::move(values));
    setState(State::Edit, Follow::Details);
}

void DataSet::checkEdit()
{
    require(Active);
    if (isEditing())
        return;
    require(Modifiable);
    if (m_rows.isEmpty() || m_current < 0) {
        if (beforeInsert)
            beforeInsert();
        return;
    }
    if (beforeEdit)
        beforeEdit();
}

void DataSet::insert()
{
    addRow(false);
}

void DataSet::append()
{
    addRow(true);
}

void DataSet::addRow(bool atEnd)
{
    require(Active);
    m_link.catchUp();
    require(MasterRow | Modifiable);
    settleEdits();
    if (beforeInsert)
        beforeInsert();
    const int position = atEnd ? m_rows.count() : qMax(m_current, 0);
    HeldRows::Row row;
    row.id = m_bookmarks.issue();
    m_edit.prepare(std::vector<Value>(size_t(m_fields.count())), m_bookmarks.current());
    // A new detail row belongs to the master's current row.
    if (m_link.masterHasRow()) {
        for (const auto &[p, v] : m_link.linkValues()) {
            const int own = m_fields.indexOf(p);
            if (own >= 0)
                m_edit.assignInitial(own, v);
        }
    }
    m_rows.insert(position, std::move(row));
    setState(State::Insert, Follow::No, [&] {
        m_current = position;
        emit m_rows.rowInserted(position);
    });
    m_navigation.setCurrent(position, true);
}

// A write whose commit went unanswered is confirmed first: when it arrived
// the row counts as written and what was typed since is written over it as
// an edit, so a document is never inserted twice.
void DataSet::writeBack()
{
    if (auto written = m_writer.confirmUnsettled(m_bookmarks.current(), m_fields.list())) {
        m_rows.store(m_current, std::move(*written));
        if (m_edit.isInsert())
            setState(State::Edit);
        // The stored values are now the written ones; the key fields the
        // server gave stay with the typed row.
        for (int c : m_writer.key(m_fields.list()))
            m_edit.buffer[size_t(c)] = m_rows.stored(m_current, c);
    }
    const int row = m_current;
    m_writer.write(m_bookmarks.of(row), m_fields.list(), m_edit,
                   [this, row](int column) { return m_rows.stored(row, column); },
                   m_rows.at(row).source < 0, alongInsert);
}

void DataSet::post()
{
    require(Active);
    if (!isEditing())
        return;
    m_link.settleDetails();
    for (int c = 0; c < m_fields.count(); ++c)
        if (m_fields.at(c).required && m_edit.buffer[size_t(c)].isNull())
            throw Error(QStringLiteral("Field '%1' must have a value").arg(m_fields.at(c).name));
    if (m_connection)
        writeBack();
    m_rows.store(m_current, std::move(m_edit.buffer));
    const int row = m_current;
    setState(State::Browse, Follow::Details);
    emit m_rows.rowChanged(row);
    if (afterPost)
        afterPost();
    m_navigation.keepCurrentShown(); // the posted values may no longer pass the view's filter
}

void DataSet::cancel()
{
    if (!isEditing())
        return;
    m_link.settleDetails(); // their typed rows go to this row before it changes
    const int row = m_current;
    const bool inserting = m_edit.isInsert();
    const quint64 returnTo = m_edit.returnTo;
    m_writer.forgetUnsettled();
    if (inserting) {
        // Out of insert mode before anyone hears of the removal, so that no
        // one reads the dropped row's values.
        setState(State::Browse, Follow::No, [&] {
            m_current = -1;
            m_rows.erase(row);
            emit m_rows.rowRemoved(row);
        });
        int back = m_rows.isEmpty() ? -1 : qMin(row, m_rows.count() - 1);
        for (int r = 0; r < m_rows.count(); ++r)
            if (m_rows.at(r).id == returnTo)
                back = r;
        m_navigation.setCurrent(m_navigation.shownRow(back), true);
        return;
    }
    setState(State::Browse, Follow::Details);
    emit m_rows.rowChanged(row);
    m_navigation.keepCurrentShown();
}
