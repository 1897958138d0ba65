#include "data/datasetmodel.h"

#include "data/dataset.h"
#include "data/error.h"
#include "data/result.h"

#include <QLocale>
#include <QMetaObject>

DataSetModel::DataSetModel(DataSet *dataSet, QObject *parent)
    : QAbstractTableModel(parent), m_dataSet(dataSet)
{
    const HeldRows *rows = &dataSet->rows();
    connect(rows, &HeldRows::rowsReset, this, &DataSetModel::reset);
    connect(rows, &HeldRows::rowInserted, this, &DataSetModel::rowInserted);
    connect(rows, &HeldRows::rowRemoved, this, &DataSetModel::rowRemoved);
    connect(rows, &HeldRows::rowChanged, this, &DataSetModel::rowChanged);
    m_rows = dataSet->isActive() ? dataSet->rows().count() : 0;
    m_columns = dataSet->fields().count();
}

QString DataSetModel::displayText(const Value &value, FieldKind kind)
{
    if (value.isNull())
        return {};
    switch (kind) {
    case FieldKind::Boolean:
    case FieldKind::Bytes:
        return {};
    case FieldKind::Date:
        if (value.is<QDate>())
            return QLocale().toString(value.get<QDate>(), QLocale::ShortFormat);
        break;
    case FieldKind::Timestamp:
        if (value.is<Timestamp>()) {
            // "Long time" without a zone: a timestamp column has none.
            static const QString timeFormat =
                QLocale().timeFormat(QLocale::LongFormat).remove(u't').trimmed();
            const Timestamp &t = value.get<Timestamp>();
            return QLocale().toString(t.date(), QLocale::ShortFormat) + u' '
                   + QLocale().toString(t.time(), timeFormat);
        }
        break;
    case FieldKind::Memo:
        if (value.is<QString>() && value.get<QString>().contains(u'\n')) {
            // One line per row: the breaks show as spaces, the editor keeps them.
            QString text = value.get<QString>();
            text.replace(QStringLiteral("\r\n"), QStringLiteral(" ")).replace(u'\n', u' ');
            return text;
        }
        break;
    default:
        break;
    }
    return value.toString();
}

int DataSetModel::dataSetRow(int row) const
{
    if (m_pendingRow < 0 || row < m_pendingRow)
        return row;
    if (m_pendingShift > 0)
        return row + 1;
    return row == m_pendingRow ? -1 : row - 1;
}

int DataSetModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

int DataSetModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_columns;
}

QVariant DataSetModel::data(const QModelIndex &index, int role) const
{
    // Views ask from inside paint events, where an exception must not pass:
    // the cell says that it could not be read, never shows an empty or a 0
    // in place of its value, and why is told once, after the paint.
    QString message;
    try {
        return cellData(index, role);
    } catch (const Error &e) {
        message = e.message();
    } catch (const std::exception &e) {
        message = QString::fromUtf8(e.what());
    }
    noteUnreadable(message);
    if (role == Qt::DisplayRole)
        return QString::fromLatin1(unreadableCellText);
    // Pointed at, the cell says what the server sent and as what.
    if (role == Qt::ToolTipRole)
        return message;
    return {};
}

void DataSetModel::noteUnreadable(const QString &message) const
{
    // Once per column and reason: a column whose type changed on the server
    // holds many values, and one message says it for all of them.
    const qsizetype where = message.indexOf(QLatin1String(" din coloana "));
    const QString about = where < 0 ? message : message.mid(where);
    if (m_reported.contains(about))
        return;
    m_reported.insert(about);
    auto *self = const_cast<DataSetModel *>(this);
    QMetaObject::invokeMethod(self, [self, message] { emit self->readFailed(message); },
                              Qt::QueuedConnection);
}

