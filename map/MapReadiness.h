#pragma once

#include <QString>
#include <QtGlobal>

// Whether a map that depends on a remote maps API can be used: only while the
// system reports a connection AND the page's API has arrived. A page whose API
// has not arrived within kApiWaitMs is treated like no connection, and tried
// again when the connection comes back, or after kRetryMs.
class MapReadiness
{
public:
    static constexpr qint64 kApiWaitMs = 10000;
    static constexpr qint64 kRetryMs = 60000;

    enum class State { Offline, Waiting, Ready, Failed };
    // What the pane must do with its page after a tick.
    enum class Action { None, Navigate, Unload };

    // One look at the connection; nowMs from any monotonic clock.
    Action tick(bool connected, qint64 nowMs);
    // The page's API has arrived (its ready callback ran) for the page of the
    // last navigation.
    void apiArrived();
    // A call into the ready page failed: treated as a page without its API.
    // True the first time since the map was last ready (say so once).
    bool callFailed(qint64 nowMs);

    State state() const { return m_state; }
    bool ready() const { return m_state == State::Ready; }
    bool waiting() const { return m_state == State::Waiting; }
    // Looked at the connection at least once and not waiting for the API:
    // the map is ready, or will not be for now.
    bool settled() const { return m_started && m_state != State::Waiting; }
    // The page may be shown: loading it, or ready.
    bool showsPage() const { return m_state == State::Waiting || m_state == State::Ready; }
    // Label3 while the page is not shown.
    QString notice() const;

    static QString noConnectionText();
    static QString serverUnavailableText();

private:
    State m_state = State::Offline;
    bool m_started = false;
    bool m_failureSaid = false;
    qint64 m_since = 0; // navigation or failure time
};
