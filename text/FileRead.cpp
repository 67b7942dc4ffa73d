#include "FileRead.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

FileReadStatus readRegularFile(const QString &path, qint64 maxBytes, QByteArray *out)
{
    out->clear();
    const QByteArray native = QFile::encodeName(path);
    // O_NONBLOCK: opening a FIFO for reading must not wait for a writer.
    int fd;
    do
        fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return errno == ENOENT || errno == ENOTDIR ? FileReadStatus::Missing : FileReadStatus::ReadError;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};

    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return FileReadStatus::ReadError;
    if (st.st_size > maxBytes)
        return FileReadStatus::TooLarge;

    // One read(2) per large block into a buffer of the file's size; one byte
    // more tells a file that grew past the limit meanwhile.
    QByteArray bytes(qsizetype(st.st_size) + 1, Qt::Uninitialized);
    qint64 got = 0;
    for (;;) {
        if (got == bytes.size()) {
            if (got > maxBytes)
                return FileReadStatus::TooLarge;
            bytes.resize(qMin<qint64>(maxBytes + 1, got * 2 + 4096));
        }
        const ssize_t n = ::read(fd, bytes.data() + got, size_t(bytes.size() - got));
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return FileReadStatus::ReadError;
        }
        got += n;
    }
    if (got > maxBytes)
        return FileReadStatus::TooLarge;
    bytes.truncate(qsizetype(got));
    *out = std::move(bytes);
    return FileReadStatus::Ok;
}
