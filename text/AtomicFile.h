#pragma once

#include <QByteArrayView>
#include <QString>

// Writes the whole file to a temporary file in the same folder, flushes it to
// disk and renames it over the target, so a crash or a full disk never leaves a
// partial file and never loses the file that was there before. A target that
// exists and is not a regular file (a device, FIFO or socket) is written in
// place instead, never replaced.
// On failure errorMessage (if given) is "Unable to write to <path>".
bool writeFileAtomically(const QString &path, QByteArrayView data, QString *errorMessage = nullptr);

// Call once at start in every program that writes files.
void ignoreFileSizeLimitSignal();
