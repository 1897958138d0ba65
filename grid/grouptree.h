#pragma once

#include "data/value.h"

#include <QString>
#include <functional>
#include <memory>
#include <vector>

class ColumnIndex;

// The rows a grid presents, in levels of groups when it groups. Every node
// that holds no groups is a leaf holding data rows (source row numbers, -1
// for a row being dropped); the root is the only leaf when nothing is
// grouped. Answers where each source row is shown, both ways.
class GroupTree
{
public:
    // A check box in words, where a text stands for it (group rows, copied
    // cells): as the clerk reads it.
    static QString checkText(bool checked);

    struct Node
    {
        Node *parent = nullptr;
        int row = 0;       // position under the parent
        Value key;         // grouped value
        std::vector<std::unique_ptr<Node>> children; // groups
        std::vector<int> rows;                       // data rows (leaves only)
        int offset = 0;    // ordinal of the first data row

        bool isLeaf() const { return children.empty(); }
        int count() const { return isLeaf() ? int(rows.size()) : int(children.size()); }
    };
    // A level of grouping: the column's index (ranked) and how its group
    // rows are captioned.
    struct Level
    {
        const ColumnIndex *index = nullptr;
        QString name;
        FieldKind kind = FieldKind::Text;
    };
    using Poll = std::function<void()>;

    GroupTree();
    GroupTree(GroupTree &&) noexcept;
    GroupTree &operator=(GroupTree &&) noexcept;
    ~GroupTree();

    // Rows in presented order, grouped by the levels (none: one leaf).
    static GroupTree build(std::vector<int> rows, const std::vector<Level> &levels,
                           const Poll &poll);
    // Works out where each row is; after any change to the nodes.
    void index(int sourceRows);

    Node *root() const { return m_root.get(); }
    bool grouped() const { return !m_levels.empty(); }
    const std::vector<Node *> &leaves() const { return m_leaves; }
    // A group row's text: "<column>: <value as shown>".
    QString text(const Node *group) const;

    int presentedRowCount() const;
    Node *leafOf(int sourceRow) const; // null when not presented
    int slotOf(int sourceRow) const { return m_slot[size_t(sourceRow)]; } // in its leaf
    int ordinalOf(int sourceRow) const; // -1 when not presented
    int sourceRowAt(int ordinal) const; // -1 when none
    // Whether the row's values (value(level, row)) still belong to its groups.
    bool inItsGroup(int sourceRow, const std::function<Value(int level, int row)> &value) const;

    // Source rows inserted or removed: the row numbers held move along;
    // removed rows become -1 in their leaves (the caller drops them).
    void rowsInserted(int first, int count);
    void rowsRemoved(int first, int last);

private:
    static void buildLevel(Node *node, std::vector<int>::const_iterator begin,
                           std::vector<int>::const_iterator end, size_t level,
                           const std::vector<Level> &levels, const Poll &poll);

    std::unique_ptr<Node> m_root;
    std::vector<std::pair<QString, FieldKind>> m_levels; // captions of group rows
    std::vector<Node *> m_leaves;   // nodes holding data rows, in order
    std::vector<int> m_slot;        // source row -> position in its leaf, -1 when hidden
    std::vector<Node *> m_leafOf;   // source row -> leaf; empty when not grouped
};

// Stable counting sort of rows by a small integer key.
template<typename Key>
void sortByRank(std::vector<int> &rows, quint32 ranks, Key key, bool descending)
{
    std::vector<int> start(size_t(ranks) + 2, 0);
    for (int r : rows)
        ++start[size_t(descending ? ranks - key(r) : key(r)) + 1];
    for (size_t i = 1; i < start.size(); ++i)
        start[i] += start[i - 1];
    std::vector<int> sorted(rows.size());
    for (int r : rows)
        sorted[size_t(start[size_t(descending ? ranks - key(r) : key(r))]++)] = r;
    rows.swap(sorted);
}
