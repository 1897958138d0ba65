#include "desktop/desktop.h"

#include "data/error.h"
#include "desktop/progresswindow.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QStandardPaths>
#include <QUrl>

namespace {
Desktop *installed = nullptr;
}

Desktop &Desktop::instance()
{
    static Desktop real;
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

void Desktop::openPath(const QString &path)
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

namespace {
ProgressWindow *progressWindow()
{
    static QPointer<ProgressWindow> window;
    if (!window)
        window = new ProgressWindow;
    return window;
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
    return qEnvironmentVariable("APPDATA");
#else
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
#endif
}

QString Desktop::openedDocumentsFolder()
{
    // Per user and private: the copies are customers' documents.
    const QString folder =
        QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + "/documents";
    QDir().mkpath(folder);
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                      | QFileDevice::ExeOwner);
    return folder;
}

QString withFullStop(const QString &text)
{
    if (!text.isEmpty() && text.back().unicode() > u'.')
        return text + u'.';
    return text;
}

QString applicationTitleFor(const QString &executablePath)
{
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
        if (!e->isQuiet())
            reportError(e->message());
        return;
    }
    reportError(QString::fromUtf8(error.what()));
}
