#pragma once

#include "data/value.h"

#include <QElapsedTimer>
#include <QList>
#include <QPair>
#include <QPointer>

class DataSet;
class QTimer;

// How a data set and its master follow each other. A detail's parameters
// take the values of its master's columns of the same names; its rows are
// those of the master's current row. On the master's side, moves the user
// may only be passing through (a held arrow key) are gathered and the
// details follow where they stop. On the detail's side, a read of the
// master's rows that did not complete leaves the detail stale: no rows and
// nothing to act on until it has read them.
class MasterLink
{
public:
    explicit MasterLink(DataSet &own);
    MasterLink(const MasterLink &) = delete;
    MasterLink &operator=(const MasterLink &) = delete;

    void setMaster(DataSet *master);
    DataSet *master() const { return m_master; }
    // A detail's rows belong to the master's current row; without one there
    // is nothing to add them to.
    bool hasMasterRow() const;
    // A detail's column that holds its link to the master row: copied from
    // the master when a row is created, never changed afterwards.
    bool isLinkField(int column) const;
    // A detail whose last read of its master's rows did not complete (the
    // user cancelled it, the connection or the deadline failed it) holds no
    // rows and offers nothing to act on until it has read them; every action
    // on it reads them first.
    bool isStale() const { return m_stale; }
    // Reads what this detail owes its master: rows of a master row that the
    // master's gathered moves or a failed read left behind.
    void catchUp();

private:
    // The rest is the data set's own (DataSet, Navigation, RowRemoval).
    friend class DataSet;
    friend class Navigation;
    friend class RowRemoval;

    // The detail's side.
    bool masterHasRow() const;
    // Whether the master has a column of this parameter's name.
    bool links(const QString &param) const;
    // The parameters the master gives, with their values from its current
    // row (null without one).
    QList<QPair<QString, Value>> linkValues() const;
    void setStale(bool stale) { m_stale = stale; }
    // The rows of the master's current row, read when the link changed or
    // the detail is stale.
    void follow();
    // Neither the old master row's rows nor those of a link never read:
    // no rows, and so for its own details.
    void becomeStale();
    bool linkDiffers() const;

    // The master's side.
    void currentMoved(bool passing);
    void followNow();
    void followDetails();
    // Every open detail (and theirs) re-read from the server.
    void refreshDetails();
    // While deleting several rows: the details follow once, where it stops.
    void holdFollowing(bool hold) { m_holdFollowing = hold; }
    void settleDetails();
    // What is typed in the details that follow this column goes to their
    // master row before its value changes.
    void settleDetailsFollowing(const QString &column);
    // The data set closed: nothing left to follow.
    void stop();

    DataSet &m_own;
    QPointer<DataSet> m_master;
    QList<QPointer<DataSet>> m_details;
    bool m_stale = false;
    bool m_holdFollowing = false;
    QElapsedTimer m_lastMove;
    QTimer *m_followTimer;
};
