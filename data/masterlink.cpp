#include "data/masterlink.h"

#include "data/dataset.h"
#include "data/error.h"
#include "data/exchange.h"
#include "data/wait.h"

#include <QTimer>
#include <algorithm>
#include <exception>
#include <optional>

MasterLink::MasterLink(DataSet &own) : m_own(own), m_followTimer(new QTimer(&own))
{
    m_followTimer->setSingleShot(true);
    QObject::connect(m_followTimer, &QTimer::timeout, &own, [this] {
        // Never inside another wait (a timer fires there too): later.
        if (Wait::busy()) {
            m_followTimer->start(Navigation::followPauseMs);
            return;
        }
        try {
            followNow();
        } catch (const Error &e) {
            if (!e.isQuiet())
                emit m_own.deferredError(e.message());
        }
    });
}

void MasterLink::setMaster(DataSet *master)
{
    if (m_master)
        m_master->m_link.m_details.removeAll(&m_own);
    m_master = master;
    if (master)
        master->m_link.m_details.append(&m_own);
}

bool MasterLink::masterHasRow() const
{
    return m_master && m_master->isActive() && m_master->m_current >= 0;
}

bool MasterLink::hasMasterRow() const
{
    if (m_stale)
        return false;
    if (!m_master)
        return true;
    if (!masterHasRow() || m_master->state() == DataSet::State::Insert)
        return false;
    // A new master row gets the values its rows hang on only when it is
    // posted (an extension's data_ins): until then a row added here would
    // hang on nothing.
    for (const QString &name : m_own.m_params.names())
        if (links(name) && m_master->value(name).isNull())
            return false;
    return true;
}

bool MasterLink::isLinkField(int column) const
{
    if (column < 0 || column >= m_own.fields().count())
        return false;
    const QString &name = m_own.fields().at(column).name;
    // Asked for every row as a view lays a list out: a list without a
    // master answers at once.
    return links(name) && m_own.m_params.has(name);
}

bool MasterLink::links(const QString &param) const
{
    return m_master && m_master->fields().indexOf(param) >= 0;
}

QList<QPair<QString, Value>> MasterLink::linkValues() const
{
    QList<QPair<QString, Value>> values;
    if (!m_master)
        return values;
    const bool hasRow = masterHasRow();
    for (const QString &p : std::as_const(m_own.m_params.names()))
        if (m_master->fields().indexOf(p) >= 0)
            values << qMakePair(p, hasRow ? m_master->value(p) : Value());
    return values;
}

bool MasterLink::linkDiffers() const
{
    for (const auto &[p, v] : linkValues())
        if (v != m_own.m_params.value(p))
            return true;
    return false;
}

void MasterLink::currentMoved(bool passing)
{
    if (m_holdFollowing)
        return;
    const bool gather = passing && m_lastMove.isValid()
        && m_lastMove.elapsed() < Navigation::followPauseMs && !m_details.isEmpty();
    if (!gather) {
        m_followTimer->stop();
        // From the end of this move: a slow detail read does not count as a pause.
        struct Restart
        {
            QElapsedTimer &t;
            ~Restart() { t.start(); }
        } restart{m_lastMove};
        followDetails();
        return;
    }
    m_followTimer->start(Navigation::followPauseMs);
    // Until the moves stop, a detail shows no rows rather than those of a
    // row passed before.
    for (const auto &d : std::as_const(m_details))
        if (d && d->isActive() && !d->m_link.m_stale && d->m_link.linkDiffers())
            d->m_link.becomeStale();
    m_lastMove.start();
}

void MasterLink::followNow()
{
    m_followTimer->stop();
    followDetails();
}

// Every detail gets its master's rows. After one failed, those that would
// have read show no rows rather than another master row's, without a read
// of their own (the user cancelled, or the connection failed).
void MasterLink::followDetails()
{
    // One wait for every level under this row: one progress window that
    // does not vanish between the levels' reads, one "Anuleaza" for all.
    std::optional<Wait> own;
    if (!Wait::current() && !m_details.isEmpty())
        own.emplace(WaitText::current(readingText));
    std::exception_ptr failure;
    for (const auto &d : std::as_const(m_details)) {
        if (!d)
            continue;
        if (failure) {
            if (d->isActive() && (d->m_link.m_stale || d->m_link.linkDiffers()))
                d->m_link.becomeStale();
            continue;
        }
        try {
            d->m_link.follow();
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (failure)
        std::rethrow_exception(failure);
}

// Each detail keeps its current row by key, as its master did. One that has
// just followed its master to another row reads once more: a round trip
// spent only when the master's row was gone.
void MasterLink::refreshDetails()
{
    for (const auto &d : std::as_const(m_details))
        if (d && d->isActive())
            d->refreshWithDetails();
}

// A detail acted on while its master's moves are being gathered, or after
// its last read failed, reads its master's rows first.
void MasterLink::catchUp()
{
    if (!m_master)
        return;
    m_master->m_link.catchUp();
    if (m_master->m_link.m_followTimer->isActive())
        m_master->m_link.followNow();
    if (m_stale)
        follow();
}

void MasterLink::follow()
{
    if (!m_master || (!m_stale && !linkDiffers()))
        return;
    const QList<QPair<QString, Value>> wanted = linkValues();
    QList<Value> values;
    for (const QString &p : std::as_const(m_own.m_params.names())) {
        const auto given = std::find_if(wanted.cbegin(), wanted.cend(),
                                        [&](const auto &w) { return w.first == p; });
        values << (given != wanted.cend() ? given->second : m_own.m_params.value(p));
    }
    if (!m_own.isActive()) {
        for (const auto &[p, v] : wanted)
            m_own.m_params.set(p, v);
        return;
    }
    // A master row not saved yet (or none) has nothing on the server under
    // it: no rows, and no statement that could only match nothing (and keep
    // the window waiting on a slow server). Its rows are read once it is saved.
    if (!masterHasRow() || m_master->state() == DataSet::State::Insert) {
        if (!m_stale || !m_own.isEmpty())
            becomeStale();
        return;
    }
    // The old rows belong to another master row; edits were settled before
    // the master moved.
    m_own.setState(DataSet::State::Browse);
    try {
        m_own.loadRows(values);
    } catch (...) {
        becomeStale();
        throw;
    }
    // The link values are this detail's only once its rows are.
    for (const auto &[p, v] : wanted)
        m_own.m_params.set(p, v);
    m_stale = false;
    m_own.showRows(m_own.isEmpty() ? -1 : 0);
}

void MasterLink::becomeStale()
{
    if (!m_own.isActive())
        return;
    m_stale = true;
    m_followTimer->stop();
    m_own.dropRows(DataSet::State::Browse);
    for (const auto &d : std::as_const(m_details))
        if (d)
            d->m_link.becomeStale();
}

void MasterLink::settleDetails()
{
    for (const auto &d : std::as_const(m_details))
        if (d)
            d->settleEdits();
}

void MasterLink::settleDetailsFollowing(const QString &column)
{
    for (const auto &d : std::as_const(m_details))
        if (d && d->m_params.has(column))
            d->settleEdits();
}

void MasterLink::stop()
{
    m_followTimer->stop();
    m_stale = false;
}
