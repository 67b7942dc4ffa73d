#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QImage>
#include <QString>

// JPEG through libjpeg: every picture the program writes or reads as JPEG
// (previews, the map picture of a print, the About pictures) passes here.
namespace jpeg {

// Encodes with the encoder's default settings (quality 75) unless told otherwise.
// Returns an empty array when the image is null.
// progressive: in several scans, coarse first (the tests build such pictures).
QByteArray encode(const QImage &image, int quality = -1, bool progressive = false);

// What reading one picture may cost. A picture is a map view (a preview, the
// map of a print): a few megapixels, the map pane of an 8K screen at most; a
// header may claim anything. Decoding time grows with pixels times scans, so
// both are bounded: the worst picture allowed decodes in about a third of a
// second on a two-core machine, which is what the user-interface thread may
// spend on it.
constexpr qint64 kMaxPixels = 25'000'000;
constexpr int kMaxSide = 8192;
// No encoder writes more scans than this; a progressive picture of the
// largest size may have at most kMaxScansAtMaxPixels of them (a usual one
// has ten), a smaller one proportionally more.
constexpr int kMaxScans = 100;
constexpr int kMaxScansAtMaxPixels = 16;

// A null image when the bytes are not a JPEG picture or would cost more than
// the limits above (maxPixels lowers the pixel limit); errorMessage says why.
QImage decode(QByteArrayView bytes, QString *errorMessage = nullptr, qint64 maxPixels = kMaxPixels);

QImage load(const QString &path, QString *errorMessage = nullptr);

// Written atomically; on failure errorMessage is "Unable to write to <path>".
bool save(const QImage &image, const QString &path, QString *errorMessage = nullptr, int quality = -1);

} // namespace jpeg
