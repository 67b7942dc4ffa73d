#pragma once

#include <QScrollBar>

class LineChart;

// The horizontal scroll bar under a chart: one step per point, a page step per
// chart page, spanning every page of the longest series. It follows the
// chart's view however that moved, and moving it moves the view.
class ChartScrollBar : public QScrollBar
{
    Q_OBJECT
public:
    ChartScrollBar(LineChart *chart, QWidget *parent = nullptr);

private:
    void follow();

    LineChart *m_chart;
};
