#pragma once

// A clerk at the real windows: signs in, opens the register and drives it
// with the mouse and the keyboard, as a person does. The database is checked
// through the sandbox's own connection, never through the program.

#include "desktop/desktop.h"
#include "grid/navigator.h"

#include <QString>
#include <QTemporaryDir>
#include <QStringList>
#include <functional>

class DataSet;
class GridView;
class QWidget;

namespace journey {

// Records what the program shows and answers what it asks.
class Clerk : public Desktop
{
public:
    Clerk();
    ~Clerk() override;

    void showError(QWidget *parent, const QString &text) override;
    bool confirm(QWidget *parent, const QString &text) override;
    QString openFileName(QWidget *parent, const QString &filter) override;
    QString saveFileName(QWidget *parent, const QString &proposed, const QString &filter) override;
    void openPath(const QString &path) override;
    QString roamingDataFolder() override;

    // Messages shown since the last call.
    QStringList takeErrors();
    // A test failure listing them when there were any.
    void expectNoErrors();

    QStringList errors;
    QStringList questions;
    bool answer = true;
    QString fileToOpen; // what the file dialog answers
    QString fileToSave; // what the save dialog answers
    QString proposedSave; // the name the save dialog was offered last
    // The per-user folder (remembered sign-in, grid layouts); empty: a
    // folder of this clerk's own, so that no test program sees another's.
    QString roamingFolder;
    QStringList opened; // what was handed to the desktop's "open"
    // How an error is answered: only recorded, or shown as a real modal
    // message box (its own event loop, the focus taken from the window)
    // that the clerk dismisses with the mouse or with Return.
    enum class Dismiss { Record, Mouse, Return };
    Dismiss dismiss = Dismiss::Record;
    bool realOpen = false; // also hand it to the real desktop's "open"

private:
    QTemporaryDir m_ownRoaming;
};

// The company database signed in to (t_<name>).
QString companyDb();

// A company database t_<name> with the demo generator's rows (warranties of
// the given count), a directory that points at it, and the program signed in
// as the demo user. Returns the company database's name.
QString signIn(const QString &name, int warranties);
// Shows the register window, active and focused, and presses "Cauta".
void openRegister();

// The register's four grids, and a grid's data set.
GridView *warranties();
GridView *documents();
GridView *extensions();
GridView *extensionDocuments();
DataSet *ds(GridView *grid);
// Closes the grids' cell editors and cancels their edits, details first:
// the next case starts from a register with no row in edit.
void abandonEdits();
// The cell editor open at the grid's current cell, if any.
QWidget *openEditor(GridView *grid);

// A text as an SQL string literal.
QString sqlText(const QString &text);
// Rows of a statement on the company database (SQL null as a null string).
QList<QStringList> rows(const QString &sql);
QString value(const QString &sql);
void exec(const QString &sql);

// Mouse and keyboard.
// A widget on a tab behind another: its tab is clicked, as the clerk does.
void bringIntoSight(QWidget *widget);
void click(QWidget *widget);
void clickNavigator(GridView *grid, Navigator::Button button);
// A data cell by its position among the shown rows; the grid scrolls to it.
void clickCell(GridView *grid, int ordinal, const QString &column);
void typeText(const QString &text); // into the widget holding the focus
void pressKey(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
// A key as the desktop delivers it: queued for the window that has the
// keyboard and taken when the program next looks at its input (held back,
// as a person's typing is, while the program waits), press and release.
// A character of text stands for its own key.
void postKey(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString &text = {});
void postText(const QString &text);
// Clicks the column's filter cell, selects its text and types over it.
void typeFilter(GridView *grid, const QString &column, const QString &text);

// What the grid shows.
int currentOrdinal(GridView *grid); // -1 without a current row
int shownRows(GridView *grid);
QString cellText(GridView *grid, int ordinal, const QString &column);
QString currentText(GridView *grid, const QString &column);
// The shown row whose column displays the text; -1 when none does.
int ordinalOf(GridView *grid, const QString &column, const QString &text);

// Qt's complaints about a paint that an exception left half done (the
// backing store still painting) are recorded from here on; other messages
// are printed as usual.
void watchPaintWarnings();
QStringList takePaintWarnings();

// Runs f once the picker is up, then presses its OK (or closes it). The
// returned watch can be deleted when the picker was not shown after all.
QObject *whenPickerShown(std::function<void()> f, bool ok);

} // namespace journey
