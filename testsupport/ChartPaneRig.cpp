/*
 * Builds the chart pane's surroundings as a standalone window: a margin-free row holding a map
 * pane and a chart pane with its LineChart, seven checked toggle buttons and two checkable
 * actions, all handed to a ChartPane that reads its tracks from the rig's TrackSet. setTrack feeds
 * tracks in, and show displays the window before calling SetupChart.
 */
#include "ChartPaneRig.h"

#include <QHBoxLayout>

ChartPaneRig::ChartPaneRig() : ChartPaneRig(Sizes{}) {}

ChartPaneRig::ChartPaneRig(Sizes sizes)
{
    window.resize(sizes.window);
    auto *row = new QHBoxLayout(&window);
    row->setContentsMargins(0, 0, 0, 0);
    mapPane = new QWidget;
    chartPane = new QWidget;
    row->addWidget(mapPane);
    // Stretch 1 gives the chart pane whatever width the map pane leaves.
    row->addWidget(chartPane, 1);
    chart = new LineChart(chartPane);
    chart->resize(sizes.chart);
    for (QToolButton **b : {&map, &graph, &compare, &depth, &current, &eField, &hField}) {
        *b = new QToolButton(&window);
        (*b)->setCheckable(true);
        (*b)->setChecked(true);
    }
    interpolation.setCheckable(true);
    cursor.setCheckable(true);
    pane = std::make_unique<ChartPane>(chart, PaneControls{&window, mapPane, chartPane, map, graph, compare, depth,
                                                           current, eField, hField, &interpolation, &cursor},
                                       tracks);
}

void ChartPaneRig::setTrack(TrackSlot slot, std::span<const TrackPoint> points)
{
    tracks.setTrack(slot, LoadedTrack(TrackPoints(points.begin(), points.end()), QString(), QString()));
}

void ChartPaneRig::show()
{
    window.show();
    pane->SetupChart();
}
