/*
 * Turns pointer movement and presses on the chart into a status readout, highlighted markers and a
 * mark on the map. `pointerMoved` reads points from the main and compared track stores.
 * `pointPressed` highlights and marks a point, and `step` moves along a track by calling
 * `pointPressed` and then paging. `m_mapFailureSaid` persists between presses, so a map error is
 * reported only until a mark succeeds again.
 */
#include "ChartSelection.h"

#include "ChartPane.h"
#include "MapPane.h"
#include "LineChart.h"
#include "Readouts.h"
#include "StandardMessages.h"

#include <algorithm>
#include <cmath>

ChartSelection::ChartSelection(ChartPane &pane, MapPane &map, Hooks hooks)
    : m_pane(pane), m_map(map), m_hooks(std::move(hooks))
{
}

void ChartSelection::pointerMoved(double axisValue)
{
    const int i = readouts::pointerIndex(axisValue);
    const int mainCount = m_pane.pointCount(TrackSlot::Main);
    const int comparedCount = m_pane.pointCount(TrackSlot::Compared);
    if (mainCount == 0)
        return; // nothing to read out: the status text stays
    // Past the end of a track (last page, right margin, a shorter compared
    // track) the readout shows that track's last point.
    const int m = qMin(i, mainCount - 1);
    if (m_hooks.comparisonShown() && comparedCount > 0) {
        const int c = qMin(i, comparedCount - 1);
        // This readout numbers points from 1, so index 0 is shown as point 1.
        m_hooks.setStatus(readouts::comparedReadout(m + 1, MainTrack[size_t(m)], ComparedTrack[size_t(c)]));
    } else {
        m_hooks.setStatus(readouts::pointReadout(m + 1, MainTrack[size_t(m)]));
    }
}

void ChartSelection::pointPressed(int series, int index)
{
    // Series 0–3 belong to the main track and 4–7 to the compared one.
    const TrackSlot slot = series < ChartPane::tok_sr ? TrackSlot::Main : TrackSlot::Compared;
    const TrackSlot other = slot == TrackSlot::Main ? TrackSlot::Compared : TrackSlot::Main;
    const TrackPoint &p = trackStore(slot)[size_t(index)];
    m_pane.groupReset(other);
    if (m_hooks.statusOnSelect)
        m_hooks.setStatus(readouts::pointReadout(index, p));
    m_pane.HighlightPoint(slot, index);
    // The chart is done first: a map that fails never holds up a selection.
    const QString name = (slot == TrackSlot::Main ? QString() : QStringLiteral("1-")) + QString::number(index);
    try {
        m_map.ya_mark(name, p.Lat, p.Lng);
        m_mapFailureSaid = false;
    } catch (const TravikError &) {
        if (!m_mapFailureSaid)
            m_hooks.setStatus(mapUnavailableText());
        m_mapFailureSaid = true;
    }
}

QString ChartSelection::mapUnavailableText()
{
    return QStringLiteral(u"Карта недоступна");
}

void ChartSelection::step(int delta)
{
    TrackSlot slot = TrackSlot::Main;
    int index = 0;
    if (const auto h = m_pane.highlighted()) {
        slot = h->slot;
        index = h->index + delta;
    } else {
        // This finds the first index fully in view; the small tolerance keeps a start that is a
        // hair below an integer on that integer. For example, a start of 12.3 gives 13.
        const int first = int(std::ceil(m_pane.chart()->viewStart() - 1e-9));
        index = delta > 0 ? first : first + m_pane.chart()->pointsPerPage() - 1;
    }
    const int count = m_pane.pointCount(slot);
    if (count == 0)
        return;
    // The index is clamped to the track's ends. If the clamped point is the one already
    // highlighted, nothing is done.
    index = std::clamp(index, 0, count - 1);
    if (const auto h = m_pane.highlighted(); h && h->slot == slot && h->index == index)
        return; // already at the track's end
    pointPressed(ChartPane::firstSeries(slot), index);
    // The page changes only when the newly selected point is off the current view.
    if (!m_pane.inView(index))
        m_pane.ShowPointPage(index);
}
