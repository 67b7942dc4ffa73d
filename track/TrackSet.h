#pragma once

#include "LoadedTrack.h"

#include <QObject>

// The tracks the window has loaded, main and compared, which every view reads.
// Two paths are told apart: the file whose points are loaded (the track's own
// path) and the file last chosen for the main track, which may have held no
// points; the description command and printing go by the latter.
class TrackSet : public QObject
{
    Q_OBJECT
public:
    explicit TrackSet(QObject *parent = nullptr) : QObject(parent) {}

    const LoadedTrack &track(TrackSlot slot) const { return m_tracks[int(slot)]; }
    const LoadedTrack &main() const { return track(TrackSlot::Main); }
    const LoadedTrack &compared() const { return track(TrackSlot::Compared); }
    const TrackPoint *point(PointRef p) const
    {
        const LoadedTrack &t = track(p.slot);
        return t.contains(p.index) ? &t.point(p.index) : nullptr;
    }

    // Takes the track's place in the slot; the views follow through changed().
    void setTrack(TrackSlot slot, LoadedTrack track);
    void setDescription(TrackSlot slot, const QString &text);

    // The track file last chosen for the main track, loaded or not; empty at start.
    const QString &chosenMainPath() const { return m_chosenMainPath; }
    void setChosenMainPath(const QString &path) { m_chosenMainPath = path; }

    // The main track's first point, which names the generator frequency; a zero
    // point while no main track has been loaded.
    TrackPoint mainFirstPoint() const { return main().isEmpty() ? TrackPoint{} : main().point(0); }

signals:
    void changed(TrackSlot slot);

private:
    LoadedTrack m_tracks[2];
    QString m_chosenMainPath;
};
