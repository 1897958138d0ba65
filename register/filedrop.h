#pragma once

#include <QList>
#include <QString>
#include <functional>

class QWidget;

// One local file dragged from the file manager onto any of the widgets is
// accepted, and its path handed on when dropped (errors shown).
void acceptFileDrops(const QList<QWidget *> &targets, std::function<void(const QString &path)> dropped);
