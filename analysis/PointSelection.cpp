#include "PointSelection.h"

#include "ChartPane.h"
#include "LineChart.h"
#include "MapPane.h"
#include "Readouts.h"
#include "StandardMessages.h"
#include "TrackSet.h"

#include <algorithm>
#include <cmath>

PointSelection::PointSelection(ChartPane &pane, const TrackSet &tracks, MapPane &map, Hooks hooks, QObject *parent)
    : QObject(parent), m_pane(pane), m_tracks(tracks), m_map(&map), m_hooks(std::move(hooks))
{
    connect(&tracks, &TrackSet::changed, this, [this](TrackSlot slot) {
        if (m_current && m_current->slot == slot) {
            m_current.reset();
            emit selectionChanged();
        }
    });
}

void PointSelection::select(PointRef point)
{
    m_current = point;
    m_viewWhenSelected = m_pane.chart()->viewStart();
    emit selectionChanged();
}

void PointSelection::setMap(MapPane &map)
{
    m_map = &map;
    m_mapFailureSaid = false;
}

void PointSelection::pointerMoved(double axisValue)
{
    const int i = readouts::pointerIndex(axisValue);
    const LoadedTrack &main = m_tracks.main(), &compared = m_tracks.compared();
    const int mainCount = main.count();
    const int comparedCount = compared.count();
    if (mainCount == 0)
        return; // nothing to read out: the status text stays
    // Past the end of a track (last page, right margin, a shorter compared
    // track) the readout shows that track's last point.
    const int m = qMin(i, mainCount - 1);
    emit pointerOver({TrackSlot::Main, m});
    if (m_hooks.comparisonShown() && comparedCount > 0) {
        const int c = qMin(i, comparedCount - 1);
        m_hooks.setStatus(readouts::comparedReadout(m + 1, main.point(m), compared.point(c)));
    } else {
        m_hooks.setStatus(readouts::pointReadout(m + 1, main.point(m)));
    }
}

void PointSelection::pointPressed(int series, int index)
{
    const TrackSlot slot = series < ChartPane::tok_sr ? TrackSlot::Main : TrackSlot::Compared;
    const TrackSlot other = slot == TrackSlot::Main ? TrackSlot::Compared : TrackSlot::Main;
    const TrackPoint *p = m_tracks.point({slot, index});
    if (!p)
        return; // the chart has no point the track has not
    m_pane.groupReset(other);
    if (m_map->habits().selectionSetsStatus)
        m_hooks.setStatus(readouts::pointReadout(index, *p));
    m_pane.HighlightPoint(slot, index);
    select({slot, index});
    // The chart is done first: a map that fails never holds up a selection.
    try {
        markOnMap({slot, index});
        m_mapFailureSaid = false;
    } catch (const TravikError &) {
        if (!m_mapFailureSaid)
            m_hooks.setStatus(mapUnavailableText());
        m_mapFailureSaid = true;
    }
}

void PointSelection::markOnMap(PointRef point)
{
    const TrackPoint &p = *m_tracks.point(point);
    if (LoadedTrack::hasPosition(p)) {
        m_map->ya_mark(point, p.Lat, p.Lng);
        return;
    }
    // a point without a fix has no place on the map: the mark leaves it
    m_map->ya_mark_undefined();
    m_map->flush();
}

void PointSelection::mapPointClicked(PointRef point)
{
    // A name the map reports is only trusted within the loaded track.
    const TrackPoint *p = m_tracks.point(point);
    if (!p)
        return;
    m_map->markClickedPoint(point, p->Lat, p->Lng);
    if (m_map->habits().mapClickSetsStatus)
        m_hooks.setStatus(readouts::pointReadout(point.index, *p));
    m_pane.HighlightPoint(point.slot, point.index);
    m_pane.ShowPointPage(point.index);
    select(point);
}

void PointSelection::mapPointHovered(PointRef point)
{
    if (const TrackPoint *p = m_tracks.point(point)) {
        m_hooks.setStatus(readouts::pointReadout(point.index + 1, *p));
        emit pointerOver(point);
    }
}

void PointSelection::step(int delta)
{
    TrackSlot slot = TrackSlot::Main;
    int index = 0;
    const int first = int(std::ceil(m_pane.chart()->viewStart() - 1e-9));
    const bool pagedAway = m_current && !m_pane.inView(m_current->index) &&
                           m_pane.chart()->viewStart() != m_viewWhenSelected;
    if (m_current && !pagedAway) {
        slot = m_current->slot;
        index = m_current->index + delta;
    } else {
        // Nothing selected, or the user paged away from it: the keys go on
        // from the page in view, on the selected track when it reaches there.
        if (m_current && m_tracks.track(m_current->slot).count() > first)
            slot = m_current->slot;
        index = delta > 0 ? first : first + m_pane.chart()->pointsPerPage() - 1;
    }
    const int count = m_tracks.track(slot).count();
    if (count == 0)
        return;
    index = std::clamp(index, 0, count - 1);
    if (m_current == Point{slot, index})
        return; // already at the track's end
    selectAndShow({slot, index});
}

void PointSelection::selectAndShow(PointRef point)
{
    if (!m_tracks.point(point))
        return;
    pointPressed(ChartPane::firstSeries(point.slot), point.index);
    if (!m_pane.inView(point.index)) {
        m_pane.ShowPointPage(point.index);
        m_viewWhenSelected = m_pane.chart()->viewStart();
    }
}
