#include "FileRead.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class RegularFile
{
public:
    ~RegularFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }

    FileReadStatus open(const QString &path, qint64 maxBytes)
    {
        const QByteArray native = QFile::encodeName(path);
        // O_NONBLOCK: opening a FIFO for reading must not wait for a writer.
        do
            m_fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        while (m_fd < 0 && errno == EINTR);
        if (m_fd < 0)
            return errno == ENOENT || errno == ENOTDIR ? FileReadStatus::Missing : FileReadStatus::ReadError;
        struct stat st;
        if (::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode))
            return FileReadStatus::ReadError;
        m_size = st.st_size;
        return m_size > maxBytes ? FileReadStatus::TooLarge : FileReadStatus::Ok;
    }

    qint64 size() const { return m_size; }

    // Bytes read, 0 at the end, -1 on an error.
    qint64 read(char *into, qint64 n)
    {
        for (;;) {
            const ssize_t got = ::read(m_fd, into, size_t(n));
            if (got >= 0 || errno != EINTR)
                return got;
        }
    }

private:
    int m_fd = -1;
    qint64 m_size = 0;
};

} // namespace

FileReadStatus readRegularFile(const QString &path, qint64 maxBytes, QByteArray *out)
{
    out->clear();
    RegularFile file;
    if (const FileReadStatus s = file.open(path, maxBytes); s != FileReadStatus::Ok)
        return s;
    // A buffer of the file's size; one byte more tells a file that grew
    // past the limit meanwhile.
    QByteArray bytes(qsizetype(file.size()) + 1, Qt::Uninitialized);
    qint64 got = 0;
    for (;;) {
        if (got == bytes.size()) {
            if (got > maxBytes)
                return FileReadStatus::TooLarge;
            bytes.resize(qMin<qint64>(maxBytes + 1, got * 2 + 4096));
        }
        const qint64 n = file.read(bytes.data() + got, bytes.size() - got);
        if (n == 0)
            break;
        if (n < 0)
            return FileReadStatus::ReadError;
        got += n;
    }
    if (got > maxBytes)
        return FileReadStatus::TooLarge;
    bytes.truncate(qsizetype(got));
    *out = std::move(bytes);
    return FileReadStatus::Ok;
}

FileReadStatus readRegularFileInBlocks(const QString &path, qint64 maxBytes, qsizetype blockBytes,
                                       const std::function<bool(QByteArrayView)> &block)
{
    RegularFile file;
    if (const FileReadStatus s = file.open(path, maxBytes); s != FileReadStatus::Ok)
        return s;
    // Two buffers in turn: a block stays intact while the next one is read.
    // No larger than the file needs (one byte more tells that it grew).
    const qsizetype bufferBytes = qsizetype(qBound<qint64>(4096, file.size() + 1, blockBytes));
    QByteArray buffers[2] = {QByteArray(bufferBytes, Qt::Uninitialized), QByteArray(bufferBytes, Qt::Uninitialized)};
    qint64 total = 0;
    FileReadStatus status = FileReadStatus::Ok;
    for (int turn = 0;; turn ^= 1) {
        char *buffer = buffers[turn].data();
        const qint64 n = file.read(buffer, bufferBytes);
        if (n <= 0) {
            status = n == 0 ? FileReadStatus::Ok : FileReadStatus::ReadError;
            break;
        }
        total += n;
        if (total > maxBytes) {
            status = FileReadStatus::TooLarge;
            break;
        }
        if (!block(QByteArrayView(buffer, n)))
            break;
    }
    block(QByteArrayView()); // lets go of the last block before the buffers go
    return status;
}
