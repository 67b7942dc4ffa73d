/*
 * Writes points as CSV: a header row of TrackPoint member names in kTrackFields order, then one
 * row per point, with every point kept.
 */
#include "TrackCsv.h"

#include "TrackFields.h"

#include <cstring>

QByteArray trackCsv(std::span<const TrackPoint> points)
{
    QByteArray out;
    // About 200 bytes a point is a first guess, and the array grows past it if needed.
    out.reserve(qsizetype(points.size()) * 200 + 512);
    for (const TrackField &f : kTrackFields) {
        if (&f != &kTrackFields.front())
            out.append(',');
        out.append(f.fieldName);
    }
    out.append('\n');
    // One point's row is built in a local buffer and appended whole.
    char buf[kTrackFields.size() * (kMaxFieldChars + 1) + 1];
    for (const TrackPoint &p : points) {
        char *o = buf;
        for (const TrackField &f : kTrackFields) {
            if (&f != &kTrackFields.front())
                *o++ = ',';
            // '.' is passed as the decimal separator because ',' already splits the columns.
            o += formatTrackField(o, p, f, '.');
        }
        *o++ = '\n';
        out.append(buf, o - buf);
    }
    return out;
}
