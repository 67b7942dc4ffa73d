/*
 * Builds the text of a status field and passes it to the `show` callback. It uses a fixed
 * priority: the profile's text first, then the chainage of the pointed-at or selected point, then
 * the main track's length. Each setter stores its value and calls `update()`, so the callback
 * always gets the text of the current state.
 */
#include "ChainageStatus.h"

#include "StatisticsText.h"
#include "TrackSet.h"

ChainageStatus::ChainageStatus(const TrackSet &tracks, std::function<void(const QString &)> show, QObject *parent)
    : QObject(parent), m_tracks(tracks), m_show(std::move(show))
{
    // This runs for whichever slot was reloaded. The update still runs for every slot, because a
    // new main track changes the length the field can fall back to.
    connect(&tracks, &TrackSet::changed, this, [this](TrackSlot slot) {
        // a point of a track loaded anew may no longer exist
        if (m_pointer && m_pointer->slot == slot)
            m_pointer.reset();
        if (m_selected && m_selected->slot == slot)
            m_selected.reset();
        update();
    });
}

void ChainageStatus::setPointer(std::optional<PointRef> point)
{
    m_pointer = point;
    update();
}

void ChainageStatus::setProfileText(const QString &text)
{
    m_profile = text;
    update();
}

void ChainageStatus::setSelected(std::optional<PointRef> point)
{
    m_selected = point;
    update();
}

QString ChainageStatus::text() const
{
    if (!m_profile.isEmpty())
        return m_profile;
    // The pointer point wins over the selected point. A reference whose index is no longer in its
    // track is skipped, and the next source is tried.
    for (const auto &p : {m_pointer, m_selected})
        if (p && m_tracks.track(p->slot).contains(p->index))
            return survey::chainageCaption(m_tracks.track(p->slot).chainageAt(p->index));
    // With no profile text, no usable point and an empty main track, the field is set to an empty
    // string.
    if (!m_tracks.main().isEmpty())
        return survey::lengthCaption(m_tracks.main().length());
    return QString();
}

void ChainageStatus::update()
{
    m_show(text());
}
