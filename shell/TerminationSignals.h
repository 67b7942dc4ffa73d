#pragma once

#include <QObject>

class QSocketNotifier;

// SIGTERM, SIGINT and SIGHUP arrive as a Qt signal on the interface thread,
// so that the program can close the way the close box does (settings written,
// scratch page removed) instead of dying where it stands.
class TerminationSignals : public QObject
{
    Q_OBJECT
public:
    explicit TerminationSignals(QObject *parent = nullptr);
    ~TerminationSignals() override;

    // Should the interface thread be held somewhere that takes no events, the
    // process ends by itself this long after the first signal (the program,
    // not the tests that raise signals in their own process).
    void armWatchdog(int ms);

signals:
    void received(int signalNumber);

private:
    void readPending();
    QSocketNotifier *m_notifier = nullptr;
};

// Ends the program now, whatever is open: the modal windows are closed as
// cancelled, every event loop is left, waits give up, and nothing more is shown
// or asked (a question gets "cancel"). Called once what must be kept is kept.
void endProgramNow();
