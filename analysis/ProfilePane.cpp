/*
 * Keeps a profile widget in step with the loaded tracks, the chart's current page and the selected
 * point. `rebuild` recomputes the profile content and the depth lookup when tracks change or the
 * minimum cover is set, then calls `followChart`. `followChart` sets a band over the chart's
 * visible points and a marker at the selected main-track point. A chainage chosen on the widget
 * becomes a selection of the nearest main-track point. The pointer position becomes text through
 * the `setPointerText` hook.
 */
#include "ProfilePane.h"

#include "ChartPane.h"
#include "LineChart.h"
#include "PointSelection.h"
#include "ProfileContentOf.h"
#include "ProfileWidget.h"
#include "Projection.h"
#include "Statistics.h"
#include "StatisticsText.h"
#include "TrackSet.h"

#include <algorithm>
#include <cmath>

ProfilePane::ProfilePane(ProfileWidget *widget, const TrackSet &tracks, ChartPane &chart, PointSelection &selection,
                         Hooks hooks, QObject *parent)
    : QObject(parent), m_widget(widget), m_tracks(tracks), m_chart(chart), m_selection(selection),
      m_hooks(std::move(hooks))
{
    connect(&tracks, &TrackSet::changed, this, &ProfilePane::rebuild);
    connect(chart.chart(), &LineChart::viewChanged, this, &ProfilePane::followChart);
    connect(&selection, &PointSelection::selectionChanged, this, &ProfilePane::followChart);
    connect(widget, &ProfileWidget::chainageChosen, this, &ProfilePane::choose);
    connect(widget, &ProfileWidget::pointerAt, this,
            [this](double c) { m_hooks.setPointerText(pointerText(c)); });
    connect(widget, &ProfileWidget::pointerLeft, this, [this] { m_hooks.setPointerText(QString()); });
}

ProfilePane::~ProfilePane() = default;

void ProfilePane::setMinCover(std::optional<double> metres)
{
    m_minCover = metres;
    rebuild();
}

void ProfilePane::rebuild()
{
    const LoadedTrack &main = m_tracks.main();
    const LoadedTrack &compared = m_tracks.compared();
    // A missing `comparisonShown` hook is treated as comparison hidden.
    const bool withCompared = m_hooks.comparisonShown && m_hooks.comparisonShown();
    ProfileContent c = profileContentOf(main, withCompared ? &compared : nullptr, m_minCover);
    // The depth lookup is rebuilt here so that `pointerText` always reads the current main track.
    m_depth = std::make_unique<survey::DepthAlong>(main);
    // a new main track is seen whole; the same one keeps its zoom
    const auto view = m_widget->renderer().view();
    // The view is read before `setContent` and applied again afterwards. This happens only if the
    // profile was zoomed and the new length matches the old one within 1e-9.
    const bool keepView = !m_widget->renderer().isWhole() && std::abs(m_widget->renderer().content().length - c.length) < 1e-9;
    m_widget->renderer().setContent(std::move(c));
    if (keepView)
        m_widget->renderer().setView(view.first, view.second);
    followChart();
}

void ProfilePane::followChart()
{
    const LoadedTrack &main = m_tracks.main();
    ProfileRenderer &r = m_widget->renderer();
    // With no main track, the band and the marker are cleared.
    if (main.isEmpty()) {
        r.setBand(std::nullopt);
        r.setMarker(std::nullopt);
        m_widget->refresh();
        return;
    }
    const LineChart *chart = m_chart.chart();
    // These are the first and last indices fully in view, clamped to the track. For example, a
    // view start of 10 with ten points per page gives 10 to 19. On a 15-point track the last index
    // becomes 14.
    const int first = std::clamp(int(std::ceil(chart->viewStart() - 1e-9)), 0, main.count() - 1);
    const int last = std::clamp(int(std::floor(chart->viewStart() + chart->pointsPerPage() - 1 + 1e-9)), 0, main.count() - 1);
    r.setBand(std::make_pair(main.chainageAt(first), main.chainageAt(last)));
    const auto selected = m_selection.current();
    // Only a selected point on the main track that is still within its range gets a marker.
    if (selected && selected->slot == TrackSlot::Main && main.contains(selected->index))
        r.setMarker(main.chainageAt(selected->index));
    else
        r.setMarker(std::nullopt);
    m_widget->refresh();
}

int ProfilePane::nearestPoint(double chainage) const
{
    const std::vector<double> &c = m_tracks.main().chainage();
    // An empty track gives -1, which `choose` ignores.
    if (c.empty())
        return -1;
    const auto after = std::lower_bound(c.begin(), c.end(), chainage);
    // A chainage beyond either end maps to the end point on that side.
    if (after == c.end())
        return int(c.size()) - 1;
    if (after == c.begin())
        return 0;
    const auto before = after - 1;
    // points without a fix share a chainage: the first of them stands for it
    const auto nearer = chainage - *before <= *after - chainage ? before : after;
    // A second search returns the lowest index that has the chosen chainage.
    return int(std::lower_bound(c.begin(), c.end(), *nearer) - c.begin());
}

void ProfilePane::choose(double chainage)
{
    const int index = nearestPoint(chainage);
    if (index >= 0)
        m_selection.selectAndShow({TrackSlot::Main, index});
}

QString ProfilePane::pointerText(double chainage) const
{
    // Without a depth lookup, or where it has no depth, only the chainage caption is shown.
    const auto depth = m_depth ? m_depth->at(chainage) : std::nullopt;
    QString text = survey::chainageCaption(chainage);
    if (depth)
        text += QStringLiteral(u", глубина ") + survey::fixed(*depth, 2) + QStringLiteral(u" м");
    return text;
}
