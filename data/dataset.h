#pragma once

#include "data/bookmarks.h"
#include "data/editedrow.h"
#include "data/fields.h"
#include "data/heldrows.h"
#include "data/masterlink.h"
#include "data/navigation.h"
#include "data/queryparams.h"
#include "data/rowloader.h"
#include "data/rowwriter.h"
#include "data/value.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <vector>

class Connection;

// A query result held on the client with a current row, editable and written
// back to the first table of the query's FROM list by generated statements.
// Without a connection it is an in-memory table: posts stay on the client.
//
// Parameters are written ":name" in the SQL and always travel as parameters
// (QueryParams). A detail data set follows its master: each parameter takes
// the value of the master column of the same name (MasterLink, link()).
// The columns are Fields'; the rows held and their values are HeldRows',
// read by RowLoader; writing back is the RowWriter's; the row being edited,
// and whether it is new, is EditedRow's; the moves between rows are
// Navigation's; rows by identity are Bookmarks', found again after a
// re-read by KeyLookup.
//
// The definitions go by concern: dataset.cpp (the state, open, close and
// re-reading), datasetedit.cpp (editing, new rows, posting), rowremoval.cpp
// (deleting).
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
    // only they are exposed, in this order (Fields).
    void setFields(const QList<FieldDef> &fields);
    const Fields &fields() const { return m_fields; }
    void setReadOnly(bool readOnly) { m_readOnly = readOnly; }
    bool isReadOnly() const { return m_readOnly; }

    QueryParams &params() { return m_params; }
    const QueryParams &params() const { return m_params; }

    // The master this data set follows, and what it owes it.
    MasterLink &link() { return m_link; }
    const MasterLink &link() const { return m_link; }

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

    // The rows held, their values and their changes (HeldRows).
    const HeldRows &rows() const { return m_rows; }
    int currentRow() const { return m_current; } // -1 when there is none
    void moveTo(int row);
    Navigation &navigation() { return m_navigation; }
    Bookmarks &bookmarks() { return m_bookmarks; }
    const Bookmarks &bookmarks() const { return m_bookmarks; }

    // The current row's values; while it is edited, the edited ones.
    Value value(const QString &name) const;
    Value value(int column) const { return m_rows.value(m_current, column); }
    // The current row's value as read or last saved, whatever is typed.
    Value oldValue(const QString &name) const;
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

    // Editing.
    void edit();    // an empty data set starts a new row instead
    // Throws what edit() would refuse with now, changing nothing.
    void checkEdit();
    void insert();  // new row before the current one
    void append();  // new row at the end
    void post();
    void cancel();
    void remove();
    // The details' edits first (and theirs), then this row's: a row being
    // edited is posted when the user changed anything in it and dropped
    // when not (a new row holding only its link to the master is dropped).
    // What runs before the current row is left or the rows are replaced.
    void settleEdits();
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
    // Runs in a new row's insert, given the row's columns (that the row it
    // hangs on is still there, say); what it throws rolls the insert back
    // and reaches the user, the row staying as typed.
    RowWriter::AlongInsert alongInsert;

signals:
    // The rows' own changes are told by rows().
    void currentRowChanged(int row);
    void stateChanged(DataSet::State state);
    // The details' delayed following failed; whoever shows errors says so.
    void deferredError(const QString &message);

private:
    friend class HeldRows; // the edited row's values stand for the stored ones
    friend class ColumnReader;
    friend class MasterLink;
    friend class Navigation;
    friend class Bookmarks;
    friend class KeyLookup;
    friend class RowLoader;
    friend class RowRemoval;

    // Every change of state goes through here: whether the data set is
    // open, and the operation of the row being edited (leaving Edit or
    // Insert drops what was typed). `meanwhile` runs once the state is set
    // and before anyone hears of it: rows that come or go with
    // the change are announced first. With Follow::Details the details then
    // follow the values the row now shows.
    enum class Follow { No, Details };
    void setState(State state, Follow follow = Follow::No,
                  const std::function<void()> &meanwhile = {});

    // What an operation needs, checked in this order; each missing one
    // throws what the user reads.
    enum Need { Active = 1, MasterRow = 2, Modifiable = 4, Editing = 8 };
    void require(int needs) const;
    // A new row at this position (atEnd: after the last), being typed.
    void addRow(bool atEnd);
    void writeBack();

    Connection *m_connection;
    QString m_sql;
    QueryParams m_params;
    Fields m_fields;
    HeldRows m_rows;
    RowLoader m_loader;
    int m_current = -1;
    bool m_active = false;
    bool m_readOnly = false;
    EditedRow m_edit;                  // the row being edited and how (edit, new row)
    RowWriter m_writer;
    MasterLink m_link;
    Navigation m_navigation;
    Bookmarks m_bookmarks;
};
