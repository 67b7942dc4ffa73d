#include "PointSelection.h"

#include "ChartPane.h"
#include "LineChart.h"
#include "MapPane.h"
#include "Readouts.h"
#include "StandardMessages.h"

#include <algorithm>
#include <cmath>

namespace {

// The name the map knows a point by: its index, after "1-" on the compared track.
QString pointName(TrackSlot slot, int index)
{
    return (slot == TrackSlot::Main ? QString() : QStringLiteral("1-")) + QString::number(index);
}

} // namespace

PointSelection::PointSelection(ChartPane &pane, MapPane &map, Hooks hooks, QObject *parent)
    : QObject(parent), m_pane(pane), m_map(&map), m_hooks(std::move(hooks))
{
    connect(&m_pane, &ChartPane::trackCleared, this, [this](TrackSlot slot) {
        if (m_current && m_current->slot == slot)
            m_current.reset();
    });
}

void PointSelection::setMap(MapPane &map)
{
    m_map = &map;
    m_mapFailureSaid = false;
}

bool PointSelection::inTrack(TrackSlot slot, int index) const
{
    return index >= 0 && index < m_pane.pointCount(slot);
}

void PointSelection::pointerMoved(double axisValue)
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
        m_hooks.setStatus(readouts::comparedReadout(m + 1, MainTrack[size_t(m)], ComparedTrack[size_t(c)]));
    } else {
        m_hooks.setStatus(readouts::pointReadout(m + 1, MainTrack[size_t(m)]));
    }
}

void PointSelection::pointPressed(int series, int index)
{
    const TrackSlot slot = series < ChartPane::tok_sr ? TrackSlot::Main : TrackSlot::Compared;
    const TrackSlot other = slot == TrackSlot::Main ? TrackSlot::Compared : TrackSlot::Main;
    const TrackPoint &p = trackStore(slot)[size_t(index)];
    m_pane.groupReset(other);
    if (m_map->habits().selectionSetsStatus)
        m_hooks.setStatus(readouts::pointReadout(index, p));
    m_pane.HighlightPoint(slot, index);
    m_current = Point{slot, index};
    // The chart is done first: a map that fails never holds up a selection.
    try {
        m_map->ya_mark(pointName(slot, index), p.Lat, p.Lng);
        m_mapFailureSaid = false;
    } catch (const TravikError &) {
        if (!m_mapFailureSaid)
            m_hooks.setStatus(mapUnavailableText());
        m_mapFailureSaid = true;
    }
}

void PointSelection::mapPointClicked(TrackSlot slot, int index)
{
    // A name the map reports is only trusted within the loaded track.
    if (!inTrack(slot, index))
        return;
    const TrackPoint &p = trackStore(slot)[size_t(index)];
    m_map->markClickedPoint(pointName(slot, index), p.Lat, p.Lng);
    if (m_map->habits().mapClickSetsStatus)
        m_hooks.setStatus(readouts::pointReadout(index, p));
    m_pane.HighlightPoint(slot, index);
    m_pane.ShowPointPage(index);
    m_current = Point{slot, index};
}

void PointSelection::mapPointHovered(TrackSlot slot, int index)
{
    if (inTrack(slot, index))
        m_hooks.setStatus(readouts::pointReadout(index + 1, trackStore(slot)[size_t(index)]));
}

void PointSelection::step(int delta)
{
    TrackSlot slot = TrackSlot::Main;
    int index = 0;
    if (m_current) {
        slot = m_current->slot;
        index = m_current->index + delta;
    } else {
        const int first = int(std::ceil(m_pane.chart()->viewStart() - 1e-9));
        index = delta > 0 ? first : first + m_pane.chart()->pointsPerPage() - 1;
    }
    const int count = m_pane.pointCount(slot);
    if (count == 0)
        return;
    index = std::clamp(index, 0, count - 1);
    if (m_current == Point{slot, index})
        return; // already at the track's end
    pointPressed(ChartPane::firstSeries(slot), index);
    if (!m_pane.inView(index))
        m_pane.ShowPointPage(index);
}
