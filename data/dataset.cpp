#include "data/dataset.h"

#include "data/columns.h"
#include "data/connection.h"
#include "data/error.h"
#include "data/result.h"
#include "data/sqltext.h"

namespace {
Error closedError()
{
    return Error(QStringLiteral("Cannot perform this operation on a closed dataset"));
}
} // namespace

DataSet::DataSet(Connection *connection, const QString &sql, QObject *parent)
    : QObject(parent), m_connection(connection), m_sql(sql), m_writer(connection, sql),
      m_link(*this)
{
    const ParsedSql parsed = parseParams(sql);
    m_execSql = parsed.text;
    m_paramOrder = parsed.order;
    m_copies = std::make_unique<ColumnCopies>(this);
    if (m_connection)
        connect(m_connection, &Connection::closing, this, &DataSet::close);
}

DataSet::~DataSet() = default;

void DataSet::setFields(const QList<FieldDef> &fields)
{
    m_fields = fields;
    m_declared = !fields.isEmpty();
    m_writer.forgetTable();
}

int DataSet::fieldIndex(const QString &name) const
{
    for (int i = 0; i < m_fields.size(); ++i)
        if (m_fields[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

bool DataSet::canModify() const
{
    return !m_readOnly;
}

void DataSet::setParam(const QString &name, const Value &value)
{
    m_params.insert(name.toLower(), value);
}

Value DataSet::param(const QString &name) const
{
    return m_params.value(name.toLower());
}

void DataSet::setMaster(DataSet *master)
{
    m_link.setMaster(master);
}

bool DataSet::isLinkField(int column) const
{
    if (column < 0 || column >= fieldCount())
        return false;
    const QString &name = m_fields[column].name;
    // Asked for every row as a view lays a list out: a list without a
    // master answers at once.
    return m_link.links(name) && m_paramOrder.contains(name, Qt::CaseInsensitive);
}

bool DataSet::hasMasterRow() const
{
    if (m_link.isStale())
        return false;
    const DataSet *master = m_link.master();
    if (!master)
        return true;
    if (!m_link.masterHasRow() || master->state() == State::Insert)
        return false;
    // A new master row gets the values its rows hang on only when it is
    // posted (an extension's data_ins): until then a row added here would
    // hang on nothing.
    for (const QString &name : m_paramOrder)
        if (m_link.links(name) && master->value(name).isNull())
            return false;
    return true;
}

void DataSet::requireMasterRow() const
{
    if (!hasMasterRow())
        throw Error(QStringLiteral("Randul de care tine acesta nu este salvat inca; salvati-l intai."));
}

void DataSet::requireActive() const
{
    if (!isActive())
        throw closedError();
}

void DataSet::requireEditing() const
{
    if (!isEditing())
        throw Error(QStringLiteral("%1: Dataset not in edit or insert mode").arg(objectName()));
}

void DataSet::requireModifiable() const
{
    if (m_readOnly)
        throw Error(QStringLiteral("Cannot modify a read-only dataset"));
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
    if (m_link.master() && m_link.master()->isActive())
        for (const auto &[p, v] : m_link.linkValues())
            setParam(p, v);
    loadRows();
    m_link.setStale(false);
    setState(State::Browse, Follow::No, [this] {
        m_current = -1;
        emit rowsReset();
    });
    setCurrent(shownRow(m_rows.empty() ? -1 : 0), true);
}

void DataSet::close()
{
    if (!isActive())
        return;
    m_link.stop();
    m_writer.forgetTable();
    dropRows(State::Inactive);
}

void DataSet::followNow()
{
    m_link.followNow();
}

void DataSet::catchUp()
{
    m_link.catchUp();
}

void DataSet::settleEdits()
{
    m_link.settleDetails();
    checkBrowseMode();
}

