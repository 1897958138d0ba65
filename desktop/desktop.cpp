/*
 * Implements the real desktop: message boxes, file dialogs, opening a file with the desktop's
 * program, the progress window behind every wait, the program's folders, and helpers for titles
 * and error texts. Desktop::instance hands out an installed replacement when one is set, else a
 * static real Desktop, so the free functions such as reportError go through whichever is
 * installed. One ProgressWindow, made on first use, serves all waits; progress, bytes and end
 * reach it only while ProgressWindow::shown() returns it. On Unix systems other than macOS,
 * opening a file runs xdg-open as a separate process whose failure is reported later through
 * reportError rather than thrown.
 */
#include "desktop/desktop.h"

#include "data/error.h"
#include "desktop/folders.h"
#include "desktop/progresswindow.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QUrl>

namespace {
// Not owned; null makes instance() fall back to the static real Desktop.
Desktop *installed = nullptr;
}

Desktop &Desktop::instance()
{
    static Desktop real;
    // install(nullptr) brings callers back to this static instance.
    return installed ? *installed : real;
}

void Desktop::install(Desktop *desktop)
{
    installed = desktop;
}

void Desktop::showError(QWidget *parent, const QString &text)
{
    QMessageBox box(QMessageBox::Critical, applicationTitle(), withFullStop(text), QMessageBox::Ok,
                    parent);
    box.exec();
}

bool Desktop::confirm(QWidget *parent, const QString &text)
{
    QMessageBox box(QMessageBox::Question, applicationTitle(), text,
                    QMessageBox::Ok | QMessageBox::Cancel, parent);
    box.setDefaultButton(QMessageBox::Ok);
    // Anything but Ok, such as Cancel or closing the box, answers false.
    return box.exec() == QMessageBox::Ok;
}

QString Desktop::openFileName(QWidget *parent, const QString &filter)
{
    return QFileDialog::getOpenFileName(parent, QString(), QString(), filter);
}

QString Desktop::saveFileName(QWidget *parent, const QString &proposed, const QString &filter)
{
    // Overwriting is not asked about: the export replaces its last file.
    return QFileDialog::getSaveFileName(parent, QString(), proposed, filter, nullptr,
                                        QFileDialog::DontConfirmOverwrite);
}

#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
namespace {
// Why xdg-open gave up, by its exit status; its own last line follows.
QString launcherFailure(int exitCode, const QString &said)
{
    QString reason;
    switch (exitCode) {
    case 2: reason = QStringLiteral("fisierul nu mai exista"); break;
    case 3: reason = QStringLiteral("nu este instalat niciun program pentru acest tip de fisier"); break;
    case 4: reason = QStringLiteral("programul asociat acestui tip de fisier nu l-a putut deschide"); break;
    default:
        reason = QStringLiteral("programul de deschidere s-a oprit cu codul %1").arg(exitCode);
        break;
    }
    // Only the last non-empty line of xdg-open's messages is kept: "a\nb\n" with exit code 3 gives
    // the no-program reason followed by " (b)"; with nothing said, the reason stands alone.
    const QString last = said.trimmed().section(u'\n', -1).trimmed();
    return last.isEmpty() ? reason : reason + QStringLiteral(" (") + last + u')';
}
} // namespace
#endif

void Desktop::openPath(const QString &path)
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    // xdg-open, as the desktop's own services use it, but watched: its exit
    // status says when there is no program for the type or it refused.
    const QString launcher = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (launcher.isEmpty())
        throw Error(openFailedMessage(
            path, QStringLiteral("nu este instalat niciun program de deschidere a fisierelor "
                                 "(xdg-open, din pachetul xdg-utils)")));
    // The process has no parent: it outlives this call and is deleted only by the finished or
    // FailedToStart handlers below; said, its child, goes with it.
    auto *process = new QProcess;
    // Its messages go to a file rather than a pipe: a viewer that outlives
    // the program must not lose its output or be stopped with it.
    auto *said = new QTemporaryFile(process);
    if (said->open())
        process->setStandardErrorFile(said->fileName());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardInputFile(QProcess::nullDevice());
    QObject::connect(process, &QProcess::finished, qApp, [process, said, path](int code, QProcess::ExitStatus status) {
        process->deleteLater();
        // A crash or a non-zero exit both fall through to the report.
        if (status == QProcess::NormalExit && code == 0)
            return;
        // Read from the start of the file that xdg-open wrote its messages into.
        said->seek(0);
        reportError(openFailedMessage(path, launcherFailure(code, QString::fromLocal8Bit(said->readAll()))));
    });
    QObject::connect(process, &QProcess::errorOccurred, qApp, [process, path](QProcess::ProcessError e) {
        // Any other error is followed by finished, which deletes and reports; a process that
        // failed to start never emits finished, so this handler must do both.
        if (e != QProcess::FailedToStart)
            return;
        process->deleteLater();
        reportError(openFailedMessage(path, process->errorString()));
    });
    // Returns at once: failures arrive later through the handlers above.
    process->start(launcher, {path});
