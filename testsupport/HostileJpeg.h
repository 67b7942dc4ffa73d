#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>

// JPEG pictures as an attacker would make them, for the decoder's limits.

// A progressive picture of the given size (a gradient, so every scan has data).
QByteArray progressiveJpeg(const QSize &size);

// The same with its first scan repeated until it holds `scans` scans; the
// decoder warns of the odd progression and goes on, a pass over every block
// each time.
QByteArray jpegWithScans(const QSize &size, int scans);

// A small progressive picture whose header claims another size.
QByteArray jpegClaiming(const QSize &claimed);
