/*
 * Extends ChartPaneRig for map tests: the map pane gets a fixed 500 px width, with a web view and
 * an offline panel stacked in one grid cell. show then builds the PointSelection linking the chart
 * pane, the tracks and the given map, and status collects their status text.
 */
#include "PaneRig.h"

#include <QGridLayout>
#include <QWebEngineView>

PaneRig::PaneRig(bool offlineShown) : ChartPaneRig()
{
    mapPane->setFixedWidth(500);
    auto *stack = new QGridLayout(mapPane);
    stack->setContentsMargins(0, 0, 0, 0);
    view = new QWebEngineView(mapPane);
    offline = new QWidget(mapPane);
    offline->setVisible(offlineShown);
    stack->addWidget(view, 0, 0);
    stack->addWidget(offline, 0, 0);
}

MapPaneHooks PaneRig::mapHooks(std::function<void(const QString &)> setNotice)
{
    // The click and hover hooks dereference selection, which exists only after show.
    return {[this](const QString &t) { status = t; }, std::move(setNotice),
            [this](PointRef p) { selection->mapPointClicked(p); }, [this](PointRef p) { selection->mapPointHovered(p); }};
}

void PaneRig::show(MapPane &map)
{
    selection = std::make_unique<PointSelection>(
        *pane, tracks, map, PointSelection::Hooks{[this](const QString &t) { status = t; }, [] { return false; }});
    ChartPaneRig::show();
}
