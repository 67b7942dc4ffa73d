/*
 * Reads, writes and compares TrackPoint fields through the kTrackFields table. Each row gives a
 * kind and a byte offset, and the functions reach the member by adding that offset to the point's
 * address. trackFieldIndex maps a file key to a row, setTrackField fills the member from text, and
 * formatTrackField writes it back as text.
 */
#include "TrackFields.h"

#include "IniDocument.h"
#include "NumberFormat.h"

#include <charconv>
#include <cstring>
#include <string_view>
#include <unordered_map>

int trackFieldIndex(QByteArrayView key)
{
    using Table = std::unordered_map<std::string_view, int, IniDocument::FoldHash, IniDocument::FoldEqual>;
    // The table is built once. Its keys view the static literals of kTrackFields, so they never
    // dangle.
    static const Table table = [] {
        Table t;
        int hPole = -1;
        for (int i = 0; i < int(kTrackFields.size()); ++i) {
            t.emplace(kTrackFields[size_t(i)].key, i);
            if (std::string_view(kTrackFields[size_t(i)].fieldName) == "H_Pole")
                hPole = i;
        }
        // A second spelling of the H_Pole key maps to H_Pole's own index.
        t.emplace("\xD0\x9D_Pole", hPole);
        return t;
    }();
    const auto it = table.find(std::string_view(key.data(), size_t(key.size())));
    return it == table.end() ? -1 : it->second;
}

const TrackField *firstDifferentField(const TrackPoint &a, const TrackPoint &b)
{
    for (const TrackField &f : kTrackFields) {
        // Raw bytes are compared, so 0.0 and -0.0 differ, and a NaN equals another NaN only when
        // their bits match.
        const std::size_t size = f.kind == TrackField::F64   ? sizeof(double)
                                 : f.kind == TrackField::I32 ? sizeof(int32_t)
                                                             : 1;
        const char *x = reinterpret_cast<const char *>(&a) + f.offset;
        const char *y = reinterpret_cast<const char *>(&b) + f.offset;
        if (std::memcmp(x, y, size) != 0)
            return &f;
    }
    return nullptr;
}

void setTrackField(TrackPoint &p, const TrackField &f, QByteArrayView text)
{
    char *base = reinterpret_cast<char *>(&p) + f.offset;
    switch (f.kind) {
    case TrackField::U8: {
        // Example: the text 300 gives 300 & 0xFF = 44.
        const uint8_t v = static_cast<uint8_t>(numfmt::parseInt(text, 0) & 0xFF);
        std::memcpy(base, &v, 1);
        break;
    }
    case TrackField::I32: {
        const int32_t v = numfmt::parseInt(text, 0);
        std::memcpy(base, &v, sizeof v);
        break;
    }
    case TrackField::F64: {
        const double v = numfmt::parseReal(text, 0.0);
        std::memcpy(base, &v, sizeof v);
        break;
    }
    }
}

std::size_t formatTrackField(char *out, const TrackPoint &p, const TrackField &f, char sep)
{
    const char *base = reinterpret_cast<const char *>(&p) + f.offset;
    switch (f.kind) {
    // A byte needs at most 3 digits and an int32 at most 11 characters, such as -2147483648, which
    // fit the 4 and 12 given to to_chars.
    case TrackField::U8:
        return std::size_t(std::to_chars(out, out + 4, static_cast<unsigned char>(*base)).ptr - out);
    case TrackField::I32: {
        int32_t v;
        std::memcpy(&v, base, sizeof v);
        return std::size_t(std::to_chars(out, out + 12, v).ptr - out);
    }
    case TrackField::F64: {
        double v;
        std::memcpy(&v, base, sizeof v);
        return numfmt::formatRealTo(out, v, sep);
    }
    }
    return 0;
}

void appendTrackField(QByteArray &out, const TrackPoint &p, const TrackField &f, char sep)
{
    char buf[kMaxFieldChars];
    out.append(buf, qsizetype(formatTrackField(buf, p, f, sep)));
}
