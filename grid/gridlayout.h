#pragma once

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

class GridView;

// How the user arranged a grid: its columns in on-screen order with their
// widths and whether they show, and the columns it is grouped by.
struct GridLayoutState
{
    struct Column
    {
        QString name;
        int width = 0;
        bool visible = true;

        bool operator==(const Column &) const = default;
    };
    QList<Column> columns;
    QStringList grouped;

    bool isEmpty() const { return columns.isEmpty(); }
    QJsonObject toJson() const;
    // What can be read; entries that are not what a layout holds are left out.
    static GridLayoutState fromJson(const QJsonObject &json);

    bool operator==(const GridLayoutState &) const = default;
};

// The file beside the remembered sign-in that keeps each user's grid
// layouts and what windows keep of themselves (size, place, splitters):
// { "users": { "<user>": { "<grid>": layout, "@windows": { "<window>": {...} } } } }.
QString gridLayoutPath();
// This user's layouts by grid name; an unreadable or foreign file gives none.
QHash<QString, GridLayoutState> readGridLayouts(const QString &path, const QString &user);
// Replaces this user's layouts, keeping the other users'. Throws Error when
// the file cannot be written; the previous file is then untouched.
void writeGridLayouts(const QString &path, const QString &user,
                      const QHash<QString, GridLayoutState> &layouts,
                      const QHash<QString, QJsonObject> &windows = {});
// What the window of this name kept for the user; empty when nothing.
QJsonObject readWindowLayout(const QString &path, const QString &user, const QString &window);

// The grids' layouts (by object name) for the user: taken from the file,
// written to it.
void restoreGridLayouts(const QList<GridView *> &grids, const QString &user);
void saveGridLayouts(const QList<GridView *> &grids, const QString &user,
                     const QHash<QString, QJsonObject> &windows = {}); // throws Error
