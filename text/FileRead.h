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
// one reused buffer, until `block` returns false.
FileReadStatus readRegularFileInBlocks(const QString &path, qint64 maxBytes, qsizetype blockBytes,
                                       const std::function<bool(QByteArrayView)> &block);
