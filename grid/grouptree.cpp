/*
 * Builds the group tree behind a grid and answers where rows are shown. build sorts the rows by
 * rank one level at a time, then buildLevels cuts them into groups level by level, keeping each
 * level's nodes in one array, and every leaf views its stretch of the sorted rows. index must run
 * afterwards, and after any change to the nodes, to give leaves their offsets and map source rows
 * to ordinals; lookups both ways rest on those. Source row insertions and removals renumber the
 * held rows in place.
 */
#include "grid/grouptree.h"

#include "data/datasetmodel.h"
#include "grid/columnindex.h"

#include <algorithm>
#include <utility>

GroupTree::GroupTree() : m_root(std::make_unique<Node>())
{
    // The root is the only leaf until index runs, so a fresh tree presents 0 rows.
    m_leaves.push_back(m_root.get());
}

GroupTree::GroupTree(GroupTree &&) noexcept = default;
GroupTree &GroupTree::operator=(GroupTree &&) noexcept = default;
GroupTree::~GroupTree() = default;

GroupTree GroupTree::build(std::vector<int> rows, const std::vector<Level> &levels,
                           const Poll &poll)
{
    GroupTree tree;
    for (const Level &l : levels) {
        tree.m_levels.emplace_back();
        tree.m_levels.back().caption = l.name + QStringLiteral(": ");
        tree.m_levels.back().kind = l.kind;
    }
    if (levels.empty()) {
        // Kept while shown: the room the filter's pass left spare goes.
        rows.shrink_to_fit();
        tree.m_root->rows.own(std::move(rows));
        return tree;
    }
    // Ranks, not (case-blind) texts, decide the groups: one stable
    // counting pass per level, the last level first.
    for (auto it = levels.rbegin(); it != levels.rend(); ++it) {
        const ColumnIndex *c = it->index;
        // Passes run from the last level to the first. Each pass is stable, so the rows end
        // ordered by the first level, then the next, and equal ranks keep the order they came in.
        sortByRank(rows, c->topRank(), [c](int r) { return c->rank(size_t(r)); }, false);
        if (poll)
            poll();
    }
    tree.m_rows = std::move(rows);
    tree.buildLevels(levels, poll);
    return tree;
}

// Level by level: where each group of the level above splits into groups
// of this one, then the level's nodes in one array.
void GroupTree::buildLevels(const std::vector<Level> &levels, const Poll &poll)
{
    const auto n = quint32(m_rows.size());
    std::vector<quint32> bounds{0, n}; // the groups above: [bounds[i], bounds[i + 1])
    std::vector<Node *> above{m_root.get()};
    for (size_t level = 0; level < levels.size(); ++level) {
        const ColumnIndex &c = *levels[level].index;
        std::vector<quint32> starts;
        for (size_t g = 0; g + 1 < bounds.size(); ++g) {
            quint32 previous = 0;
            // A group starts at the first row of each group above and wherever the rank changes.
            // With ranks 1, 1, 2 under bounds {0, 3}, starts become {0, 2}, then {0, 2, 3} after
            // the end is added.
            for (quint32 i = bounds[g]; i < bounds[g + 1]; ++i) {
                const quint32 rank = c.rank(size_t(m_rows[i]));
                if (i == bounds[g] || rank != previous)
                    starts.push_back(i);
                previous = rank;
                if ((i & 0xFFFF) == 0xFFFF && poll)
                    poll();
            }
        }
        starts.push_back(n);
        LevelData &data = m_levels[level];
        // With exactly the level's group count reserved, emplace_back never moves nodes, so
        // firstChild, parent and the pointers in above stay valid.
        data.nodes.reserve(starts.size() - 1); // the nodes stay where they are made
        size_t s = 0;
        for (size_t g = 0; g < above.size(); ++g) {
            Node *parent = above[g];
            parent->firstChild = data.nodes.data() + data.nodes.size();
            // Each parent takes the starts before its own end, so its groups lie together,
            // numbered from 0. The group's value comes from its first row.
            for (; s + 1 < starts.size() && starts[s] < bounds[g + 1]; ++s) {
                Node &group = data.nodes.emplace_back();
                group.parent = parent;
                group.row = parent->childCount++;
                group.level = int(level);
                group.key = data.keys.add(c, m_rows[starts[s]]);
                if ((s & 0x3FFF) == 0x3FFF && poll)
                    poll();
            }
        }
        above.clear();
        for (Node &group : data.nodes)
            above.push_back(&group);
        bounds.swap(starts);
    }
    // bounds now holds the last level's groups, and each leaf views its stretch of m_rows without
    // a copy.
    for (size_t g = 0; g < above.size(); ++g)
        above[g]->rows.view(m_rows.data() + bounds[g], bounds[g + 1] - bounds[g]);
}

