/*
 * Keeps per-column choices, keyed by lower-cased name, and builds each column's delegate from
 * them. A handler button wins over a drop-down list, and either wins over the field's kind. Kinds
 * with no delegate of their own get a text delegate, and a bytes delegate gets the handler
 * registered for its column.
 */
#include "grid/delegatefactory.h"

#include "grid/booleandelegate.h"
#include "grid/bytesdelegate.h"
#include "grid/combodelegate.h"
#include "grid/datedelegate.h"
#include "grid/ellipsisdelegate.h"
#include "grid/memodelegate.h"
#include "grid/textdelegate.h"
#include "grid/timestampdelegate.h"

void DelegateFactory::setEllipsis(const QString &column, std::function<void()> handler)
{
    // Lower-casing makes the lookup in create ignore letter case; a second call for a column
    // replaces the first.
    m_ellipsis.insert(column.toLower(), std::move(handler));
}

void DelegateFactory::setCombo(const QString &column, const QStringList &items, int visibleItems)
{
    m_combos.insert(column.toLower(), qMakePair(items, visibleItems));
}

void DelegateFactory::setBytesHandler(const QString &column, std::function<void()> handler)
{
    m_bytesHandlers.insert(column.toLower(), std::move(handler));
}

CellDelegate *DelegateFactory::create(const FieldDef &f, QObject *parent) const
{
    const QString name = f.name.toLower();
    if (m_ellipsis.contains(name))
        return new EllipsisDelegate(f, m_ellipsis.value(name), parent);
    if (m_combos.contains(name)) {
        const auto combo = m_combos.value(name);
        return new ComboDelegate(f, combo.first, combo.second, parent);
    }
    switch (f.kind) {
    case FieldKind::Date: return new DateDelegate(f, parent);
    case FieldKind::Timestamp: return new TimestampDelegate(f, parent);
    case FieldKind::Boolean: return new BooleanDelegate(f, parent);
    case FieldKind::Memo: return new MemoDelegate(f, parent);
    case FieldKind::Bytes: {
        auto *b = new BytesDelegate(f, parent);
        // value gives an empty std::function when no handler was registered for the column.
        b->setButtonHandler(m_bytesHandlers.value(name));
        return b;
    }
    default: return new TextDelegate(f, parent);
    }
}
