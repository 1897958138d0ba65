#pragma once

#include "data/datasetmodel.h"
#include "data/value.h"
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
// filtered, sorted or grouped read once into a column cache (distinct values
// where there are few, else the cells' bytes), kept in step with the data
// set and released a while after it is no longer used. Find reads the cells
// where they lie. What the user starts (filter, sort, group, find) runs with
// the windows painting and the progress window after a while; a cancel
// leaves the rows as they were.
class PresentationModel : public QAbstractItemModel
{
    Q_OBJECT
public:
    explicit PresentationModel(QObject *parent = nullptr);
    ~PresentationModel() override;

    // A check box in words, where a text stands for it (group rows, copied
    // cells): as the clerk reads it.
    static QString checkStateText(bool checked);

    void setSourceModel(DataSetModel *source);
    DataSetModel *sourceModel() const { return m_source; }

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
    // Reads one more find column ahead of the typing; false when all are
    // ready. Find reads each cell where it lies, so there is nothing to read.
    bool prepareFindColumn();

    void setStyleSheetData(const GridStyleSheet *sheet);
    const GridStyleSheet *styleSheetData() const { return m_sheet; }

    // Data rows in presented order (group rows not counted).
    int presentedRowCount() const;
    int ordinalOf(int sourceRow) const; // -1 when not presented
    int sourceRowAt(int ordinal) const;
    QModelIndex indexOfSourceRow(int sourceRow, int column = 0) const;
    int sourceRow(const QModelIndex &index) const; // -1 for group rows
    bool isGroupRow(const QModelIndex &index) const;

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
    struct Node;
    struct ColumnCache;
    struct FindColumn;

    DataSet *dataSet() const;
    int sourceRowCount() const;
    void rebuild();
    void rebuildOrRestore(const QString &waitText, const std::function<void()> &restore);
    void checkpoint() const; // throws when the user cancelled
    std::vector<int> computeOrder() const;
    bool passes(int sourceRow) const;
    void prepareFilters(bool verdicts);
    void prepareFindScan();
    std::vector<char> scanFind();
    char findInRow(int sourceRow, std::vector<char16_t> &buffer) const;
    bool findInCell(FindColumn &f, int sourceRow, std::vector<char16_t> &buffer) const;
    void refindRow(int sourceRow);
    std::unique_ptr<Node> buildTree(std::vector<int> rows) const;
    void buildLevel(Node *node, std::vector<int>::const_iterator begin,
                    std::vector<int>::const_iterator end, int level,
                    const std::vector<const ColumnCache *> &caches) const;
    void indexTree();
    const ColumnCache &cache(int column, bool texts) const;
    const ColumnCache &rankedCache(int column) const;
    void buildTextCache(ColumnCache &c, int column) const;
    void setCell(ColumnCache &c, int column, int row, const Value &v, bool inserted) const;
    Value cellValue(int sourceRow, int column) const;
    void releaseUnusedCaches();
    Node *nodeOf(const QModelIndex &parent) const;
    QModelIndex indexOfNode(Node *node) const;
    Node *leafOf(int sourceRow) const;
    void removePresented(int sourceRow);
    bool inItsGroup(int sourceRow) const;

    void sourceReset();
    void sourceRowsInserted(const QModelIndex &parent, int first, int last);
    void sourceRowsRemoved(const QModelIndex &parent, int first, int last);
    void sourceDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight);

    QPointer<DataSetModel> m_source;
    const GridStyleSheet *m_sheet = nullptr;

    std::unique_ptr<Node> m_root;
    std::vector<Node *> m_leaves;   // nodes holding data rows, in order
    std::vector<int> m_slot;        // source row -> position in its leaf, -1 when hidden
    std::vector<Node *> m_leafOf;   // source row -> leaf; empty when not grouped

    std::vector<int> m_order;       // every source row in sort order; empty: natural
    bool m_orderValid = true;
    int m_sortColumn = -1;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;

    QStringList m_filterRowTexts;
    QList<FilterCondition> m_conditions;
    QList<int> m_groupColumns;
    int m_pinned = -1;              // new row shown whatever the filter says, until posted

    QString m_findText;
    QString m_findNeedle;           // folded
    QList<int> m_findColumns;
    mutable std::vector<FindColumn> m_findScan; // the find's columns, while the bar is open
    QByteArray m_findAscii;         // the needle, when it is plain ASCII
    std::vector<char> m_findRows;   // per source row: whether it holds the needle
    QString m_findRowsNeedle;       // what m_findRows was found for
    Wait *m_wait = nullptr;         // while the user's change is worked out
    bool m_rebuildAgain = false;    // asked for again meanwhile

    // Filters prepared for one pass.
    struct ActiveTest
    {
        int column;
        CellPredicate predicate;
        const ColumnCache *cache;
        std::vector<bool> verdicts; // per value id, when prepared for a whole pass
        mutable std::vector<QChar> buffer; // a raw cell's text

        bool matches(int sourceRow) const;
    };
    std::vector<ActiveTest> m_rowTests;
    std::vector<std::vector<ActiveTest>> m_conditionGroups; // OR of ANDs

    mutable std::vector<std::unique_ptr<ColumnCache>> m_caches;
    mutable quint64 m_useTick = 0;
};
