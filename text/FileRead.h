#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>

// Reads a file that must be a regular file (after links). A device, a FIFO or a
// socket is refused without blocking, and never more than maxBytes plus one
// byte is read, so /dev/zero or a file that grows cannot fill memory.
enum class FileReadStatus { Ok, Missing, TooLarge, ReadError };

FileReadStatus readRegularFile(const QString &path, qint64 maxBytes, QByteArray *out);

// The same file handed over in blocks of blockBytes, each read(2) straight into
// one of two reused buffers in turn, until `block` returns false. A block stays
// intact until the call for the next one returns; an empty block, always the
// last call, ends the file (or the reading) and lets go of the last one.
FileReadStatus readRegularFileInBlocks(const QString &path, qint64 maxBytes, qsizetype blockBytes,
                                       const std::function<bool(QByteArrayView)> &block);
