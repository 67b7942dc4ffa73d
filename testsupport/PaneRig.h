#pragma once

#include "ChartPaneRig.h"

class QWebEngineView;

// The two panes as the map tests drive them: a web view over its offline
// panel fills the map pane, half the window wide.
struct PaneRig : ChartPaneRig {
    explicit PaneRig(bool offlineShown);

    QWebEngineView *view;
    QWidget *offline;
};
