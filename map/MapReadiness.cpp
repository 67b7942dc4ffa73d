/*
 * A connection state machine with four states: Offline, Waiting, Ready and Failed. tick is driven
 * by a monotonic time and returns what the pane must do with its page. apiArrived moves the
 * machine out of Waiting, and callFailed moves it out of Waiting or Ready. m_since times the API
 * wait and the retry, and m_failureSaid limits failure reports to one until the API arrives again.
 */
#include "MapReadiness.h"

QString MapReadiness::noConnectionText()
{
    return QStringLiteral(u"Нет интернет соединения");
}

QString MapReadiness::serverUnavailableText()
{
    return QStringLiteral(u"Сервер карт недоступен");
}

QString MapReadiness::notice() const
{
    // Only Failed gives the server text; Offline, and any other state, gives the no-connection
    // text.
    return m_state == State::Failed ? serverUnavailableText() : noConnectionText();
}

MapReadiness::Action MapReadiness::tick(bool connected, qint64 nowMs)
{
    const bool first = !m_started;
    m_started = true;
    if (!connected) {
        const bool wasUp = m_state != State::Offline;
        m_state = State::Offline;
        // The very first tick without a connection still returns Unload, even though the state
        // starts Offline, so the pane begins with no page.
        return wasUp || first ? Action::Unload : Action::None;
    }
    switch (m_state) {
    case State::Offline:
        m_state = State::Waiting;
        m_since = nowMs;
        return Action::Navigate;
    case State::Waiting:
        // For example, navigating at 1000 gives None on a tick at 10999 and Failed with Unload at
        // 11000.
        if (nowMs - m_since < kApiWaitMs)
            return Action::None;
        m_state = State::Failed;
        m_since = nowMs;
        return Action::Unload;
    case State::Failed:
        if (nowMs - m_since < kRetryMs)
            return Action::None;
        m_state = State::Waiting;
        m_since = nowMs;
        return Action::Navigate;
    case State::Ready:
        break;
    }
    return Action::None;
}

void MapReadiness::apiArrived()
{
    if (m_state != State::Waiting)
        return; // a page that was given up on waits for its next navigation
    m_state = State::Ready;
    // Re-arms the failure report, so the next failure is announced again.
    m_failureSaid = false;
}

bool MapReadiness::callFailed(qint64 nowMs)
{
    // Offline and Failed keep their state and time, so a repeated failure does not push the retry
    // back.
    if (m_state == State::Ready || m_state == State::Waiting) {
        m_state = State::Failed;
        m_since = nowMs;
    }
    const bool say = !m_failureSaid;
    m_failureSaid = true;
    return say;
}
