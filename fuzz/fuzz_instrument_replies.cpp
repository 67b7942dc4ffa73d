// Any bytes as an instrument's reply: the serial number, the information
// replies, the track count, a track's header and its point records must decode
// without crashing, reading past the reply or giving a name that leaves the folder.
#include "InstrumentReplies.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QByteArrayView reply(bytes);

    const QString serial = replies::serialNumber(reply);
    if (serial.size() > 10 || serial.contains(QChar(0)))
        __builtin_trap();
    (void)replies::isSafeFileName(serial);

    // The three replies of the information box, cut from the one input.
    const qsizetype third = reply.size() / 3;
    (void)replies::informationText(reply.first(third), reply.sliced(third, third), reply.sliced(2 * third));

    QString countText;
    if (const auto count = replies::trackCount(reply, &countText); count && *count < 0)
        __builtin_trap();

    const QString name = replies::trackFileName(reply);
    if (replies::isSafeFileName(name) && (name.contains(QLatin1Char('/')) || name == QLatin1String("..")))
        __builtin_trap();

    // As synchronisation decodes a track reply that ended at its last byte.
    const int points = replies::pointCount(int(size) - 1);
    if (points < 0 || (points > 0 && replies::recordOffset(points) > int(size)))
        __builtin_trap();
    for (int i = 0; i < points; ++i) {
        const TrackPoint p = replies::decodePointRecord(data + replies::recordOffset(i));
        if (!std::isfinite(p.Lat) || !std::isfinite(p.Lng) || !std::isfinite(p.Glub) || !std::isfinite(p.Tok))
            __builtin_trap();
    }
    return 0;
}
