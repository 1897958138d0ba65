#pragma once

#include <QHash>
#include <QString>

class DataSet;
class QWidget;

// The warranty sheet ("Fisa garantiei"): an HTML template filled with the
// current warranty. Placeholders are written {{name}}: every column of the
// warranty list by its name ({{articol}}, {{data_garantie}}, ...,
// {{producator}}), {{documente}} and {{extensii}} (tables of the documents,
// and of the extensions with their documents) and {{data_tiparirii}}.
// A placeholder the sheet does not know stays as written.
//
// A deployer's template replaces the shipped one: the file sheetTemplateName()
// under the user's configuration folder, else under the system's.
QString sheetTemplateName(); // "Varnok/fisa_garantiei.html"
// The template in use: a deployer's file when there is one, else the
// program's own (":/varnok/fisa_garantiei.html").
QString sheetTemplatePath();
// Throws Error when a deployer's file cannot be read.
QString sheetTemplate();

QString fillSheet(const QString &templateHtml, const QHash<QString, QString> &values);

// The current warranty of the list with its documents, extensions and the
// extensions' documents (read in one statement), as the sheet's HTML.
// Throws Error when there is no current warranty.
QString warrantySheetHtml(DataSet &warranties);

// Throws Error unless the list has a current warranty to print.
void checkSheetWarranty(const DataSet &warranties);

// "Fisa garantiei": a preview to print from, or, given a path, a PDF.
void printWarrantySheet(DataSet &warranties, QWidget *parent, const QString &pdfPath = {});
