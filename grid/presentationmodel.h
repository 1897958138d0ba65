#pragma once

#include "data/datasetmodel.h"
#include "data/value.h"
#include "grid/grouptree.h"
#include "grid/rowpresenter.h"

#include <QAbstractItemModel>
#include <QPointer>
#include <QTimer>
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
// after they are no longer used. The model shows the rows and follows the
// source; RowPresenter holds the settings and works the rows out (with the
// column indexes, the filter pass, find, the groups and the sort order's
// upkeep). What the user starts (filter, sort, group, find) runs with the
// windows painting and the progress window after a while; a cancel leaves
// the rows as they were.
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
    QString filterRowText(int column) const { return settings().filterRowTexts.value(column); }
    bool hasFilterRowConditions() const;
    // Filter builder; throws Error when an operand cannot be read.
    void setConditions(const QList<FilterCondition> &conditions);
    QList<FilterCondition> conditions() const { return settings().conditions; }

    // -1 restores the data set's order.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    void setGroupColumns(const QList<int> &columns);

    // The find bar: only rows whose display text in one of the columns
    // holds the text, letter case and diacritics ignored; empty shows all.
    // Applies with the filters.
    void setFindText(const QString &text, const QList<int> &columns);
    QString findText() const { return settings().findText; }
    // Everything the user set: the filters, the order, the grouping, the find.
    const RowPresenter::Settings &settings() const { return m_rows.settings; }

    void setStyleSheetData(const GridStyleSheet *sheet);
    const GridStyleSheet *styleSheetData() const { return m_sheet; }

    // True while a change is being worked out: a change asked for meanwhile
    // (a key typed into the filter row) is taken up by that work, which
    // starts again with it.
    bool isWorking() const { return m_wait != nullptr; }

    // A row shown whatever the filters say from the next change on (-1:
    // none): a row that cannot be left yet, its typed rows unsettled.
    void keepInSight(int sourceRow) { m_rows.pin(sourceRow); }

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
    Node *nodeOf(const QModelIndex &parent) const;
    QModelIndex indexOfNode(Node *node) const;
    void removePresented(int sourceRow);

    void sourceReset();
    void sourceRowsInserted(const QModelIndex &parent, int first, int last);
    void sourceRowsRemoved(const QModelIndex &parent, int first, int last);
    void sourceDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight);
    void makeFindLetters();

    QPointer<DataSetModel> m_source;
    const GridStyleSheet *m_sheet = nullptr;

    GroupTree m_tree;
    RowPresenter m_rows;
    Wait *m_wait = nullptr;         // while the user's change is worked out
    Wait *m_readWait = nullptr;     // a re-read's, served between pieces
    bool m_rebuildAgain = false;    // asked for again meanwhile
    QTimer m_findLetters;           // what find keeps per row, made while the user pauses
};
