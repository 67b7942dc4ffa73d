#include "FilesAtStart.h"

#include "TrackFile.h"

#include <QFileInfo>
#include <QTimer>

#include <utility>

namespace {
// Polls of 10 ms, the track follows the page at once; for 10 s: a map page
// that is not ready by then is not waited for.
constexpr int kPollMs = 10;
constexpr int kMaxPolls = 1000;
} // namespace

FilesAtStart::FilesAtStart(Hooks hooks, QObject *parent) : QObject(parent), m_hooks(std::move(hooks))
{
    m_timer = new QTimer(this);
    m_timer->setInterval(kPollMs);
    connect(m_timer, &QTimer::timeout, this, &FilesAtStart::poll);
}

QString FilesAtStart::notFoundMessage(const QString &path)
{
    return trackNotFoundMessage(path);
}

QString FilesAtStart::notATrackFileMessage(const QString &path)
{
    return ::notATrackFileMessage(path);
}

void FilesAtStart::start()
{
    if (m_files.isEmpty())
        return;
    m_polls = 0;
    if (m_hooks.mapReady())
        open();
    else
        m_timer->start();
}

void FilesAtStart::poll()
{
    if (!m_hooks.mapReady() && ++m_polls < kMaxPolls)
        return;
    m_timer->stop();
    open();
}

void FilesAtStart::open()
{
    const QStringList files = std::exchange(m_files, {});
    for (int i = 0; i < files.size() && i < 2; ++i) {
        const QFileInfo file(files[i]);
        if (!file.exists() || !file.isFile()) {
            // a folder, a FIFO or a device is there, but is no track file
            m_hooks.showMessage(file.exists() ? notATrackFileMessage(files[i]) : notFoundMessage(files[i]));
            return;
        }
        if (i == 0)
            m_hooks.openMain(file.absoluteFilePath());
        else if (m_hooks.comparedAllowed())
            m_hooks.openCompared(file.absoluteFilePath());
    }
}
