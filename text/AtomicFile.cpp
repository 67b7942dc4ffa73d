#include "AtomicFile.h"

#include "StandardMessages.h"

#include <QFile>
#include <QSaveFile>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool writeAll(int fd, const char *p, qsizetype left)
{
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        left -= n;
    }
    return true;
}

// A device, FIFO or socket is written where it is: renaming over it would
// replace the node itself (as root, /dev/null would become a regular file).
// Opened without blocking, so a FIFO nobody reads fails at once.
bool writeInPlace(const QByteArray &native, QByteArrayView data)
{
    const int fd = ::open(native.constData(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const int flags = ::fcntl(fd, F_GETFL);
    bool ok = flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
    ok = ok && writeAll(fd, data.data(), data.size());
    return ::close(fd) == 0 && ok;
}

} // namespace

bool writeFileAtomically(const QString &path, QByteArrayView data, QString *errorMessage)
{
    bool ok;
    const QByteArray native = QFile::encodeName(path);
    struct stat st;
    if (::stat(native.constData(), &st) == 0 && !S_ISREG(st.st_mode)) {
        ok = !S_ISDIR(st.st_mode) && writeInPlace(native, data);
    } else {
        QSaveFile file(path);
        // Unbuffered: a buffered QSaveFile can report success after a short write
        // (file size limit, full disk) and rename a truncated file into place.
        ok = file.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
        if (ok) {
            const char *p = data.data();
            qsizetype left = data.size();
            while (ok && left > 0) {
                const qint64 n = file.write(p, left);
                ok = n > 0;
                p += n;
                left -= n;
            }
            ok = ok && file.commit();
        }
        if (!ok)
            file.cancelWriting();
    }
    if (!ok && errorMessage)
        *errorMessage = unableToWriteMessage(path);
    return ok;
}

void ignoreFileSizeLimitSignal()
{
    // Past a file-size limit the kernel would kill the process; ignored, the
    // write fails instead and the user reads "Unable to write to …".
    std::signal(SIGXFSZ, SIG_IGN);
}
