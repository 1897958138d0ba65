#pragma once

#include "data/value.h"

#include <QHash>
#include <QPair>
#include <QString>
#include <QStringList>
#include <functional>

class CellDelegate;
class QObject;

// Chooses each column's cell editor: the editor its owner asked for by
// column name (a button that runs a handler, a drop-down list), else the
// one of the column's kind, with the document button's handler.
class DelegateFactory
{
public:
    void setEllipsis(const QString &column, std::function<void()> handler);
    void setCombo(const QString &column, const QStringList &items, int visibleItems);
    void setBytesHandler(const QString &column, std::function<void()> handler);

    // A new delegate for the column, owned by parent.
    CellDelegate *create(const FieldDef &field, QObject *parent) const;

private:
    // By column name in lower case.
    QHash<QString, std::function<void()>> m_ellipsis;
    QHash<QString, QPair<QStringList, int>> m_combos;
    QHash<QString, std::function<void()>> m_bytesHandlers;
};