quint32 GroupTree::Keys::add(const ColumnIndex &index, int row)
{
    // A non-raw index keeps Values. A raw one appends each text's bytes and records only its end,
    // or, for a null, the current end with the top bit set.
    if (!index.raw()) {
        m_values.push_back(index.value(size_t(row)));
        return quint32(m_values.size() - 1);
    }
    const ColumnCopy &c = index.copy();
    if (c.isNull(size_t(row))) {
        m_ends.push_back(m_bytes.size() | nullEnd);
    } else {
        const QByteArrayView b = c.bytes(size_t(row));
        m_bytes.insert(m_bytes.end(), b.begin(), b.end());
        m_ends.push_back(m_bytes.size());
    }
    return quint32(m_ends.size() - 1);
}

Value GroupTree::Keys::at(quint32 key) const
{
    if (m_ends.empty())
        return m_values[key];
    const quint64 end = m_ends[key];
    if (end & nullEnd)
        return {};
    // A text starts where the previous one ended, flag masked. For "ab", null, "c" the ends are 2,
    // 2 flagged, 3, so key 2 reads bytes 2 to 3.
    const quint64 start = key ? m_ends[key - 1] & ~nullEnd : 0;
    return Value(QString::fromUtf8(m_bytes.data() + start, qsizetype(end - start)));
}

// --- a leaf's rows --------------------------------------------------------------------

GroupTree::LeafRows::LeafRows(LeafRows &&other) noexcept
{
    *this = std::move(other);
}

GroupTree::LeafRows &GroupTree::LeafRows::operator=(LeafRows &&other) noexcept
{
    // A vector moved keeps its buffer: an own stretch stays where it points.
    m_own = std::move(other.m_own);
    m_data = std::exchange(other.m_data, nullptr);
    m_size = std::exchange(other.m_size, 0);
    return *this;
}

void GroupTree::LeafRows::own(std::vector<int> rows)
{
    m_own = std::move(rows);
    m_data = m_own.data();
    m_size = m_own.size();
}

void GroupTree::LeafRows::view(int *first, size_t count)
{
    // Swapping with an empty vector frees the buffer, not only its contents.
    std::vector<int>().swap(m_own);
    m_data = first;
    m_size = count;
}

void GroupTree::LeafRows::makeOwn()
{
    // Rows already owned stay; a view or an empty set is copied into m_own.
    if (m_size && m_data == m_own.data())
        return;
    m_own.assign(begin(), end());
    m_data = m_own.data();
}

int *GroupTree::LeafRows::insert(const int *at, std::initializer_list<int> rows)
{
    // The position is taken before makeOwn, which may move the rows. The returned pointer holds
    // until the next change.
    const auto i = at - m_data;
    makeOwn();
    m_own.insert(m_own.begin() + i, rows);
    m_data = m_own.data();
    m_size = m_own.size();
    return m_data + i;
}

int *GroupTree::LeafRows::erase(const int *at)
{
    const auto i = at - m_data;
    makeOwn();
    m_own.erase(m_own.begin() + i);
    m_data = m_own.data();
    m_size = m_own.size();
    return m_data + i;
}

// --- answers ----------------------------------------------------------------------------

QString GroupTree::checkText(bool checked)
{
    return checked ? QStringLiteral("Da") : QStringLiteral("Nu");
}

Value GroupTree::key(const Node *group) const
{
    if (!group || group->level < 0 || size_t(group->level) >= m_levels.size())
        return {};
    return m_levels[size_t(group->level)].keys.at(group->key);
}

QString GroupTree::text(const Node *group) const
{
    if (!group || group->level < 0 || size_t(group->level) >= m_levels.size())
        return {};
    const LevelData &level = m_levels[size_t(group->level)];
    const Value value = level.keys.at(group->key);
    QString shown = DataSetModel::displayText(value, level.kind);
    // A non-null Boolean shows as checkText's words; a null keeps displayText's text.
    if (level.kind == FieldKind::Boolean && !value.isNull())
        shown = checkText(value.toBool());
    return level.caption + shown;
}

