#pragma once

#include "LoadedTrack.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>

class ChartPane;
class PointSelection;
class ProfileWidget;
class TrackSet;
namespace survey {
class DepthAlong;
}

// The whole-track profile under the chart: the main track's depth over
// chainage with the compared one and their difference, the minimum cover and
// the shallow sections, the chart's page as a band. A press on it selects the
// nearest point as a press on the chart would.
class ProfilePane : public QObject
{
    Q_OBJECT
public:
    struct Hooks {
        std::function<bool()> comparisonShown;
        std::function<void(const QString &)> setPointerText; // empty: no pointer over the line
    };
    ProfilePane(ProfileWidget *widget, const TrackSet &tracks, ChartPane &chart, PointSelection &selection, Hooks hooks,
                QObject *parent = nullptr);
    ~ProfilePane() override;

    ProfileWidget *widget() const { return m_widget; }
    void setMinCover(std::optional<double> metres);
    // The tracks, the comparison or the minimum changed.
    void rebuild();
    // The chart's page and the selection moved.
    void followChart();
    // The main track's point nearest to a chainage.
    int nearestPoint(double chainage) const;
    void choose(double chainage);

private:
    QString pointerText(double chainage) const;

    ProfileWidget *m_widget;
    const TrackSet &m_tracks;
    ChartPane &m_chart;
    PointSelection &m_selection;
    Hooks m_hooks;
    std::optional<double> m_minCover;
    std::unique_ptr<survey::DepthAlong> m_depth; // the main track's, for the pointer's readout
};
