/*
 * Builds JPEG byte streams for testing the decoder's limits: a progressive gradient from
 * jpeg::encode, a copy with its first scan appended again before the end marker, and a small
 * picture whose frame header states another size. Both altered forms start from progressiveJpeg,
 * so their headers and tables stay valid.
 */
#include "HostileJpeg.h"

#include "JpegCodec.h"



QByteArray progressiveJpeg(const QSize &size)
{
    QImage rgb(size, QImage::Format_RGB888);
    for (int y = 0; y < rgb.height(); ++y)
        for (int x = 0; x < rgb.width(); ++x)
            rgb.setPixel(x, y, qRgb(x * 7, y * 3, x ^ y));
    return jpeg::encode(rgb, -1, true);
}

namespace {

// Where the marker segment or entropy-coded data starting at `from` ends: the
// next marker that is neither a stuffed zero nor a restart.
qsizetype nextMarker(const QByteArray &j, qsizetype from)
{
    // The loop stops one byte short of the end so j[i + 1] stays in range; with no marker found
    // the result is the array's size.
    for (qsizetype i = from; i + 1 < j.size(); ++i) {
        const auto b = static_cast<unsigned char>(j[i + 1]);
        if (static_cast<unsigned char>(j[i]) == 0xFF && b != 0 && !(b >= 0xD0 && b <= 0xD7))
            return i;
    }
    return j.size();
}

} // namespace

QByteArray jpegWithScans(const QSize &size, int scans)
{
    const QByteArray j = progressiveJpeg(size);
    const qsizetype sos = j.indexOf("\xFF\xDA");
    // The two bytes after the SOS marker are its big-endian segment length, which counts those two
    // bytes, so header lands on the first entropy-coded byte.
    const qsizetype header = sos + 2 + ((static_cast<unsigned char>(j[sos + 2]) << 8) | static_cast<unsigned char>(j[sos + 3]));
    const QByteArray first = j.mid(sos, nextMarker(j, header) - sos);
    int written = 0;
    for (qsizetype at = j.indexOf("\xFF\xDA"); at >= 0; at = j.indexOf("\xFF\xDA", at + 2))
        ++written;
    QByteArray out = j.left(j.size() - 2); // without EOI
    // When the picture already holds `scans` scans or more, nothing is added.
    for (; written < scans; ++written)
        out += first;
    return out + "\xFF\xD9";
}

QByteArray jpegClaiming(const QSize &claimed)
{
    QByteArray j = progressiveJpeg(QSize(16, 16));
    const qsizetype sof = j.indexOf("\xFF\xC2"); // length, precision, height, width
    j[sof + 5] = char(claimed.height() >> 8);
    j[sof + 6] = char(claimed.height());
    j[sof + 7] = char(claimed.width() >> 8);
    j[sof + 8] = char(claimed.width());
    return j;
}