void GroupTree::index(int sourceRows)
{
    m_ordinal.assign(size_t(std::max(sourceRows, 0)), -1);
    m_leaves.clear();
    int offset = 0;
    std::vector<Node *> stack{m_root.get()};
    while (!stack.empty()) {
        Node *node = stack.back();
        stack.pop_back();
        if (node->isLeaf()) {
            node->offset = offset;
            m_leaves.push_back(node);
            for (const int r : node->rows) {
                if (r >= 0)
                    m_ordinal[size_t(r)] = offset;
                ++offset;
            }
        } else {
            // Children are pushed last first so they pop in order, giving leaves consecutive
            // offsets: leaves of 3 and 2 rows start at 0 and 3. A -1 row takes an ordinal, but no
            // source row maps to it.
            for (int i = node->childCount - 1; i >= 0; --i)
                stack.push_back(node->child(i));
        }
    }
}

int GroupTree::presentedRowCount() const
{
    if (m_leaves.empty())
        return 0;
    const Node *last = m_leaves.back();
    return last->offset + int(last->rows.size());
}

// The last leaf starting at or before the ordinal: empty leaves share their
// offset with the next one, so it is the one holding the row.
GroupTree::Node *GroupTree::leafAt(int ordinal) const
{
    // With offsets 0, 3, 3, 5, where the second leaf is empty, ordinal 3 finds the first offset
    // above it at the fourth leaf and steps back to the third.
    auto it = std::upper_bound(m_leaves.begin(), m_leaves.end(), ordinal,
                               [](int o, const Node *n) { return o < n->offset; });
    return it == m_leaves.begin() ? nullptr : *(it - 1);
}

GroupTree::Node *GroupTree::leafOf(int sourceRow) const
{
    const int ordinal = ordinalOf(sourceRow);
    return ordinal < 0 ? nullptr : leafAt(ordinal);
}

int GroupTree::slotOf(int sourceRow) const
{
    const int ordinal = ordinalOf(sourceRow);
    const Node *leaf = ordinal < 0 ? nullptr : leafAt(ordinal);
    return leaf ? ordinal - leaf->offset : -1;
}

int GroupTree::ordinalOf(int sourceRow) const
{
    if (sourceRow < 0 || size_t(sourceRow) >= m_ordinal.size())
        return -1;
    return m_ordinal[size_t(sourceRow)];
}

int GroupTree::sourceRowAt(int ordinal) const
{
    if (ordinal < 0 || ordinal >= presentedRowCount())
        return -1;
    const Node *leaf = leafAt(ordinal);
    const size_t slot = size_t(ordinal - leaf->offset);
    return slot < leaf->rows.size() ? leaf->rows[slot] : -1;
}

bool GroupTree::inItsGroup(int sourceRow,
                           const std::function<Value(int level, int row)> &value) const
{
    const Node *node = leafOf(sourceRow);
    if (!node || !grouped())
        return true;
    // Climbs from the leaf, pairing each node with its level from the deepest up, and compares
    // with Value::compare. An unpresented row or an ungrouped tree counts as in its group.
    for (int level = int(m_levels.size()) - 1; node && node != m_root.get(); --level) {
        if (Value::compare(value(level, sourceRow), key(node)) != 0)
            return false;
        node = node->parent;
    }
    return true;
}

void GroupTree::rowsInserted(int first, int count)
{
    // Leaves viewing m_rows are written through; the new source rows get -1 ordinals.
    for (Node *leaf : m_leaves)
        for (int &r : leaf->rows)
            if (r >= first)
                r += count;
    m_ordinal.insert(m_ordinal.begin() + first, size_t(count), -1);
}

void GroupTree::rowsRemoved(int first, int last)
{
    const int count = last - first + 1;
    for (Node *leaf : m_leaves)
        for (int &r : leaf->rows) {
            // With first 4 and last 6, row 9 becomes 6 and row 5 becomes -1.
            if (r > last)
                r -= count;
            else if (r >= first)
                r = -1;
        }
    m_ordinal.erase(m_ordinal.begin() + first, m_ordinal.begin() + last + 1);
}

