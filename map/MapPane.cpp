/*
 * Formats the pointer's position for the status line and gives MapPane's default way of putting a
 * whole track on the map: the slot is cleared, then each point is added by its index.
 */
#include "MapPane.h"

#include "NumberFormat.h"

#include <cmath>

QString pointerPositionText(double lat, double lng)
{
    // trunc cuts toward zero, so 55.7558249 gives 55.755824 and -37.1234569 gives -37.123456.
    const auto cut = [](double v) { return std::trunc(v * 1000000.0) / 1000000.0; };
    return QStringLiteral(u" Ш.") + numfmt::formatReal(cut(lat)) + QStringLiteral(u" Д.") + numfmt::formatReal(cut(lng));
}

void MapPane::setTrack(TrackSlot slot, const LoadedTrack &track, const std::function<void(int)> &progress)
{
    const bool main = slot == TrackSlot::Main;
    main ? ya_clear() : ya_clear1();
    for (int i = 0; i < track.count(); ++i) {
        if (progress)
            progress(i);
        const TrackPoint &p = track.point(i);
        main ? ya_add_point(i, p.Lat, p.Lng) : ya_add_point1(i, p.Lat, p.Lng);
    }
}
