#include "grid/presentationmodel.h"

#include "data/dataset.h"
#include "data/datasetmodel.h"
#include "data/error.h"
#include "data/wait.h"
#include "grid/stylesheet.h"
#include "grid/stylesheets.h"
#include "grid/textfold.h"

#include <QBrush>
#include <algorithm>
#include <functional>

namespace {
// Thrown from a checkpoint when the settings changed meanwhile (a key typed
// into the filter row while it works): the work starts again with them.
struct Restart
{
};

// Data rows under a group: its leaves lie next to each other in presented
// order, so the ordinals of its first and last leaf tell.
int rowsUnder(const GroupTree::Node *group)
{
    const GroupTree::Node *first = group;
    const GroupTree::Node *last = group;
    while (!first->isLeaf())
        first = first->child(0);
    while (!last->isLeaf())
        last = last->child(last->childCount - 1);
    return last->offset + int(last->rows.size()) - first->offset;
}

Error cancelled()
{
    return Error(QStringLiteral("Operatia a fost anulata."))
        .setInterrupted(Error::Interrupted::ByUser)
        .setQuiet(true);
}
} // namespace

PresentationModel::PresentationModel(QObject *parent)
    : QAbstractItemModel(parent),
      m_rows([this] { checkpoint(); },
             [this](qint64 done, qint64 total) {
                 if (m_wait)
                     m_wait->setProgress(done, total);
             })
{
    m_findLetters.setSingleShot(true);
    connect(&m_findLetters, &QTimer::timeout, this, &PresentationModel::makeFindLetters);
}

namespace {
int g_piecesFrom = 200000;
// Typing paused this long: what find keeps per row is made meanwhile.
constexpr int findPause = 300;
}

int PresentationModel::piecesFrom()
{
    return g_piecesFrom;
}

void PresentationModel::setPiecesFrom(int rows)
{
    g_piecesFrom = rows;
}

PresentationModel::~PresentationModel() = default;

DataSet *PresentationModel::dataSet() const
{
    return m_source ? m_source->dataSet() : nullptr;
}

int PresentationModel::sourceRowCount() const
{
    return m_source ? m_source->rowCount() : 0;
}

void PresentationModel::setSourceModel(DataSetModel *source)
{
    if (m_source)
        disconnect(m_source, nullptr, this, nullptr);
    m_source = source;
    if (source) {
        connect(source, &QAbstractItemModel::modelReset, this, &PresentationModel::sourceReset);
        connect(source, &QAbstractItemModel::rowsInserted, this,
                &PresentationModel::sourceRowsInserted);
        connect(source, &QAbstractItemModel::rowsRemoved, this,
                &PresentationModel::sourceRowsRemoved);
        connect(source, &QAbstractItemModel::dataChanged, this,
                &PresentationModel::sourceDataChanged);
    }
    m_rows.setSource(source);
    sourceReset();
}

// --- filtering, sorting, grouping ------------------------------------------

void PresentationModel::rebuildOrRestore(const QString &waitText,
                                         const std::function<void()> &restore)
{
    // What the user asked for runs with the windows painting and can be
    // cancelled; a cancel puts the settings back and leaves the rows as
    // they were shown.
    if (m_wait) {
        // Asked again from the events handled while working (a timer): the
        // new settings are taken up once the work in hand is done.
        m_rebuildAgain = true;
        return;
    }
    Wait wait(waitText);
    m_wait = &wait;
    try {
        for (bool again = true; again;) {
            m_rebuildAgain = false;
            try {
                rebuild();
                again = m_rebuildAgain;
            } catch (const Restart &) {
                again = true;
            }
        }
    } catch (...) {
        m_wait = nullptr;
        m_rebuildAgain = false;
        restore();
        throw;
    }
    m_wait = nullptr;
}

void PresentationModel::checkpoint() const
{
    if (m_wait && !m_wait->poll())
        throw cancelled();
    // What is worked out for the old settings is of no use: start again.
    // Not while a column is being read and indexed, which they do not change.
    if (m_wait && m_rebuildAgain && m_rows.restartable())
        throw Restart();
    // The rows are in; a cancel meanwhile is for the reads still to come.
    if (m_readWait)
        m_readWait->poll();
}

void PresentationModel::setFilterRowText(int column, const QString &text)
{
    if (column < 0 || column >= columnCount())
        return;
    QStringList &texts = m_rows.settings.filterRowTexts;
    const QStringList before = texts;
    while (texts.size() <= column)
        texts << QString();
    if (texts[column] == text)
        return;
    texts[column] = text;
    rebuildOrRestore(QStringLiteral("Se filtreaza randurile\u2026"), [&] { texts = before; });
}

