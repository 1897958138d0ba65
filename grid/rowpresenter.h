#pragma once

#include "grid/columnindex.h"
#include "grid/filterpass.h"
#include "grid/findscan.h"
#include "grid/grouptree.h"
#include "grid/rowfilter.h"

#include <QList>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <vector>

class DataSet;
class DataSetModel;

// What a grid presents of a data set model's rows, worked out from the
// user's settings: the sort order, the filter row, the filter builder and
// the find bar's pass, then the groups. Knows no item model: the
// presentation model asks for the rows, shows them, and reports the
// source's changes so that the order, the columns' indexes and what find
// found keep in step.
class RowPresenter
{
public:
    struct Settings
    {
        QStringList filterRowTexts; // one per column; empty: no condition
        QList<FilterCondition> conditions;
        int sortColumn = -1;        // -1: the data set's order
        Qt::SortOrder sortOrder = Qt::AscendingOrder;
        QList<int> groupColumns;
        QString findText;
        QString findNeedle;         // folded
        QList<int> findColumns;
    };
    // The rows for the settings, worked out before anything shown changes.
    struct Outcome
    {
        GroupTree tree;
        std::vector<int> order;
        bool newOrder = false;
    };
    using Poll = std::function<void()>;
    using Progress = std::function<void(qint64 done, qint64 total)>;

    // poll is called between pieces of long work and stops it by throwing;
    // progress tells how far the find's pass is.
    RowPresenter(Poll poll, Progress progress);

    void setSource(const DataSetModel *source);
    Settings settings;

    // Whether the sort order kept is the settings' (false: worked out again).
    bool orderValid() const { return m_orderValid; }
    void setOrderValid(bool valid) { m_orderValid = valid; }
    // A row shown whatever the filters say (-1: none).
    int pinned() const { return m_pinned; }
    void pin(int sourceRow) { m_pinned = sourceRow; }
    // True while the work in hand may start again for new settings (not
    // while a column is read and indexed, which they do not change).
    bool restartable() const { return m_restartable; }

    // Throws what poll throws; the rows shown and what find kept stay.
    Outcome workOut();
    // The outcome is shown from now on: its tree, indexed.
    GroupTree take(Outcome &&outcome);

    // The source's rows read anew, inserted, removed or changed.
    void sourceReset();
    void rowsInserted(int first, int last);
    void rowsRemoved(int first, int last);
    void rowChanged(int row);
    // Whether a changed row still meets the filters and the find.
    bool stillPasses(int row) const;
    // Whether a row's values still belong to its groups in tree.
    bool inItsGroup(const GroupTree &tree, int row) const;
    // What find keeps per row for its text, made a piece of about
    // pieceRows rows at a time; true once made (or nothing to make).
    bool makeFindLetters(size_t pieceRows);
    // The find bar emptied: the rows found are let go; closed
    // (columnsToo): what it kept of the columns too.
    void releaseFind(bool columnsToo);

private:
    DataSet *dataSet() const;
    int sourceRowCount() const;
    std::vector<int> computeOrder() const;
    bool passes(int sourceRow) const;
    bool passes(int sourceRow, int editedRow) const;
    int editedRow() const; // -1: none
    std::vector<int> passingRows(const std::vector<int> &sorted);
    void prepareFilters(bool verdicts) const;
    std::vector<char> scanFind();
    void refindRow(int sourceRow);
    GroupTree buildTree(std::vector<int> rows) const;
    ColumnIndex &index(int column, bool texts = false) const;
    ColumnIndex &rankedIndex(int column) const;
    void releaseUnusedIndexes();

    Poll m_poll;
    Progress m_progress;
    QPointer<const DataSetModel> m_source;

    std::vector<int> m_order;       // every source row in sort order; empty: natural
    bool m_orderValid = true;
    int m_pinned = -1;              // shown whatever the filter says: a new row until posted, or kept in sight
    bool m_restartable = false;
    mutable FilterPass m_filters;   // prepared for one pass
    FindScan m_findScan;            // the find's columns, while the bar is open
    FoundRows m_found;
    mutable ColumnIndexes m_indexes;
};
