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
    return {[this](const QString &t) { status = t; }, std::move(setNotice),
            [this](TrackSlot slot, int i) { selection->mapPointClicked(slot, i); },
            [this](TrackSlot slot, int i) { selection->mapPointHovered(slot, i); }};
}

void PaneRig::show(MapPane &map)
{
    selection = std::make_unique<PointSelection>(
        *pane, map, PointSelection::Hooks{[this](const QString &t) { status = t; }, [] { return false; }});
    ChartPaneRig::show();
}
