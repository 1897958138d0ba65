#pragma once

#include "data/editedrow.h"
#include "data/masterlink.h"
#include "data/rowwriter.h"
#include "data/value.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <vector>

class ColumnCopies;
class ColumnCopy;
class Connection;
class Result;

// A query result held on the client with a current row, editable and written
// back to the first table of the query's FROM list by generated statements.
// Without a connection it is an in-memory table: posts stay on the client.
//
// Parameters are written ":name" in the SQL and always travel as parameters.
// A detail data set follows its master: each parameter takes the value of the
// master column of the same name (see MasterLink). Writing back is the
// RowWriter's; the row being edited, and whether it is new, is EditedRow's.
//
// The definitions go by concern: dataset.cpp (fields, parameters, the master,
// the state, open and close), datasetread.cpp (reading and re-reading the
// rows, their values), datasetnavigation.cpp (the current row, bookmarks),
// datasetedit.cpp (editing, new rows, posting, deleting).
class DataSet : public QObject
{
    Q_OBJECT
public:
    enum class State { Inactive, Browse, Edit, Insert };
    Q_ENUM(State)

    // Refusing events: throw Error to refuse; nothing has changed then.
    using Hook = std::function<void()>;

    DataSet(Connection *connection, const QString &sql, QObject *parent = nullptr);
    ~DataSet() override;

    Connection *connection() const { return m_connection; }
    QString sql() const { return m_sql; }

    // Declared fields: opening fails when the result lacks one of them, and
    // only they are exposed, in this order. Without declarations every result
    // column is exposed with the kind its server type suggests.
    void setFields(const QList<FieldDef> &fields);
    int fieldCount() const { return int(m_fields.size()); }
    const FieldDef &field(int column) const { return m_fields.at(column); }
    int fieldIndex(const QString &name) const; // -1 when absent
    void setReadOnly(bool readOnly) { m_readOnly = readOnly; }
    bool isReadOnly() const { return m_readOnly; }
    bool canModify() const;

    QStringList paramNames() const;
    void setParam(const QString &name, const Value &value);
    Value param(const QString &name) const;

    void setMaster(DataSet *master);
    // A detail's column that holds its link to the master row: copied from
    // the master when a row is created, never changed afterwards.
    bool isLinkField(int column) const;
    DataSet *master() const { return m_link.master(); }
    // A detail's rows belong to the master's current row; without one there
    // is nothing to add them to.
    bool hasMasterRow() const;
    // A detail whose last read of its master's rows did not complete (the
    // user cancelled it, the connection or the deadline failed it) holds no
    // rows and offers nothing to act on until it has read them; every action
    // on it reads them first.
    bool isStale() const { return m_link.isStale(); }
    // Reads what this detail owes its master: rows of a master row that the
    // master's gathered moves or a failed read left behind.
    void catchUp();

    // Lifecycle.
    void open();
    void close();
    void refresh(); // re-read, back to the row with the same key values
    // This data set and every detail under it re-read, each back on its
    // current row by key: what another clerk saved meanwhile, at every level.
    void refreshWithDetails();
    bool isActive() const { return m_active; }
    // Browse, or what the row being edited is (EditedRow's operation).
    State state() const;
    bool isEditing() const { return m_active && m_edit.isEditing(); }

    // Rows and the current row.
    int rowCount() const { return int(m_rows.size()); }
    bool isEmpty() const { return m_rows.empty(); }
    int currentRow() const { return m_current; } // -1 when there is none
    void moveTo(int row);
    // A move the user may only be passing through (a held arrow key): the
    // first after a pause updates the details at once, the ones following
    // within followPauseMs are gathered and the details follow the row
    // where the moves stop (meanwhile they show no rows).
    void stepTo(int row);
    static constexpr int followPauseMs = 150;
    // Details that wait for the moves to stop follow now.
    void followNow();
    void first();
    void prior();
    void next();
    void last();
    bool isFirst() const { return m_current <= 0; }
    bool isLast() const { return m_current >= rowCount() - 1; }

    // Values. While a row is edited, its values are the edited ones.
    Value value(int row, int column) const;
    Value value(const QString &name) const; // current row
    Value value(int column) const { return value(m_current, column); }
    bool isNull(int row, int column) const;
    // A bytes cell where it lies, without copying a large document; valid
    // until the rows change. Empty for null.
    QByteArrayView bytesView(int row, int column) const;
    // A column's cells in one block for passes over every row, kept current
    // while it is held (data/columns.h); poll as ColumnCopy takes it.
    std::shared_ptr<const ColumnCopy> copyColumn(int column,
                                                 const std::function<void()> &poll = {}) const;
    void setValue(int column, const Value &value); // current row, while editing
    void setValue(const QString &name, const Value &value);
    // A value not held in the row but sent when the row is written (a
    // document read from its file piece by piece as it goes to the server).
    // While the row is edited, shown stands for it; send runs in the row's
    // transaction, after the row statement, given the row's key as written
    // (a failure there leaves the row unwritten and still being edited).
    using Deferred = DeferredValue;
    void setDeferred(int column, const Value &shown, Deferred deferred);
    // The deferred value of a column of the row being edited; null when none.
    const Deferred *deferred(int column) const;
    // Whether the user changed anything in the row being edited; a new row
    // holding only what it was created with (its link to the master) is not.
    bool isModified() const { return isEditing() && m_edit.modified; }

