#pragma once

#include "ChartPane.h"
#include "LineChart.h"
#include "TrackSet.h"

#include <QAction>
#include <QSize>
#include <QToolButton>
#include <QWidget>

#include <memory>
#include <span>

// The window's two panes without the window: an empty map pane beside a
// chart pane with its chart, the toggles (all down) and the two menu ticks.
struct ChartPaneRig {
    struct Sizes {
        QSize window{1000, 500};
        QSize chart{480, 400};
    };
    ChartPaneRig();
    explicit ChartPaneRig(Sizes sizes);

    // Shown, and the chart in its working state.
    void show();
    // The points as the slot's loaded track, which the chart follows.
    void setTrack(TrackSlot slot, std::span<const TrackPoint> points);

    QWidget window;
    QWidget *mapPane, *chartPane;
    LineChart *chart;
    QToolButton *map, *graph, *compare, *depth, *current, *eField, *hField;
    QAction interpolation{nullptr}, cursor{nullptr};
    TrackSet tracks;
    std::unique_ptr<ChartPane> pane;
};
