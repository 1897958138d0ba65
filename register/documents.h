#pragma once

#include <QString>

class DataSet;
class QWidget;
class WarrantyDataSets;

// Files kept in the register's document tables (e_garantii_doc and
// e_garantii_ext_doc): nume_doc is the name the user gives, extensie_doc the
// extension without its dot, continut_doc the file's bytes as they were.

// The button in a warranty document's continut_doc cell: edits the current
// document (an empty list starts a new one; the dealer rules may refuse
// before any dialog), asks for a file and loads it. A cancelled dialog
// leaves the row being edited. Nothing is posted.
void attachWarrantyDocument(WarrantyDataSets &sets, QWidget *parent);

// The same for the current extension's documents; the document takes the
// extension's data_ins, to the microsecond, since that is what links them.
void attachExtensionDocument(WarrantyDataSets &sets, QWidget *parent);

// Sets extensie_doc and continut_doc of the row being edited from the file at
// path; a data set in browse mode is put into edit mode first (a file dropped
// onto a document grid). Throws Error when the file cannot be read, and
// before reading it, with nothing set, when it is over the document limit.
void attachFile(DataSet &docs, const QString &path);
// attachFile on the extension documents, tied to the current extension.
void attachExtensionFile(WarrantyDataSets &sets, const QString &path);

// The part of the file's name from its last dot on, without the dot;
// folders don't count ("/x.y/scan" has none). "\" separates folders too.
QString extensionForDocument(const QString &fileName);

// The "Vizualizeaza document" buttons: writes the current document into the
// opened-documents folder as "<nume_doc>.<extensie_doc>", replacing a copy of
// the same name, and asks the desktop to open it without waiting.
void openDocument(DataSet &docs, QWidget *parent);

// "Salveaza ca...": writes the current document's stored bytes, unchanged,
// to a file the user picks; the name offered is the one opening uses, in
// the documents folder. Nothing is written when the user cancels.
void saveDocumentAs(DataSet &docs, QWidget *parent);

// Where a document of this name and extension is written inside folder; an
// empty name gives "document.<extension>". Throws Error, before anything is
// written, for a name that is not a plain file name there (separators,
// colons, control and bidirectional characters, device names such as CON),
// and for a document whose type is not one that may be opened.
QString documentFilePath(const QString &folder, const QString &name, const QString &extension);

inline constexpr char noDocumentMessage[] = "Nu exista niciun document de vizualizat";
inline constexpr char noDocumentToSaveMessage[] = "Nu exista niciun document de salvat";
inline constexpr char invalidPathMessage[] = "Invalid characters in path";
inline constexpr char unnamedDocument[] = "document";
// A deployment sets the largest document in MiB through this variable.
inline constexpr char documentLimitVariable[] = "VARNOK_MAX_DOCUMENT_MIB";
inline constexpr int defaultDocumentLimitMiB = 256;
inline constexpr int maxDocumentLimitMiB = 1023; // the server keeps at most 1 GB in one value
// %1 is the file, %2 the limit in MiB.
inline constexpr char documentTooLargeMessage[] =
    "Fisierul \"%1\" are mai mult de %2 MiB, cat poate avea cel mult un document.";
// A deployment adds document types that may be opened, as a list of
// extensions ("doc,xls,msg"), through this variable.
inline constexpr char documentTypesVariable[] = "VARNOK_DOCUMENT_TYPES";
// %1 is the extension, in capitals ("fara extensie" when there is none).
inline constexpr char executableDocumentMessage[] =
    "Documentele de tip %1 nu se deschid din registru, deoarece ar putea rula un program.";
