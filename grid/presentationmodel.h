#pragma once

#include "data/datasetmodel.h"
#include "data/value.h"
#include "grid/columnindex.h"
#include "grid/filterpass.h"
#include "grid/findscan.h"
#include "grid/grouptree.h"
#include "grid/rowfilter.h"

#include <QAbstractItemModel>
#include <QPointer>
#include <functional>
#include <memory>
#include <vector>

class DataSet;
class DataSetModel;
class Wait;
struct GridStyleSheet;

// What a grid presents of a data set model: rows that pass the filter row
// and the filter builder, in the sort order, grouped in levels when asked.
// A group row is a row whose column-0 item has children; its text is the
// column-0 display text. Data rows answer every role of the source model,
// plus the grid's colours, fonts and alternating rows.
//
// Built for million-row data sets: plain index vectors, and the columns being
// filtered, sorted or grouped copied once by the data set (ColumnCopy) and
// indexed (ColumnIndex), kept in step with the data set and released a while
// after they are no longer used. The model holds the settings and follows
// the source; the column indexes (ColumnIndexes), the filter pass
// (FilterPass), find (FindScan, FoundRows), the groups (GroupTree) and the
// sort order's upkeep (RowOrder) do the work. What the user starts (filter,
// sort, group, find) runs with the windows painting and the progress window
// after a while; a cancel leaves the rows as they were.
class PresentationModel : public QAbstractItemModel
{
    Q_OBJECT
public:
    explicit PresentationModel(QObject *parent = nullptr);
    ~PresentationModel() override;

    // Rows read again under a wait are worked out in pieces from this many
    // on (tests lower it).
    static int piecesFrom();
    static void setPiecesFrom(int rows);

    void setSourceModel(DataSetModel *source);

    // Filter row: one text per column; empty drops the condition.
    void setFilterRowText(int column, const QString &text);
    QString filterRowText(int column) const;
    bool hasFilterRowConditions() const;
    // Filter builder; throws Error when an operand cannot be read.
    void setConditions(const QList<FilterCondition> &conditions);
    QList<FilterCondition> conditions() const { return m_conditions; }

    // -1 restores the data set's order.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
    int sortColumn() const { return m_sortColumn; }
    Qt::SortOrder sortOrder() const { return m_sortOrder; }

    void setGroupColumns(const QList<int> &columns);
    QList<int> groupColumns() const { return m_groupColumns; }

    // The find bar: only rows whose display text in one of the columns
    // holds the text, letter case and diacritics ignored; empty shows all.
    // Applies with the filters.
    void setFindText(const QString &text, const QList<int> &columns);
    QString findText() const { return m_findText; }
    QString foldedFindText() const { return m_findNeedle; }
    QList<int> findColumns() const { return m_findColumns; }

    void setStyleSheetData(const GridStyleSheet *sheet);
    const GridStyleSheet *styleSheetData() const { return m_sheet; }

    // True while a change is being worked out: a change asked for meanwhile
    // (a key typed into the filter row) is taken up by that work, which
    // starts again with it.
    bool isWorking() const { return m_wait != nullptr; }

    // A row shown whatever the filters say from the next change on (-1:
    // none): a row that cannot be left yet, its typed rows unsettled.
    void keepInSight(int sourceRow) { m_pinned = sourceRow; }

    // Data rows in presented order (group rows not counted).
    int presentedRowCount() const;
    int ordinalOf(int sourceRow) const; // -1 when not presented
    int sourceRowAt(int ordinal) const;
    QModelIndex indexOfSourceRow(int sourceRow, int column = 0) const;
    int sourceRow(const QModelIndex &index) const; // -1 for group rows
    bool isGroupRow(const QModelIndex &index) const;
    // The value a group row stands for (null for data rows).
    Value groupValue(const QModelIndex &index) const;

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    bool hasChildren(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // Bytes held besides the data set, for the memory benchmark.
    size_t memoryUsage() const;

signals:
    // A sort was cancelled: the order is the one before it.
    void sortCancelled();

private:
    using Node = GroupTree::Node;

    DataSet *dataSet() const;
    int sourceRowCount() const;
    void rebuild();
    void rebuildOrRestore(const QString &waitText, const std::function<void()> &restore);
    void checkpoint() const; // throws when the user cancelled
    std::vector<int> computeOrder() const;
    bool passes(int sourceRow) const;
    void prepareFilters(bool verdicts) const;
    std::vector<char> scanFind();
    void refindRow(int sourceRow);
    GroupTree buildTree(std::vector<int> rows) const;
    ColumnIndex &index(int column, bool texts = false) const;
    ColumnIndex &rankedIndex(int column) const;
    void releaseUnusedIndexes();
    Node *nodeOf(const QModelIndex &parent) const;
    QModelIndex indexOfNode(Node *node) const;
    void removePresented(int sourceRow);

    void sourceReset();
    void sourceRowsInserted(const QModelIndex &parent, int first, int last);
    void sourceRowsRemoved(const QModelIndex &parent, int first, int last);
    void sourceDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight);

    QPointer<DataSetModel> m_source;
    const GridStyleSheet *m_sheet = nullptr;

    GroupTree m_tree;

    std::vector<int> m_order;       // every source row in sort order; empty: natural
    bool m_orderValid = true;
    int m_sortColumn = -1;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;

    QStringList m_filterRowTexts;
    QList<FilterCondition> m_conditions;
    QList<int> m_groupColumns;
    int m_pinned = -1;              // shown whatever the filter says: a new row until posted, or kept in sight
    mutable FilterPass m_filters;   // prepared for one pass

    QString m_findText;
    QString m_findNeedle;           // folded
    QList<int> m_findColumns;
    FindScan m_findScan;            // the find's columns, while the bar is open
    FoundRows m_found;
    Wait *m_wait = nullptr;         // while the user's change is worked out
    Wait *m_readWait = nullptr;     // a re-read's, served between pieces
    bool m_rebuildAgain = false;    // asked for again meanwhile
    mutable bool m_restartable = false; // the work in hand may start again for new settings

    mutable ColumnIndexes m_indexes;
};
