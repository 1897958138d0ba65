#pragma once

#include "data/value.h"

#include <QString>
#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

class ColumnIndex;

// The rows a grid presents, in levels of groups when it groups. Every node
// that holds no groups is a leaf holding data rows (source row numbers, -1
// for a row being dropped); the root is the only leaf when nothing is
// grouped. Answers where each source row is shown, both ways.
//
// A grouping by a near-unique column makes as many groups as rows: the
// groups of a level lie in one array (a node's groups next to each other),
// a leaf's rows are a stretch of the rows the tree was built from until
// rows come or go, and a group's value is kept as its bytes (a text) and
// made only when asked for.
class GroupTree
{
public:
    // A check box in words, where a text stands for it (group rows, copied
    // cells): as the clerk reads it.
    static QString checkText(bool checked);

    // A leaf's data rows: a stretch of the tree's rows, or rows of its own
    // once one is inserted or erased.
    class LeafRows
    {
    public:
        LeafRows() = default;
        LeafRows(LeafRows &&other) noexcept;
        LeafRows &operator=(LeafRows &&other) noexcept;
        LeafRows(const LeafRows &) = delete;
        LeafRows &operator=(const LeafRows &) = delete;

        void own(std::vector<int> rows);
        void view(int *first, size_t count);
        size_t size() const { return m_size; }
        bool empty() const { return m_size == 0; }
        int *begin() { return m_data; }
        int *end() { return m_data + m_size; }
        const int *begin() const { return m_data; }
        const int *end() const { return m_data + m_size; }
        int &operator[](size_t i) { return m_data[i]; }
        int operator[](size_t i) const { return m_data[i]; }
        int *insert(const int *at, std::initializer_list<int> rows);
        int *insert(const int *at, int row) { return insert(at, {row}); }
        int *erase(const int *at);
        std::vector<int> toVector() const { return {begin(), end()}; }

    private:
        void makeOwn();
        int *m_data = nullptr;
        size_t m_size = 0;
        std::vector<int> m_own;
    };

    struct Node
    {
        Node *parent = nullptr;
        int row = 0;       // position under the parent
        int level = -1;    // of grouping; -1 for the root
        quint32 key = 0;   // the group's value among its level's
        Node *firstChild = nullptr; // groups, next to each other
        int childCount = 0;
        LeafRows rows;     // data rows (leaves only)
        int offset = 0;    // ordinal of the first data row

        bool isLeaf() const { return childCount == 0; }
        int count() const { return isLeaf() ? int(rows.size()) : childCount; }
        Node *child(int i) const { return firstChild + i; }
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
    // The value a group stands for (null for the root).
    Value key(const Node *group) const;
    // A group row's text: "<column>: <value as shown>".
    QString text(const Node *group) const;

    int presentedRowCount() const;
    Node *leafOf(int sourceRow) const; // null when not presented
    int slotOf(int sourceRow) const; // in its leaf
    int ordinalOf(int sourceRow) const; // -1 when not presented
    int sourceRowAt(int ordinal) const; // -1 when none
    // Whether the row's values (value(level, row)) still belong to its groups.
    bool inItsGroup(int sourceRow, const std::function<Value(int level, int row)> &value) const;

    // Source rows inserted or removed: the row numbers held move along;
    // removed rows become -1 in their leaves (the caller drops them).
    void rowsInserted(int first, int count);
    void rowsRemoved(int first, int last);

private:
    // The values of a level's groups: texts of a near-unique column as
    // bytes, others as values.
    class Keys
    {
    public:
        quint32 add(const ColumnIndex &index, int row);
        Value at(quint32 key) const;

    private:
        static constexpr quint64 nullEnd = quint64(1) << 63;
        std::vector<Value> m_values;
        std::vector<char> m_bytes;
        std::vector<quint64> m_ends; // each text's end; nullEnd for null
    };
    struct LevelData
    {
        QString caption;
        FieldKind kind = FieldKind::Text;
        Keys keys;
        std::vector<Node> nodes; // the level's groups, in order
    };
    void buildLevels(const std::vector<Level> &levels, const Poll &poll);

    std::unique_ptr<Node> m_root;
    std::vector<LevelData> m_levels;
    std::vector<int> m_rows;        // the rows grouped, in presented order
    std::vector<Node *> m_leaves;   // nodes holding data rows, in order
    // Source row -> ordinal, -1 when hidden; its leaf is found among the
    // leaves' offsets (a pointer per row would triple the memory).
    std::vector<int> m_ordinal;
    Node *leafAt(int ordinal) const;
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
