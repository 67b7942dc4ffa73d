#pragma once

#include "ChartPane.h"
#include "LineChart.h"
#include "MapPane.h"
#include "PointSelection.h"

#include <QAction>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QToolButton>
#include <QWebEngineView>
#include <QWidget>

#include <memory>

// The window's two panes without the window: a map view over its offline
// panel, beside a chart with its toggles, and the selection between them, as
// the map tests drive them.
struct PaneRig {
    explicit PaneRig(bool offlineShown)
    {
        window.resize(1000, 500);
        auto *row = new QHBoxLayout(&window);
        row->setContentsMargins(0, 0, 0, 0);
        mapPane = new QWidget;
        mapPane->setFixedWidth(500);
        auto *stack = new QGridLayout(mapPane);
        stack->setContentsMargins(0, 0, 0, 0);
        view = new QWebEngineView(mapPane);
        offline = new QWidget(mapPane);
        offline->setVisible(offlineShown);
        stack->addWidget(view, 0, 0);
        stack->addWidget(offline, 0, 0);
        row->addWidget(mapPane);
        chartPane = new QWidget;
        row->addWidget(chartPane, 1);
        chart = new LineChart(chartPane);
        chart->resize(480, 400);
        for (QToolButton **b : {&bMap, &bGraph, &bCompare, &b6, &b5, &b4, &b3}) {
            *b = new QToolButton(&window);
            (*b)->setCheckable(true);
            (*b)->setChecked(true);
        }
        n13.setCheckable(true);
        n14.setCheckable(true);
        pane = std::make_unique<ChartPane>(chart, PaneControls{&window, mapPane, chartPane, bMap, bGraph, bCompare,
                                                               b6, b5, b4, b3, &n13, &n14});
    }

    // What a map pane reports, to the status line and the selection.
    MapPaneHooks mapHooks(std::function<void(const QString &)> setNotice = {})
    {
        return {[this](const QString &t) { status = t; }, std::move(setNotice),
                [this](TrackSlot slot, int i) { selection->mapPointClicked(slot, i); },
                [this](TrackSlot slot, int i) { selection->mapPointHovered(slot, i); }};
    }

    // Once the map exists: the selection over it, shown, and the chart in its working state.
    void show(MapPane &map)
    {
        selection = std::make_unique<PointSelection>(
            *pane, map, PointSelection::Hooks{[this](const QString &t) { status = t; }, [] { return false; }});
        window.show();
        pane->SetupChart();
    }

    QWidget window;
    QWidget *mapPane, *chartPane, *offline;
    QWebEngineView *view;
    LineChart *chart;
    QToolButton *bMap, *bGraph, *bCompare, *b6, *b5, *b4, *b3;
    QAction n13{nullptr}, n14{nullptr};
    std::unique_ptr<ChartPane> pane;
    std::unique_ptr<PointSelection> selection;
    QString status;
};
