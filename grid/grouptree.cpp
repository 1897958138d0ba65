#include "grid/grouptree.h"

#include "data/datasetmodel.h"
#include "grid/columnindex.h"

#include <algorithm>

GroupTree::GroupTree() : m_root(std::make_unique<Node>())
{
    m_leaves.push_back(m_root.get());
}

GroupTree::GroupTree(GroupTree &&) noexcept = default;
GroupTree &GroupTree::operator=(GroupTree &&) noexcept = default;
GroupTree::~GroupTree() = default;

GroupTree GroupTree::build(std::vector<int> rows, const std::vector<Level> &levels,
                           const Poll &poll)
{
    GroupTree tree;
    for (const Level &l : levels)
        tree.m_levels.emplace_back(l.name + QStringLiteral(": "), l.kind);
    if (levels.empty()) {
        tree.m_root->rows = std::move(rows);
        return tree;
    }
    // Ranks, not (case-blind) texts, decide the groups: one stable
    // counting pass per level, the last level first.
    for (auto it = levels.rbegin(); it != levels.rend(); ++it) {
        const ColumnIndex *c = it->index;
        sortByRank(rows, c->topRank(), [c](int r) { return c->rank(size_t(r)); }, false);
        if (poll)
            poll();
    }
    buildLevel(tree.m_root.get(), rows.cbegin(), rows.cend(), 0, levels, poll);
    return tree;
}

void GroupTree::buildLevel(Node *node, std::vector<int>::const_iterator begin,
                           std::vector<int>::const_iterator end, size_t level,
                           const std::vector<Level> &levels, const Poll &poll)
{
    if (level == levels.size()) {
        node->rows.assign(begin, end);
        return;
    }
    const ColumnIndex &c = *levels[level].index;
    auto it = begin;
    while (it != end) {
        const quint32 key = c.rank(size_t(*it));
        auto next = std::find_if(it, end, [&](int r) { return c.rank(size_t(r)) != key; });
        auto group = std::make_unique<Node>();
        group->parent = node;
        group->row = int(node->children.size());
        group->key = c.value(size_t(*it));
        buildLevel(group.get(), it, next, level + 1, levels, poll);
        node->children.push_back(std::move(group));
        if ((node->children.size() & 0x3FFF) == 0 && poll)
            poll();
        it = next;
    }
}

QString GroupTree::checkText(bool checked)
{
    return checked ? QStringLiteral("Da") : QStringLiteral("Nu");
}

QString GroupTree::text(const Node *group) const
{
    int level = -1;
    for (const Node *n = group; n && n != m_root.get(); n = n->parent)
        ++level;
    if (level < 0 || size_t(level) >= m_levels.size())
        return {};
    const auto &[caption, kind] = m_levels[size_t(level)];
    QString shown = DataSetModel::displayText(group->key, kind);
    if (kind == FieldKind::Boolean && !group->key.isNull())
        shown = checkText(group->key.toBool());
    return caption + shown;
}

void GroupTree::index(int sourceRows)
{
    const size_t n = size_t(std::max(sourceRows, 0));
    m_slot.assign(n, -1);
    m_leaves.clear();
    const bool isGrouped = !m_root->isLeaf() || grouped();
    if (isGrouped)
        m_leafOf.assign(n, nullptr);
    else
        m_leafOf.clear();
    int offset = 0;
    std::vector<Node *> stack{m_root.get()};
    while (!stack.empty()) {
        Node *node = stack.back();
        stack.pop_back();
        if (node->isLeaf()) {
            node->offset = offset;
            offset += int(node->rows.size());
            m_leaves.push_back(node);
            for (size_t i = 0; i < node->rows.size(); ++i) {
                const int r = node->rows[i];
                if (r < 0)
                    continue;
                m_slot[size_t(r)] = int(i);
                if (isGrouped)
                    m_leafOf[size_t(r)] = node;
            }
        } else {
            for (auto it = node->children.rbegin(); it != node->children.rend(); ++it)
                stack.push_back(it->get());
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

GroupTree::Node *GroupTree::leafOf(int sourceRow) const
{
    if (sourceRow < 0 || size_t(sourceRow) >= m_slot.size() || m_slot[size_t(sourceRow)] < 0)
        return nullptr;
    return m_leafOf.empty() ? m_root.get() : m_leafOf[size_t(sourceRow)];
}

int GroupTree::ordinalOf(int sourceRow) const
{
    const Node *leaf = leafOf(sourceRow);
    return leaf ? leaf->offset + m_slot[size_t(sourceRow)] : -1;
}

int GroupTree::sourceRowAt(int ordinal) const
{
    if (ordinal < 0 || ordinal >= presentedRowCount())
        return -1;
    auto it = std::upper_bound(m_leaves.begin(), m_leaves.end(), ordinal,
                               [](int o, const Node *n) { return o < n->offset; });
    // Empty leaves share offsets with the next one; step back to one holding the row.
    --it;
    while ((*it)->rows.empty() || ordinal - (*it)->offset >= int((*it)->rows.size()))
        --it;
    return (*it)->rows[size_t(ordinal - (*it)->offset)];
}

bool GroupTree::inItsGroup(int sourceRow,
                           const std::function<Value(int level, int row)> &value) const
{
    const Node *node = leafOf(sourceRow);
    if (!node || !grouped())
        return true;
    for (int level = int(m_levels.size()) - 1; node && node != m_root.get(); --level) {
        if (Value::compare(value(level, sourceRow), node->key) != 0)
            return false;
        node = node->parent;
    }
    return true;
}

void GroupTree::rowsInserted(int first, int count)
{
    for (Node *leaf : m_leaves)
        for (int &r : leaf->rows)
            if (r >= first)
                r += count;
    m_slot.insert(m_slot.begin() + first, size_t(count), -1);
    if (!m_leafOf.empty())
        m_leafOf.insert(m_leafOf.begin() + first, size_t(count), nullptr);
}

void GroupTree::rowsRemoved(int first, int last)
{
    const int count = last - first + 1;
    for (Node *leaf : m_leaves)
        for (int &r : leaf->rows) {
            if (r > last)
                r -= count;
            else if (r >= first)
                r = -1;
        }
    m_slot.erase(m_slot.begin() + first, m_slot.begin() + last + 1);
    if (!m_leafOf.empty())
        m_leafOf.erase(m_leafOf.begin() + first, m_leafOf.begin() + last + 1);
}

