// Any bytes as a track file: the INI index, every key of every section, the
// track reader and a description update must neither crash nor misbehave.
#include "IniDocument.h"
#include "TrackFields.h"
#include "TrackFile.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));

    IniDocument doc(bytes);
    for (int s = 0; s < doc.sectionCount(); ++s)
        doc.forEachKey(s, [](QByteArrayView key, QByteArrayView value) {
            if (key.size() > 0 && value.size() > IniDocument::kMaxValueChars)
                __builtin_trap();
        });
    (void)doc.readString(u"Main", u"Info", QString());
    doc.setString(u"Main", u"Info", u"описание\r\n");
    if (doc.readString(u"Main", u"Info", QString()) != QStringLiteral(u"описание"))
        __builtin_trap();

    // The one pass in file order reads exactly what the section index reads.
    const TrackFileReader reader = TrackFileReader::fromBytes(bytes);
    const TrackFileReader indexed = TrackFileReader::fromBytes(bytes, TrackFileReader::Way::Indexed);
    const int n = reader.pointCount();
    if (n < 0 || n > MaxTrackPoints || n != indexed.pointCount())
        __builtin_trap();
    if (reader.description() != indexed.description())
        __builtin_trap();
    for (int i = 0; i <= n && i < 64; ++i) {
        const TrackPoint a = reader.point(i), b = indexed.point(i);
        for (const TrackField &f : kTrackFields) {
            char x[kMaxFieldChars], y[kMaxFieldChars];
            const std::size_t lx = formatTrackField(x, a, f, '.'), ly = formatTrackField(y, b, f, '.');
            if (lx != ly || std::memcmp(x, y, lx) != 0)
                __builtin_trap();
        }
    }
    return 0;
}