#else
    // Here the answer comes back at once, so the failure is thrown to the caller.
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
        throw Error(openFailedMessage(
            path, QStringLiteral("nu este asociat niciun program acestui tip de fisier sau "
                                 "programul l-a refuzat")));
#endif
}

namespace {
// A QPointer, so a window deleted elsewhere reads as null and progressWindow() makes a new one.
QPointer<ProgressWindow> g_progressWindow;

// One window serves every wait. It has no parent widget, so that it comes
// up over whichever window is waiting; the application deletes it as it
// ends, while the widgets still work.
void deleteProgressWindow()
{
    // Deleting a null pointer does nothing, so a window already gone is harmless.
    delete g_progressWindow;
}

ProgressWindow *progressWindow()
{
    if (!g_progressWindow) {
        g_progressWindow = new ProgressWindow;
        qAddPostRoutine(deleteProgressWindow);
    }
    return g_progressWindow;
}
} // namespace

void Desktop::beginWait(const QString &text, std::function<void()> cancel)
{
    // A command-line tool has no windows to show it in.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return;
    progressWindow()->start(text, std::move(cancel));
}

void Desktop::waitProgress(qint64 done, qint64 total)
{
    // When no window is shown, as in a command-line tool, these calls do nothing.
    if (ProgressWindow *w = ProgressWindow::shown())
        w->setProgress(done, total);
}

void Desktop::waitBytes(qint64 bytes)
{
    if (ProgressWindow *w = ProgressWindow::shown())
        w->setBytesMoved(bytes);
}

void Desktop::endWait()
{
    if (ProgressWindow *w = ProgressWindow::shown())
        w->finish();
}

QString Desktop::documentsFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

QString Desktop::roamingDataFolder()
{
#ifdef Q_OS_WIN
    // Taken straight from the environment; empty when APPDATA is unset.
    return qEnvironmentVariable("APPDATA");
#else
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
#endif
}

QString Desktop::openedDocumentsFolder()
{
    // Per user and private: the copies are customers' documents.
    const QString folder = openedDocumentsPath();
    QDir().mkpath(folder);
    // Set on every call, so a folder whose permissions were widened is made private again.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                      | QFileDevice::ExeOwner);
    return folder;
}

QString openedDocumentsPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + "/documents";
}

QString withFullStop(const QString &text)
{
    // "Salvat" ends in t, above ".", and becomes "Salvat."; "Gata!" and "x)" end below "." and
    // stay; "Pas 2" ends in a digit, which is above ".", and gains one.
    if (!text.isEmpty() && text.back().unicode() > u'.')
        return text + u'.';
    return text;
}

QString openFailedMessage(const QString &path, const QString &reason)
{
    return QStringLiteral("Fisierul \"%1\" a fost scris, dar nu a putut fi deschis: %2.")
        .arg(QDir::toNativeSeparators(path), reason);
}

QString applicationTitleFor(const QString &executablePath)
{
    // "/opt/app/GESTIUNE.exe" gives "GESTIUNE", then "Gestiune"; a name beginning with "." gives
    // an empty title.
    QString name = QFileInfo(executablePath).fileName();
    const qsizetype dot = name.indexOf(u'.');
    if (dot >= 0)
        name.truncate(dot);
    if (name.size() > 1)
        name = name.left(1) + name.mid(1).toLower();
    return name;
}

QString applicationTitle()
{
    return applicationTitleFor(QCoreApplication::applicationFilePath());
}

void reportError(const QString &text)
{
    Desktop::instance().showError(QApplication::activeWindow(), text);
}

void reportError(const std::exception &error)
{
    if (auto *e = dynamic_cast<const Error *>(&error)) {
        // A quiet Error is dropped without any message.
        if (!e->isQuiet())
            reportError(e->message());
        return;
    }
    // Any other exception shows its what() text, read as UTF-8.
    reportError(QString::fromUtf8(error.what()));
}
