/*
 * Keeps each user's grid column layouts and window state in one JSON file, under a "users" object
 * keyed by user name. readObject loads the file within a size limit and gives an empty object on
 * any failure, so every reader treats a bad file as "nothing saved". writeGridLayouts reads the
 * whole file first, rebuilds only this user's entry and saves the result, so the other users'
 * entries pass through untouched. restoreGridLayouts and saveGridLayouts connect GridView objects
 * to these functions by object name, through each grid's arrangement.
 */
#include "grid/gridlayout.h"

#include "desktop/desktop.h"
#include "desktop/readfile.h"
#include "desktop/savefile.h"
#include "grid/gridarrangement.h"
#include "grid/gridview.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

namespace {
constexpr qint64 largestLayoutFile = 4 << 20; // far beyond any real one
const QString windowsKey = QStringLiteral("@windows"); // no grid's name starts with @

// A link, a pipe or a device in the file's place is not read (it is
// replaced by the next save), nor is a file of absurd size.
QJsonObject readObject(const QString &path)
{
    const QFileInfo file(path);
    // Only a file that is missing and is not a link returns here without a read; a dangling link
    // still goes to readWholeFile, whose checks decide.
    if (!file.exists() && !file.isSymLink())
        return {};
    FileReading how;
    how.limit = largestLayoutFile;
    QByteArray bytes;
    try {
        bytes = readWholeFile(path, how);
    } catch (const Error &) {
        return {};
    }
    const QJsonDocument doc = QJsonDocument::fromJson(bytes);
    // Malformed JSON or a top-level array also gives an empty object.
    return doc.isObject() ? doc.object() : QJsonObject();
}
} // namespace

QJsonObject GridLayoutState::toJson() const
{
    QJsonArray cols;
    for (const Column &c : columns)
        cols.append(QJsonObject{{"name", c.name}, {"width", c.width}, {"visible", c.visible}});
    return QJsonObject{{"columns", cols}, {"groupedBy", QJsonArray::fromStringList(grouped)}};
}

GridLayoutState GridLayoutState::fromJson(const QJsonObject &json)
{
    GridLayoutState out;
    for (const QJsonValue &v : json.value("columns").toArray()) {
        const QJsonObject o = v.toObject();
        const QString name = o.value("name").toString();
        // A width that is not a number reads as -1 and fails the range check:
        // {"name":"Qty","width":"80","visible":true} is dropped, because its width is a string.
        const int width = o.value("width").toInt(-1);
        // Width must lie in 0..10000, and visible must be a JSON bool, so a string such as "true"
        // drops the column.
        if (name.isEmpty() || width < 0 || width > 10000 || !o.value("visible").isBool())
            continue;
        out.columns.append({name, width, o.value("visible").toBool()});
    }
    // Group columns keep their stored order; duplicates are not removed.
    for (const QJsonValue &v : json.value("groupedBy").toArray())
        if (v.isString() && !v.toString().isEmpty())
            out.grouped << v.toString();
    return out;
}

QString gridLayoutPath()
{
    return QDir(Desktop::instance().roamingDataFolder()).filePath(QStringLiteral("VarnokLayout.json"));
}

QHash<QString, GridLayoutState> readGridLayouts(const QString &path, const QString &user)
{
    QHash<QString, GridLayoutState> out;
    // Each toObject on a missing or non-object value gives an empty object, so a file without this
    // user yields an empty hash.
    const QJsonObject grids = readObject(path).value("users").toObject().value(user).toObject();
    for (auto it = grids.begin(); it != grids.end(); ++it)
        if (it.value().isObject() && it.key() != windowsKey)
            out.insert(it.key(), GridLayoutState::fromJson(it.value().toObject()));
    return out;
}

QJsonObject readWindowLayout(const QString &path, const QString &user, const QString &window)
{
    return readObject(path)
        .value("users").toObject()
        .value(user).toObject()
        .value(windowsKey).toObject()
        .value(window).toObject();
}

void writeGridLayouts(const QString &path, const QString &user,
                      const QHash<QString, GridLayoutState> &layouts,
                      const QHash<QString, QJsonObject> &windows)
{
    QJsonObject root = readObject(path);
    QJsonObject users = root.value("users").toObject();
    // Built fresh, so any of this user's grids not in layouts disappear from the file.
    QJsonObject grids;
    for (auto it = layouts.begin(); it != layouts.end(); ++it)
        grids.insert(it.key(), it.value().toJson());
    // Windows not named this time keep what they had.
    QJsonObject kept = users.value(user).toObject().value(windowsKey).toObject();
    for (auto it = windows.begin(); it != windows.end(); ++it)
        kept.insert(it.key(), it.value());
    // The key is left out entirely when no window has ever been saved.
    if (!kept.isEmpty())
        grids.insert(windowsKey, kept);
    users.insert(user, grids);
    root.insert("users", users);
    // The roaming folder may not exist yet on a first save.
    QDir().mkpath(QFileInfo(path).absolutePath());
    saveWholeFile(path, QJsonDocument(root).toJson(QJsonDocument::Indented));
}

void restoreGridLayouts(const QList<GridView *> &grids, const QString &user)
{
    const QHash<QString, GridLayoutState> saved = readGridLayouts(gridLayoutPath(), user);
    for (GridView *g : grids) {
        // Called on every grid, including those without a saved entry, before any saved state is
        // applied.
        g->arrangement()->keepDesign();
        const auto it = saved.constFind(g->objectName());
        if (it != saved.constEnd())
            g->arrangement()->applyState(*it);
    }
}

void saveGridLayouts(const QList<GridView *> &grids, const QString &user,
                     const QHash<QString, QJsonObject> &windows)
{
    QHash<QString, GridLayoutState> layouts;
    for (GridView *g : grids)
        layouts.insert(g->objectName(), g->arrangement()->state());
    writeGridLayouts(gridLayoutPath(), user, layouts, windows);
}
