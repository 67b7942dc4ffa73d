#pragma once

#include <QByteArray>
#include <QString>

// Reads a whole file that must be a regular file (after links). A device, a
// FIFO or a socket is refused without blocking, and never more than maxBytes
// plus one byte is read, so /dev/zero or a file that grows cannot fill memory.
enum class FileReadStatus { Ok, Missing, TooLarge, ReadError };

FileReadStatus readRegularFile(const QString &path, qint64 maxBytes, QByteArray *out);
