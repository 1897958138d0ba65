/*
 * Runs outside programs to read a workbook back for tests. A Python interpreter that can import
 * openpyxl runs readxlsx.py, and its JSON output becomes a QJsonObject. A headless LibreOffice
 * converts the workbook to CSV, which parseCsv splits into rows. Each tool is looked up once per
 * process and the result, found or not, is cached in a function-local static, so the *Available
 * checks and the readers always agree. Each reader returns an empty result with a warning when its
 * tool is missing, fails or runs out of time, and cell and text pick single cells out of what read
 * returns.
 */
#include "workbook.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

namespace workbook {

namespace {
// Debian's interpreter has openpyxl; a pyenv python3 first in PATH may not.
QString python()
{
    // Evaluated once per process: the first candidate whose interpreter exits with code 0 after
    // importing openpyxl wins. An empty string is remembered when neither does, so later calls do
    // not probe again.
    static const QString found = [] {
        for (const QString &candidate : {QStringLiteral("/usr/bin/python3"), QStringLiteral("python3")}) {
            QProcess p;
            p.start(candidate, {QStringLiteral("-c"), QStringLiteral("import openpyxl")});
            // A candidate that cannot start, runs over 30 seconds or fails the import is skipped.
            if (p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0)
                return candidate;
        }
        return QString();
    }();
    return found;
}
} // namespace

bool readerAvailable()
{
    return !python().isEmpty();
}

QJsonObject read(const QString &path)
{
    if (python().isEmpty()) {
        qWarning("no python3 with openpyxl (Debian package python3-openpyxl)");
        return {};
    }
    QProcess p;
    p.start(python(), {QStringLiteral(VARNOK_SOURCE_DIR "/tests/xlsx/readxlsx.py"), path});
    // A timeout or a non-zero exit gives an empty object. Output that is not a JSON object also
    // ends as an empty object through object().
    if (!p.waitForFinished(120000) || p.exitCode() != 0) {
        qWarning("readxlsx.py failed: %s", p.readAllStandardError().constData());
        return {};
    }
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

namespace {
QString calc()
{
    // Takes the first of the three names found on PATH; like python(), the answer is fixed for the
    // process.
    static const QString found = [] {
        for (const char *name : {"soffice", "libreoffice", "localc"}) {
            const QString path = QStandardPaths::findExecutable(QString::fromLatin1(name));
            if (!path.isEmpty())
                return path;
        }
        return QString();
    }();
    return found;
}

// RFC 4180 fields: quoted fields may hold commas, quotes and line breaks.
QList<QStringList> parseCsv(const QString &text)
{
    QList<QStringList> rows;
    QStringList row;
    QString field;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            // Inside quotes, two quote marks in a row give one quote mark in the field; a single
            // one ends the quoted part.
            if (c == u'"' && i + 1 < text.size() && text.at(i + 1) == u'"') {
                field += u'"';
                ++i;
            } else if (c == u'"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == u'"') {
            quoted = true;
        } else if (c == u',') {
            row << field;
            field.clear();
        } else if (c == u'\n') {
            row << field;
            rows << row;
            row.clear();
            field.clear();
        } else if (c != u'\r') {
            field += c;
        }
    }
    // A last line without a line break still becomes a row. After a trailing line break nothing is
    // added, so "a,b" followed by a break gives one row, not two.
    if (!field.isEmpty() || !row.isEmpty())
        rows << (row << field);
    return rows;
}
} // namespace

bool calcAvailable()
{
    return !calc().isEmpty();
}

QList<QStringList> readWithCalc(const QString &path)
{
    if (calc().isEmpty()) {
        qWarning("no LibreOffice Calc (Debian package libreoffice-calc-nogui)");
        return {};
    }
    // One profile for the whole test program: making one costs seconds.
    static QTemporaryDir profileDir;
    const QString profile = profileDir.filePath(QStringLiteral("profile"));
    // Made per call and removed on return, together with the CSV in it.
    QTemporaryDir work;
    const QString out = work.filePath(QStringLiteral("out"));
    QDir().mkpath(out);
    QProcess p;
    // Its own profile, so that runs side by side do not share one; the C
    // locale, so that numbers come out with a decimal point whatever the
    // caller's locale.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    env.insert(QStringLiteral("HOME"), work.path());
    p.setProcessEnvironment(env);
    p.start(calc(), {QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(profile).toString(),
                     QStringLiteral("--headless"), QStringLiteral("--norestore"),
                     QStringLiteral("--convert-to"),
                     QStringLiteral("csv:Text - txt - csv (StarCalc):44,34,76,1"),
                     QStringLiteral("--outdir"), out, path});
    if (!p.waitForFinished(180000) || p.exitCode() != 0) {
        qWarning("LibreOffice failed: %s", p.readAllStandardError().constData());
        return {};
    }
    // The output is named after the input without its last suffix: locale-C.UTF-8.xlsx becomes
    // locale-C.UTF-8.csv in out.
    QFile csv(QDir(out).filePath(QFileInfo(path).completeBaseName() + QStringLiteral(".csv")));
    if (!csv.open(QIODevice::ReadOnly)) {
        qWarning("LibreOffice wrote no CSV: %s %s", p.readAllStandardOutput().constData(),
                 p.readAllStandardError().constData());
        return {};
    }
    return parseCsv(QString::fromUtf8(csv.readAll()));
}

QJsonObject cell(const QJsonObject &book, const QString &ref)
{
    // A missing cells key or reference yields an empty object, so an absent cell looks like a cell
    // without keys.
    return book.value(QStringLiteral("cells")).toObject().value(ref).toObject();
}

QString text(const QJsonObject &book, const QString &ref)
{
    // Empty for missing cells and for values that are not strings, such as numbers.
    return cell(book, ref).value(QStringLiteral("v")).toString();
}

} // namespace workbook