    // Editing.
    void edit();    // an empty data set starts a new row instead
    // Throws what edit() would refuse with now, changing nothing.
    void checkEdit();
    void insert();  // new row before the current one
    void append();  // new row at the end
    void post();
    void cancel();
    void remove();
    // Posts a modified row being edited, drops an unmodified one.
    void checkBrowseMode();
    // The same for the details first (and theirs), then for this row: what
    // runs before the current row is left or the rows are replaced.
    void settleEdits();

    // A view that hides rows (a grid's filter) answers which row can be
    // current: the row itself when shown, else the first shown row, -1 when
    // none is shown. The current row is always one the view shows.
    using ShownRow = std::function<int(int row)>;
    void setShownRow(ShownRow shownRow) { m_shownRow = std::move(shownRow); }
    // After the view hid or showed rows: leaves a hidden current row for the
    // first shown one (settling its edit first), or for no row at all.
    void keepCurrentShown();

    // Rows by identity. A bookmark names one row for as long as it exists:
    // rows inserted or removed around it do not change it, and a re-read
    // finds the current row and the held rows again by their key. A row
    // number is good only until the next call that may re-read, drop or move
    // rows.
    quint64 bookmark() const; // of the current row; 0 for none
    quint64 bookmarkOf(int row) const;
    int rowOf(quint64 bookmark) const; // -1 when the row is gone
    bool gotoBookmark(quint64 bookmark);
    // Keeps the bookmarks of these rows across re-reads while it lives.
    class Hold
    {
    public:
        Hold(DataSet *dataSet, const QList<quint64> &bookmarks);
        ~Hold();
        Hold(const Hold &) = delete;
        Hold &operator=(const Hold &) = delete;

    private:
        QPointer<DataSet> m_dataSet;
        QList<quint64> m_bookmarks;
    };
    // Deletes the rows named, after settling what is being edited (a new
    // row being typed is posted first when it was changed, dropped when
    // not). Each row runs the before-delete rule as the current row. A named
    // row that no longer exists, or that the view no longer shows, is not
    // deleted and is reported once all others are; nothing else is deleted
    // in its place.
    void removeRows(const QList<quint64> &bookmarks);

    Hook beforeEdit;
    Hook beforeInsert;
    Hook beforeDelete;
    Hook afterPost;
    // Runs in a delete's transaction once the row is gone, given its key (a
    // count of the rows that hang on it, say); what it throws rolls the
    // delete back and reaches the user.
    RowWriter::AlongDelete alongDelete;

signals:
    void rowsReset();                 // every row replaced (open, re-read, close)
    void rowChanged(int row);         // values of one row changed
    void rowInserted(int row);
    void rowRemoved(int row);
    void currentRowChanged(int row);
    void stateChanged(DataSet::State state);
    // The details' delayed following failed; whoever shows errors says so.
    void deferredError(const QString &message);

private:
    friend class ColumnReader; // reads the rows where they lie
    friend class MasterLink;

    struct Row
    {
        int source = -1; // row of the result; -1 for rows that exist only here
        quint64 id = 0;
        // Set once the row was posted or created here; until then its values
        // are decoded from the result on demand.
        std::shared_ptr<std::vector<Value>> values;
    };

    // Every change of state goes through here: whether the data set is
    // open, and the operation of the row being edited (leaving Edit or
    // Insert drops what was typed). `meanwhile` runs once the state is set
    // and before anyone hears of it: rows that come or go with
    // the change are announced first. With Follow::Details the details then
    // follow the values the row now shows.
    enum class Follow { No, Details };
    void setState(State state, Follow follow = Follow::No,
                  const std::function<void()> &meanwhile = {});

    void requireActive() const;
    void requireMasterRow() const;
    void requireEditing() const;
    void requireModifiable() const;
    void loadRows();
    void loadRows(const QList<Value> &params);
    // After the rows were replaced: the row to be current, or the first
    // shown after it.
    void showRows(int current);
    // No rows: those of a stale detail (Browse) or a closed data set.
    void dropRows(State state);
    // From this many rows a re-read lets the old rows go as it starts.
    static constexpr int releaseBeforeReadFrom = 200000;
    void setCurrent(int row, bool force = false, bool passing = false);
    void moveTo(int row, bool passing);
    int shownRow(int row) const;
    void addRow(bool atEnd);
    void startNewRow(int position);
    void writeBack();
    QList<Value> keyValues(int row);
    Value storedValue(int row, int column) const;
    quint64 rowId(int row) const;
    void deleteCurrentFromServer();

    Connection *m_connection;
    QString m_sql;
    QString m_execSql;                 // with $n in place of :name
    QStringList m_paramOrder;          // name of $1, $2, ...
    QHash<QString, Value> m_params;
    QList<FieldDef> m_fields;
    bool m_declared = false;
    std::vector<int> m_resultColumn;   // field -> result column
    std::shared_ptr<Result> m_result;
    std::vector<Row> m_rows;
    int m_current = -1;
    bool m_active = false;
    bool m_readOnly = false;
    quint64 m_nextRowId = 1;
    QList<quint64> m_held;             // bookmarks kept across re-reads
    EditedRow m_edit;                  // the row being edited and how (edit, new row)
    RowWriter m_writer;
    MasterLink m_link;
    ShownRow m_shownRow;
    std::unique_ptr<ColumnCopies> m_copies;
};