bool PresentationModel::hasFilterRowConditions() const
{
    const QStringList &texts = settings().filterRowTexts;
    return std::any_of(texts.begin(), texts.end(), [](const QString &t) { return !t.isEmpty(); });
}

void PresentationModel::setConditions(const QList<FilterCondition> &conditions)
{
    // Read every operand before anything changes.
    for (const FilterCondition &c : conditions)
        if (c.column >= 0 && c.column < columnCount())
            CellPredicate(c.op, c.operand, dataSet()->fields().at(c.column).kind);
    const QList<FilterCondition> before = settings().conditions;
    m_rows.settings.conditions = conditions;
    rebuildOrRestore(QStringLiteral("Se filtreaza randurile\u2026"),
                     [&] { m_rows.settings.conditions = before; });
}

void PresentationModel::sort(int column, Qt::SortOrder order)
{
    if (column >= columnCount())
        column = -1;
    RowPresenter::Settings &now = m_rows.settings;
    const int beforeColumn = now.sortColumn;
    const Qt::SortOrder beforeOrder = now.sortOrder;
    const bool beforeValid = m_rows.orderValid();
    now.sortColumn = column;
    now.sortOrder = order;
    m_rows.setOrderValid(false);
    // The view asks for this from a signal: nothing may be thrown back
    // through it. Only a cancel can stop a sort, and a cancel is quiet.
    try {
        rebuildOrRestore(QStringLiteral("Se sorteaza randurile\u2026"), [&] {
            now.sortColumn = beforeColumn;
            now.sortOrder = beforeOrder;
            m_rows.setOrderValid(beforeValid);
        });
    } catch (const Error &) {
        emit sortCancelled();
    }
}

void PresentationModel::setGroupColumns(const QList<int> &columns)
{
    QList<int> valid;
    for (int c : columns)
        if (c >= 0 && c < columnCount() && !valid.contains(c))
            valid << c;
    QList<int> &groups = m_rows.settings.groupColumns;
    const QList<int> before = groups;
    groups = valid;
    rebuildOrRestore(QStringLiteral("Se grupeaza randurile\u2026"), [&] { groups = before; });
}

void PresentationModel::setFindText(const QString &text, const QList<int> &columns)
{
    QList<int> valid;
    for (int c : columns)
        if (c >= 0 && c < columnCount() && !valid.contains(c))
            valid << c;
    const QString needle = foldForFind(text);
    RowPresenter::Settings &now = m_rows.settings;
    if (needle == now.findNeedle && valid == now.findColumns && text == now.findText)
        return;
    const bool changed = needle != now.findNeedle || (!needle.isEmpty() && valid != now.findColumns);
    const RowPresenter::Settings before = now;
    now.findText = text;
    now.findNeedle = needle;
    now.findColumns = valid;
    // The bar is closed or empty: what find found is let go, and once
    // closed what it kept of the columns (kept while it is open, for the
    // next text typed).
    if ((valid.isEmpty() || needle.isEmpty()) && !m_wait)
        m_rows.releaseFind(valid.isEmpty());
    if (changed)
        rebuildOrRestore(QStringLiteral("Se cauta textul\u2026"), [&] {
            now.findText = before.findText;
            now.findNeedle = before.findNeedle;
            now.findColumns = before.findColumns;
        });
}

