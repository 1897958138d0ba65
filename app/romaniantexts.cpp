/*
 * Translates Qt's built-in strings into Romanian through up to two translators. The first is Qt's
 * qtbase_ro catalog, if it loads from Qt's translations folder or from a translations folder
 * beside the executable; the second is a Catalog filled from the fixed table below. Qt consults
 * the most recently installed translator first and takes the first non-empty answer. So the table
 * answers wherever it has an entry, and every other string falls through to Qt's catalog, then to
 * the English source. Both translators are children of the application object and go with it.
 */
#include "app/romaniantexts.h"

#include <QCoreApplication>
#include <QDir>
#include <QHash>
#include <QLibraryInfo>
#include <QTranslator>

namespace {
// Qt's texts as its sources write them (with their & marks), by context.
struct Text
{
    // The class name Qt passes to translate; one source can differ by context, as Open does under
    // QPlatformTheme and QFileDialog.
    const char *context;
    // Must match Qt's string byte for byte, including & marks and the trailing space of "Show ",
    // or the entry is never found.
    const char *source;
    // Decoded as UTF-8; the letter after & becomes the Romanian shortcut.
    const char *romanian;
};

// Two entries with the same context and source would keep only the later one, since QHash::insert
// replaces.
const Text texts[] = {
    {"QPlatformTheme", "OK", "OK"},
    {"QPlatformTheme", "Save", "Salveaza"},
    {"QPlatformTheme", "Save All", "Salveaza tot"},
    {"QPlatformTheme", "Open", "Deschide"},
    {"QPlatformTheme", "&Yes", "&Da"},
    {"QPlatformTheme", "Yes to &All", "Da la &toate"},
    {"QPlatformTheme", "&No", "&Nu"},
    {"QPlatformTheme", "N&o to All", "N&u la toate"},
    {"QPlatformTheme", "Abort", "Renunta"},
    {"QPlatformTheme", "Retry", "Reincearca"},
    {"QPlatformTheme", "Ignore", "Ignora"},
    {"QPlatformTheme", "Close", "Inchide"},
    {"QPlatformTheme", "Cancel", "Anuleaza"},
    {"QPlatformTheme", "Discard", "Nu salva"},
    {"QPlatformTheme", "Help", "Ajutor"},
    {"QPlatformTheme", "Apply", "Aplica"},
    {"QPlatformTheme", "Reset", "Reseteaza"},
    {"QPlatformTheme", "Restore Defaults", "Valorile initiale"},
    {"QMessageBox", "Show Details...", "Arata detaliile..."},
    {"QMessageBox", "Hide Details...", "Ascunde detaliile..."},
    {"QWidgetTextControl", "&Undo", "&Anuleaza"},
    {"QWidgetTextControl", "&Redo", "&Refa"},
    {"QWidgetTextControl", "Cu&t", "&Taie"},
    {"QWidgetTextControl", "&Copy", "&Copiaza"},
    {"QWidgetTextControl", "Copy &Link Location", "Copiaza adresa &legaturii"},
    {"QWidgetTextControl", "&Paste", "&Lipeste"},
    {"QWidgetTextControl", "Delete", "Sterge"},
    {"QWidgetTextControl", "Select All", "Selecteaza tot"},
    {"QLineEdit", "&Undo", "&Anuleaza"},
    {"QLineEdit", "&Redo", "&Refa"},
    {"QLineEdit", "Cu&t", "&Taie"},
    {"QLineEdit", "&Copy", "&Copiaza"},
    {"QLineEdit", "&Paste", "&Lipeste"},
    {"QLineEdit", "Delete", "Sterge"},
    {"QLineEdit", "Select All", "Selecteaza tot"},
    {"QFileDialog", "Look in:", "Cauta in:"},
    {"QFileDialog", "File &name:", "&Nume fisier:"},
    {"QFileDialog", "Files of type:", "Fisiere de tipul:"},
    {"QFileDialog", "&Open", "&Deschide"},
    {"QFileDialog", "&Save", "&Salveaza"},
    {"QFileDialog", "&Choose", "&Alege"},
    {"QFileDialog", "Open", "Deschide"},
    {"QFileDialog", "Save As", "Salveaza ca"},
    {"QFileDialog", "Find Directory", "Alege dosarul"},
    {"QFileDialog", "Show ", "Arata "},
    {"QFileDialog", "Back", "Inapoi"},
    {"QFileDialog", "Forward", "Inainte"},
    {"QFileDialog", "Parent Directory", "Dosarul parinte"},
    {"QFileDialog", "Create New Folder", "Dosar nou"},
    {"QFileDialog", "List View", "Lista"},
    {"QFileDialog", "Detail View", "Detalii"},
    {"QFileDialog", "All Files (*)", "Toate fisierele (*)"},
    {"QFileDialog", "New Folder", "Dosar nou"},
    {"QFileDialog", "&New Folder", "Dosar &nou"},
    {"QFileDialog", "&Delete", "&Sterge"},
    {"QFileDialog", "&Rename", "&Redenumeste"},
    {"QFileDialog", "Show &hidden files", "Arata fisierele &ascunse"},
    {"QFileDialog", "Directory:", "Dosar:"},
    {"QFileDialog", "File", "Fisier"},
    {"QFileDialog", "File Folder", "Dosar"},
    {"QFileDialog", "Folder", "Dosar"},
    {"QFileDialog", "Directory", "Dosar"},
    {"QFileDialog", "Alias", "Scurtatura"},
    {"QFileDialog", "Shortcut", "Scurtatura"},
    {"QFileDialog", "Unknown", "Necunoscut"},
    {"QFileDialog", "My Computer", "Calculatorul meu"},
    {"QFileDialog", "Computer", "Calculator"},
    {"QFileDialog", "Recent Places", "Locuri recente"},
    {"QFileDialog", "Sidebar", "Bara laterala"},
    {"QFileDialog", "Drive", "Unitate"},
    {"QFileDialog", "Are you sure you want to delete '%1'?", "Sigur stergeti '%1'?"},
    {"QFileDialog", "%1 already exists.\nDo you want to replace it?",
     "%1 exista deja.\nIl inlocuiti?"},
    {"QFileDialog", "%1\nFile not found.\nPlease verify the correct file name was given.",
     "%1\nFisierul nu a fost gasit.\nVerificati numele fisierului."},
    {"QFileDialog", "%1\nDirectory not found.\nPlease verify the correct directory name was given.",
     "%1\nDosarul nu a fost gasit.\nVerificati numele dosarului."},
    {"QFileSystemModel", "Name", "Nume"},
    {"QFileSystemModel", "Size", "Marime"},
    {"QFileSystemModel", "Kind", "Fel"},
    {"QFileSystemModel", "Type", "Tip"},
    {"QFileSystemModel", "Date Modified", "Modificat la"},
    {"QFileSystemModel", "My Computer", "Calculatorul meu"},
    {"QFileSystemModel", "Computer", "Calculator"},
    {"QFileSystemModel", "%1 bytes", "%1 octeti"},
    {"QFileSystemModel", "%1 KB", "%1 KB"},
    {"QFileSystemModel", "%1 MB", "%1 MB"},
    {"QFileSystemModel", "%1 GB", "%1 GB"},
    {"QFileSystemModel", "%1 TB", "%1 TB"},
    {"QAbstractFileIconProvider", "Folder", "Dosar"},
    {"QAbstractFileIconProvider", "Drive", "Unitate"},
    {"QAbstractFileIconProvider", "File", "Fisier"},
    {"QAbstractFileIconProvider", "Unknown", "Necunoscut"},
    {"QAbstractFileIconProvider", "%1 File", "Fisier %1"},
    {"QScrollBar", "Scroll here", "Deruleaza aici"},
    {"QScrollBar", "Left edge", "Marginea stanga"},
    {"QScrollBar", "Top", "Sus"},
    {"QScrollBar", "Right edge", "Marginea dreapta"},
    {"QScrollBar", "Bottom", "Jos"},
    {"QScrollBar", "Page left", "Pagina la stanga"},
    {"QScrollBar", "Page up", "Pagina in sus"},
    {"QScrollBar", "Page right", "Pagina la dreapta"},
    {"QScrollBar", "Page down", "Pagina in jos"},
    {"QScrollBar", "Scroll left", "Deruleaza la stanga"},
    {"QScrollBar", "Scroll up", "Deruleaza in sus"},
    {"QScrollBar", "Scroll right", "Deruleaza la dreapta"},
    {"QScrollBar", "Scroll down", "Deruleaza in jos"},
    {"QCalendarWidget", "Week", "Sapt."},
    {"QCalendarWidget", "Previous Month", "Luna anterioara"},
    {"QCalendarWidget", "Next Month", "Luna urmatoare"},
};

class Catalog : public QTranslator
{
public:
    // Parented to the application, so it may only be built once the application exists, which
    // installRomanianTexts checks.
    Catalog() : QTranslator(QCoreApplication::instance())
    {
        // Keys join context and source with a \x04 byte that no table string holds, so QLineEdit
        // with Cu&t becomes the single key looked up for &Taie.
        for (const Text &t : texts)
            m_texts.insert(QByteArray(t.context) + '\x04' + t.source, QString::fromUtf8(t.romanian));
    }
    // Disambiguation and plural count are ignored. An unknown pair gives an empty string, which Qt
    // treats as no translation and passes on to the next translator.
    QString translate(const char *context, const char *source, const char *, int) const override
    {
        return m_texts.value(QByteArray(context) + '\x04' + source);
    }
    // No file is ever loaded into this translator, and the base class would report such a
    // translator as empty.
    bool isEmpty() const override { return false; }

private:
    QHash<QByteArray, QString> m_texts;
};
} // namespace

void installRomanianTexts()
{
    // Set only once installation really happens, so a call made before the application exists can
    // be repeated later.
    static bool installed = false;
    if (installed || !QCoreApplication::instance())
        return;
    installed = true;
    // Qt's own catalog where it has one, installed first so that it is asked
    // last: the program's texts, without diacritics, win over it.
    auto *qt = new QTranslator(QCoreApplication::instance());
    bool loaded = false;
    // Qt's own translations folder is tried before the one beside the executable; the first folder
    // that loads wins.
    for (const QString &folder :
         {QLibraryInfo::path(QLibraryInfo::TranslationsPath),
          QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("translations"))}) {
        // QTranslator::load also tries the name with the usual .qm suffix.
        if (qt->load(QStringLiteral("qtbase_ro"), folder)) {
            QCoreApplication::installTranslator(qt);
            loaded = true;
            break;
        }
    }
    // Deleted at once rather than lingering as an unused child of the application.
    if (!loaded)
        delete qt;
    QCoreApplication::installTranslator(new Catalog);
}
