#include "MapPane.h"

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