void PresentationModel::setStyleSheetData(const GridStyleSheet *sheet)
{
    m_sheet = sheet;
    if (rowCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

void PresentationModel::rebuild()
{
    // Everything is worked out before the model announces a change, so that
    // a cancel (or a failure) part way leaves the rows shown as they were.
    RowPresenter::Outcome outcome = m_rows.workOut();
    beginResetModel();
    m_tree = m_rows.take(std::move(outcome));
    endResetModel();
    if (!settings().findNeedle.isEmpty())
        m_findLetters.start(findPause);
}

void PresentationModel::makeFindLetters()
{
    // In pieces of a few milliseconds, none while other work waits.
    if (m_wait || m_readWait || Wait::busy()) {
        m_findLetters.start(findPause);
        return;
    }
    if (!m_rows.makeFindLetters(8192))
        m_findLetters.start(0);
}

// --- positions ---------------------------------------------------------------

int PresentationModel::presentedRowCount() const
{
    return m_tree.presentedRowCount();
}

int PresentationModel::ordinalOf(int sourceRow) const
{
    return m_tree.ordinalOf(sourceRow);
}

int PresentationModel::sourceRowAt(int ordinal) const
{
    return m_tree.sourceRowAt(ordinal);
}

QModelIndex PresentationModel::indexOfSourceRow(int sourceRow, int column) const
{
    Node *leaf = m_tree.leafOf(sourceRow);
    if (!leaf)
        return {};
    return createIndex(m_tree.slotOf(sourceRow), column, leaf);
}

int PresentationModel::sourceRow(const QModelIndex &index) const
{
    if (!index.isValid() || index.model() != this)
        return -1;
    const Node *n = static_cast<Node *>(index.internalPointer());
    if (!n->isLeaf() || index.row() >= int(n->rows.size()))
        return -1;
    return n->rows[size_t(index.row())];
}

bool PresentationModel::isGroupRow(const QModelIndex &index) const
{
    return index.isValid() && !static_cast<Node *>(index.internalPointer())->isLeaf();
}

Value PresentationModel::groupValue(const QModelIndex &index) const
{
    const Node *n = index.isValid() ? static_cast<Node *>(index.internalPointer()) : nullptr;
    if (!n || n->isLeaf() || index.row() >= n->childCount)
        return {};
    return m_tree.key(n->child(index.row()));
}

// --- item model ------------------------------------------------------------------

PresentationModel::Node *PresentationModel::nodeOf(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return m_tree.root();
    if (parent.column() != 0)
        return nullptr;
    Node *p = static_cast<Node *>(parent.internalPointer());
    if (p->isLeaf() || parent.row() >= p->childCount)
        return nullptr;
    return p->child(parent.row());
}

QModelIndex PresentationModel::indexOfNode(Node *node) const
{
    if (!node || node == m_tree.root())
        return {};
    return createIndex(node->row, 0, node->parent);
}

QModelIndex PresentationModel::index(int row, int column, const QModelIndex &parent) const
{
    Node *n = nodeOf(parent);
    if (!n || row < 0 || column < 0 || column >= columnCount() || row >= n->count())
        return {};
    return createIndex(row, column, n);
}

QModelIndex PresentationModel::parent(const QModelIndex &child) const
{
    if (!child.isValid())
        return {};
    return indexOfNode(static_cast<Node *>(child.internalPointer()));
}

int PresentationModel::rowCount(const QModelIndex &parent) const
{
    const Node *n = nodeOf(parent);
    return n ? n->count() : 0;
}

int PresentationModel::columnCount(const QModelIndex &) const
{
    return m_source ? m_source->columnCount() : 0;
}

bool PresentationModel::hasChildren(const QModelIndex &parent) const
{
    return rowCount(parent) > 0;
}

QVariant PresentationModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || !m_source)
        return {};
    const Node *n = static_cast<Node *>(index.internalPointer());
    const GridStyle *style = nullptr;
    if (!n->isLeaf()) {
        if (index.row() >= n->childCount)
            return {};
        if (m_sheet)
            style = &m_sheet->group;
        // The count is for the eye; the plain text names the group.
        if (index.column() == 0 && (role == Qt::DisplayRole || role == Qt::EditRole)) {
            const Node *group = n->child(index.row());
            const QString text = m_tree.text(group);
            if (role == Qt::EditRole)
                return text;
            const QString count = QStringLiteral("(%1)").arg(rowsUnder(group));
            return text.endsWith(u' ') ? text + count : text + u' ' + count; // "town: (2)" for nulls
        }
    } else {
        if (index.row() >= int(n->rows.size()))
            return {};
        const int r = n->rows[size_t(index.row())];
        if (m_sheet) {
            const GridStyle &alt = ((n->offset + index.row()) % 2 == 0) ? m_sheet->contentEven
                                                                        : m_sheet->contentOdd;
            style = &alt;
            // Attributes the alternating style leaves unset come from the content style.
            if (role == Qt::BackgroundRole && !alt.background)
                style = &m_sheet->content;
            if (role == Qt::ForegroundRole && !alt.textColor)
                style = &m_sheet->content;
            if (role == Qt::FontRole && !alt.font)
                style = &m_sheet->content;
        }
        if (role != Qt::BackgroundRole && role != Qt::ForegroundRole && role != Qt::FontRole)
            return r < 0 ? QVariant() : m_source->data(m_source->index(r, index.column()), role);
    }
    if (style) {
        if (role == Qt::BackgroundRole && style->background)
            return QBrush(*style->background);
        if (role == Qt::ForegroundRole && style->textColor)
            return QBrush(*style->textColor);
        if (role == Qt::FontRole && style->font)
            return displayFont(*style->font);
    }
    return {};
}

bool PresentationModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    const int r = sourceRow(index);
    if (r < 0 || !m_source)
        return false;
    return m_source->setData(m_source->index(r, index.column()), value, role);
}

QVariant PresentationModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (m_source && orientation == Qt::Horizontal)
        return m_source->headerData(section, orientation, role);
    return {};
}

Qt::ItemFlags PresentationModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    const int r = sourceRow(index);
    if (r < 0 || !m_source)
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    return m_source->cellFlags(r, index.column());
}

