#include "TerminationSignals.h"

#include "ProgramEnding.h"
#include "UserDialogs.h"

#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QSocketNotifier>
#include <QWidget>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// The handler may only write to a descriptor; everything else happens when the
// event loop reads it.
int g_pipe[2] = {-1, -1};
// Read by the watchdog's thread when one is armed.
int g_watch[2] = {-1, -1};
const int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

extern "C" void onSignal(int number)
{
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    [[maybe_unused]] ssize_t n = ::write(g_pipe[1], &byte, 1);
    if (g_watch[1] >= 0)
        n = ::write(g_watch[1], &byte, 1);
    errno = saved;
}

// Once the program ends nobody is there to answer: nothing is shown, every
// question is cancelled.
class NobodyThere final : public UserDialogs
{
public:
    void showMessage(const QString &) override {}
    void showText(const QString &, const QString &) override {}
    std::optional<QString> inputBox(const QString &, const QString &) override { return std::nullopt; }
    bool askYesNo(const QString &) override { return false; }
    bool openExternal(const QUrl &) override { return false; }
    bool printDialog(QPrinter &) override { return false; }
    void printerSetupDialog(QPrinter &) override {}
    bool pageSetupDialog(QPrinter &) override { return false; }
    QString saveFileName(const QString &, const QString &, const QStringList &, const QString &, QString *) override
    {
        return {};
    }
    QString openFileName(const QString &, const QString &, const QStringList &) override { return {}; }
};

} // namespace

TerminationSignals::TerminationSignals(QObject *parent) : QObject(parent)
{
    if (g_pipe[0] < 0) {
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_pipe) != 0)
            return;
        ::fcntl(g_pipe[1], F_SETFL, O_NONBLOCK);
        ::fcntl(g_pipe[0], F_SETFL, O_NONBLOCK);
    }
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::readPending);
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int s : kSignals)
        ::sigaction(s, &action, nullptr);
}

TerminationSignals::~TerminationSignals()
{
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int s : kSignals)
        ::sigaction(s, &action, nullptr);
}

void TerminationSignals::armWatchdog(int ms)
{
    if (g_watch[0] >= 0 || ::pipe2(g_watch, O_CLOEXEC) != 0)
        return;
    ::fcntl(g_watch[1], F_SETFL, O_NONBLOCK);
    std::thread([ms] {
        unsigned char byte;
        while (::read(g_watch[0], &byte, 1) < 0 && errno == EINTR) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        // What must be kept was written when the signal was taken; files are
        // only ever renamed into place, so nothing half-written stays behind.
        ::_exit(0);
    }).detach();
}

void TerminationSignals::readPending()
{
    unsigned char byte;
    while (::read(g_pipe[0], &byte, 1) == 1)
        emit received(byte);
}

void endProgramNow()
{
    static NobodyThere nobody;
    programEnding() = true;
    setUserDialogs(&nobody);
    // Dialogs first: each leaves its own event loop as cancelled.
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (!w->isVisible())
            continue;
        if (auto *dialog = qobject_cast<QDialog *>(w))
            dialog->reject();
        else if (qobject_cast<QMenu *>(w))
            w->close();
    }
    // Every event loop returns, and any one started from now on returns at once.
    QCoreApplication::exit(0);
}
