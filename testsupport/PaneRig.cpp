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