// --- following the source ---------------------------------------------------------

void PresentationModel::sourceReset()
{
    m_rows.sourceReset();
    // Rows read again under a wait ("Cauta"): at a million rows working the
    // settings out again takes a while, so the windows are served between
    // pieces, showing no rows meanwhile rather than the old read's.
    Wait *wait = m_wait ? nullptr : Wait::current();
    if (!wait || sourceRowCount() < piecesFrom()) {
        rebuild();
        return;
    }
    beginResetModel();
    m_tree = GroupTree();
    endResetModel();
    m_readWait = wait;
    try {
        rebuild();
    } catch (...) {
        m_readWait = nullptr;
        throw;
    }
    m_readWait = nullptr;
}

void PresentationModel::sourceRowsInserted(const QModelIndex &, int first, int last)
{
    const int count = last - first + 1;
    m_rows.rowsInserted(first, last);
    m_tree.rowsInserted(first, count);

    // A new row shows next to its neighbour in the data set, whatever the filter.
    if (dataSet()->state() == DataSet::State::Insert)
        m_rows.pin(first);
    Node *leaf = nullptr;
    int slot = -1;
    if (Node *after = m_tree.leafOf(last + 1)) {
        leaf = after;
        slot = m_tree.slotOf(last + 1);
    } else if (Node *before = m_tree.leafOf(first - 1)) {
        leaf = before;
        slot = m_tree.slotOf(first - 1) + 1;
    } else if (m_tree.root()->isLeaf() && !m_tree.grouped()) {
        leaf = m_tree.root();
        slot = int(leaf->rows.size());
    }
    if (!leaf) {
        rebuild();
        return;
    }
    beginInsertRows(indexOfNode(leaf), slot, slot + count - 1);
    for (int i = 0; i < count; ++i)
        leaf->rows.insert(leaf->rows.begin() + slot + i, first + i);
    m_tree.index(sourceRowCount());
    endInsertRows();
}

void PresentationModel::removePresented(int sourceRow)
{
    Node *leaf = m_tree.leafOf(sourceRow);
    if (!leaf)
        return;
    const int slot = m_tree.slotOf(sourceRow);
    if (leaf != m_tree.root() && leaf->rows.size() == 1) {
        // The group would be left empty.
        leaf->rows[size_t(slot)] = -1;
        rebuild();
        return;
    }
    beginRemoveRows(indexOfNode(leaf), slot, slot);
    leaf->rows.erase(leaf->rows.begin() + slot);
    m_tree.index(sourceRowCount());
    endRemoveRows();
}

void PresentationModel::sourceRowsRemoved(const QModelIndex &, int first, int last)
{
    // Renumber first, marking the removed rows, so that nothing presented
    // points at a wrong row while the removal is announced.
    std::vector<Node *> gone;
    for (int r = first; r <= last; ++r)
        if (Node *leaf = m_tree.leafOf(r))
            gone.push_back(leaf);
    m_tree.rowsRemoved(first, last);
    m_rows.rowsRemoved(first, last);

    bool needRebuild = false;
    for (Node *leaf : gone) {
        if (leaf != m_tree.root()
            && std::all_of(leaf->rows.begin(), leaf->rows.end(), [](int r) { return r < 0; })) {
            needRebuild = true;
            continue;
        }
        auto it = std::find(leaf->rows.begin(), leaf->rows.end(), -1);
        const int s = int(it - leaf->rows.begin());
        beginRemoveRows(indexOfNode(leaf), s, s);
        leaf->rows.erase(it);
        endRemoveRows();
    }
    if (needRebuild) {
        rebuild();
        return;
    }
    m_tree.index(sourceRowCount());
}

void PresentationModel::sourceDataChanged(const QModelIndex &topLeft,
                                          const QModelIndex &bottomRight)
{
    DataSet *ds = dataSet();
    if (!ds)
        return;
    for (int r = topLeft.row(); r <= bottomRight.row(); ++r) {
        m_rows.rowChanged(r);
        const bool editingThis = ds->isEditing() && ds->currentRow() == r;
        if (!editingThis) {
            // Posted or cancelled: the row meets the filter and groups again.
            if (m_rows.pinned() == r)
                m_rows.pin(-1);
            if (!m_rows.inItsGroup(m_tree, r)) {
                rebuild();
                return;
            }
            if (m_tree.leafOf(r) && !m_rows.stillPasses(r)) {
                removePresented(r);
                continue;
            }
        }
        const QModelIndex first = indexOfSourceRow(r, 0);
        if (first.isValid())
            emit dataChanged(first, indexOfSourceRow(r, columnCount() - 1));
    }
}
