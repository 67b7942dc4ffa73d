#pragma once

#include <QByteArray>
#include <QString>

// A whole file's bytes; empty when it cannot be read.
QByteArray readAll(const QString &path);

// Writes the bytes as the file, making its folder first; false unless all were written.
bool writeFile(const QString &path, const QByteArray &bytes);
