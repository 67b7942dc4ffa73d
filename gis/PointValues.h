#pragma once

#include "TrackFields.h"
#include "TrackFolders.h"

#include <QByteArray>

#include <cstdint>
#include <cstring>

// A point's values as GDAL's writers take them: the fields by their table
// row, the generator frequency's caption as UTF-8.
namespace pointvalues {

inline double real(const TrackPoint &p, const TrackField &f)
{
    double v;
    std::memcpy(&v, reinterpret_cast<const char *>(&p) + f.offset, sizeof v);
    return v;
}

inline int integer(const TrackPoint &p, const TrackField &f)
{
    if (f.kind == TrackField::U8)
        return *(reinterpret_cast<const uint8_t *>(&p) + f.offset);
    int32_t v;
    std::memcpy(&v, reinterpret_cast<const char *>(&p) + f.offset, sizeof v);
    return v;
}

// "8 кГц"; null for a fr_sel_flag without a caption.
inline const char *frequency(const TrackPoint &p)
{
    static const struct Captions {
        QByteArray text[5];
        Captions()
        {
            for (int i = 0; i < 5; ++i)
                text[i] = frequencyLabel(i).value_or(QString()).toUtf8();
        }
    } captions;
    return p.fr_sel_flag < 5 ? captions.text[p.fr_sel_flag].constData() : nullptr;
}

} // namespace pointvalues
