/*
 * Keeps a horizontal scroll bar and a LineChart in step. The chart's viewChanged re-ranges and
 * repositions the bar under a signal blocker, and the bar's valueChanged sets the chart's view
 * start.
 */
#include "ChartScrollBar.h"

#include "LineChart.h"

#include <QSignalBlocker>

#include <cmath>

ChartScrollBar::ChartScrollBar(LineChart *chart, QWidget *parent) : QScrollBar(Qt::Horizontal, parent), m_chart(chart)
{
    setSingleStep(1);
    connect(m_chart, &LineChart::viewChanged, this, &ChartScrollBar::follow);
    connect(this, &QScrollBar::valueChanged, this, [this](int v) { m_chart->setViewStart(v); });
    follow();
}

void ChartScrollBar::follow()
{
    // Set without echoing back: the chart already shows this view.
    const QSignalBlocker quiet(this);
    const int perPage = m_chart->pointsPerPage();
    // The top value is the last page's start, so 3 pages of 100 points give 0..200.
    setRange(0, (m_chart->pageCount() - 1) * perPage);
    setPageStep(perPage);
    setValue(int(std::lround(m_chart->viewStart())));
}
