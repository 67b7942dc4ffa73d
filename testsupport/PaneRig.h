#pragma once

#include "ChartPaneRig.h"
#include "MapPane.h"
#include "PointSelection.h"

#include <QString>

#include <functional>
#include <memory>

class QWebEngineView;

// The two panes as the map tests drive them: a web view over its offline
// panel fills the map pane, half the window wide, and the selection sits
// between the map and the chart.
struct PaneRig : ChartPaneRig {
    explicit PaneRig(bool offlineShown);

    // What a map pane reports, to the status line and the selection.
    MapPaneHooks mapHooks(std::function<void(const QString &)> setNotice = {});
    // Once the map exists: the selection over it, shown, and the chart in its working state.
    void show(MapPane &map);

    QWebEngineView *view;
    QWidget *offline;
    std::unique_ptr<PointSelection> selection;
    QString status;
};
