/*
 * Builds the find bar as a row of close button, label and line edit, hidden until open shows it.
 * The edit's text changes are passed on as the bar's textChanged, and its event filter turns plain
 * Escape into close, Enter into nextRequested and Down into leaveRequested.
 */
#include "grid/findbar.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QToolButton>

FindBar::FindBar(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("findBar"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->setSpacing(4);
    m_close = new QToolButton(this);
    m_close->setObjectName(QStringLiteral("findClose"));
    m_close->setAutoRaise(true);
    m_close->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
    m_close->setToolTip(QStringLiteral("Inchide cautarea"));
    // The button takes no focus, so clicking it leaves the focus where it was.
    m_close->setFocusPolicy(Qt::NoFocus);
    m_edit = new QLineEdit(this);
    m_edit->setObjectName(QStringLiteral("findText"));
    m_edit->setPlaceholderText(QStringLiteral("Scrieti textul cautat..."));
    m_edit->setToolTip(QStringLiteral("Enter: urmatorul rand gasit; Sageata jos: in randuri; "
                                      "Escape: inchide cautarea."));
    m_edit->setClearButtonEnabled(true);
    m_edit->installEventFilter(this);
    layout->addWidget(m_close);
    layout->addWidget(new QLabel(QStringLiteral("Cauta in lista"), this));
    layout->addWidget(m_edit, 1);
    connect(m_edit, &QLineEdit::textChanged, this, &FindBar::textChanged);
    connect(m_close, &QToolButton::clicked, this, &FindBar::close);
    hide();
}

QString FindBar::text() const
{
    return m_edit->text();
}

void FindBar::open()
{
    show();
    m_edit->setFocus(Qt::ShortcutFocusReason);
    m_edit->selectAll();
}

void FindBar::close()
{
    // Clearing first emits textChanged with empty text before closed is emitted.
    m_edit->clear();
    hide();
    emit closed();
}

bool FindBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_edit && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Keys with any modifier other than the keypad one reach the edit unchanged.
        if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return QWidget::eventFilter(watched, event);
        switch (key->key()) {
        case Qt::Key_Escape:
            close();
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            emit nextRequested();
            return true;
        case Qt::Key_Down:
            emit leaveRequested();
            return true;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}
