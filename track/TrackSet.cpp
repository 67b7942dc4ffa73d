/*
 * Replaces or edits the track in a slot; only replacement emits changed().
 */
#include "TrackSet.h"

void TrackSet::setTrack(TrackSlot slot, LoadedTrack track)
{
    m_tracks[int(slot)] = std::move(track);
    emit changed(slot);
}

void TrackSet::setDescription(TrackSlot slot, const QString &text)
{
    m_tracks[int(slot)].setDescription(text);
}