QVariant DataSetModel::cellData(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.column() >= m_dataSet->fields().count())
        return {};
    const FieldKind kind = m_dataSet->fields().at(index.column()).kind;
    if (role == KindRole)
        return int(kind);
    if (role != Qt::DisplayRole && role != Qt::EditRole && role != ValueRole
        && !(role == Qt::CheckStateRole && kind == FieldKind::Boolean)
        && role != Qt::TextAlignmentRole && role != HasContentRole
        && !(role == Qt::ToolTipRole && kind != FieldKind::Bytes))
        return {};
    if (role == HasContentRole || (kind == FieldKind::Bytes && role == Qt::DisplayRole)) {
        // Answered without decoding: a document may be many megabytes.
        const int row = dataSetRow(index.row());
        if (role == Qt::DisplayRole)
            return QString();
        if (kind == FieldKind::Bytes)
            return !m_dataSet->rows().bytesView(row, index.column()).isEmpty();
        return !m_dataSet->rows().isNull(row, index.column());
    }
    if (role == Qt::TextAlignmentRole) {
        switch (kind) {
        case FieldKind::Integer:
        case FieldKind::BigInt:
        case FieldKind::Float:
            return QVariant(Qt::AlignRight | Qt::AlignVCenter);
        default:
            return {};
        }
    }
    const int row = dataSetRow(index.row());
    if (row < 0 || row >= m_dataSet->rows().count())
        return {};
    const Value v = m_dataSet->rows().value(row, index.column());
    switch (role) {
    case Qt::DisplayRole:
        return displayText(v, kind);
    case Qt::EditRole:
        return v.toVariant();
    case ValueRole:
        return QVariant::fromValue(v);
    case Qt::ToolTipRole:
        return {}; // only an unreadable value has one
    case Qt::CheckStateRole:
        // Null shows greyed.
        return v.isNull() ? Qt::PartiallyChecked : (v.toBool() ? Qt::Checked : Qt::Unchecked);
    }
    return {};
}

QVariant DataSetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && section >= 0 && section < m_dataSet->fields().count()) {
        if (role == Qt::DisplayRole)
            return m_dataSet->fields().at(section).name;
        if (role == KindRole)
            return int(m_dataSet->fields().at(section).kind);
    }
    return QAbstractTableModel::headerData(section, orientation, role);
}

void DataSetModel::setColumnLocked(const QString &name, bool locked)
{
    if (locked)
        m_lockedColumns.insert(name);
    else
        m_lockedColumns.remove(name);
}

Qt::ItemFlags DataSetModel::flags(const QModelIndex &index) const
{
    if (!index.isValid() || index.model() != this)
        return Qt::NoItemFlags;
    return cellFlags(index.row(), index.column());
}

Qt::ItemFlags DataSetModel::cellFlags(int row, int column) const
{
    // A tree view asks this of every row as it lays a million out: the
    // cheap answers come first.
    if (row < 0 || row >= m_rows || column < 0 || column >= m_columns)
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
    if (column >= m_dataSet->fields().count() || m_dataSet->isReadOnly())
        return f;
    const FieldDef &field = m_dataSet->fields().at(column);
    if (!field.readOnly && (m_lockedColumns.isEmpty() || !m_lockedColumns.contains(field.name))
        && !m_dataSet->link().isLinkField(column))
        f |= Qt::ItemIsEditable;
    return f;
}

bool DataSetModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || index.column() >= m_dataSet->fields().count())
        return false;
    if (role != Qt::EditRole && role != ValueRole && role != Qt::CheckStateRole)
        return false;
    // Qt calls in here from a view; a refusal must not travel further as an
    // exception, so it leaves as a signal the grid shows.
    try {
        const int column = index.column();
        const FieldKind kind = m_dataSet->fields().at(column).kind;
        Value v;
        if (role == ValueRole)
            v = value.value<Value>();
        else if (role == Qt::CheckStateRole)
            v = Value(value.toInt() == Qt::Checked);
        else
            v = Value::fromVariant(value, kind);
        if (m_dataSet->currentRow() != index.row()) {
            // Moving settles the row being edited, which may drop or re-read
            // rows: the value goes to the row it was typed into or nowhere.
            const quint64 row = m_dataSet->bookmarks().of(index.row());
            m_dataSet->moveTo(index.row());
            if (!row || m_dataSet->bookmarks().current() != row)
                return false;
        }
        if (!m_dataSet->isEditing())
            m_dataSet->edit();
        m_dataSet->setValue(column, v);
        return true;
    } catch (const Error &e) {
        emit editFailed(e.message());
    } catch (const std::exception &e) {
        emit editFailed(QString::fromUtf8(e.what()));
    }
    return false;
}

void DataSetModel::reset()
{
    m_reported.clear(); // new rows: what cannot be read is told again
    beginResetModel();
    m_rows = m_dataSet->isActive() ? m_dataSet->rows().count() : 0;
    m_columns = m_dataSet->fields().count();
    endResetModel();
}

void DataSetModel::rowInserted(int row)
{
    m_pendingRow = row;
    m_pendingShift = 1;
    beginInsertRows({}, row, row);
    m_pendingRow = -1;
    ++m_rows;
    endInsertRows();
}

void DataSetModel::rowRemoved(int row)
{
    m_pendingRow = row;
    m_pendingShift = -1;
    beginRemoveRows({}, row, row);
    m_pendingRow = -1;
    --m_rows;
    endRemoveRows();
}

void DataSetModel::rowChanged(int row)
{
    if (row >= 0 && row < m_rows)
        emit dataChanged(index(row, 0), index(row, m_columns - 1));
}
