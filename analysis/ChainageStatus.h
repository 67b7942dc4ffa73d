#pragma once

#include "LoadedTrack.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class TrackSet;

// The status bar's field beside the readout: "Пикет …" of the point under the
// pointer, else of the selected point, else "Длина …" of the main track; or
// what the profile says of the place under the pointer.
class ChainageStatus : public QObject
{
    Q_OBJECT
public:
    ChainageStatus(const TrackSet &tracks, std::function<void(const QString &)> show, QObject *parent = nullptr);

    void setPointer(std::optional<PointRef> point);
    void setProfileText(const QString &text); // empty: the profile has no pointer
    void setSelected(std::optional<PointRef> point);
    QString text() const;

private:
    void update();

    const TrackSet &m_tracks;
    std::function<void(const QString &)> m_show;
    std::optional<PointRef> m_pointer, m_selected;
    QString m_profile;
};
