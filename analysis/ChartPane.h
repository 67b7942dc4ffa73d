#pragma once

#include "LoadedTrack.h"

#include <QObject>

#include <optional>

class LineChart;
class QAbstractButton;
class QAction;
class QWidget;
class TrackSet;

// The controls of the main window that the chart pane follows.
struct PaneControls {
    QWidget *window = nullptr;
    QWidget *mapPane = nullptr;   // Panel3
    QWidget *chartPane = nullptr; // Panel4
    QAbstractButton *mapToggle = nullptr;   // SpeedButton1 "Карта"
    QAbstractButton *chartToggle = nullptr; // SpeedButton2 "График"
    QAbstractButton *compare = nullptr;     // SpeedButton7
    QAbstractButton *depth = nullptr;       // SpeedButton6 "Глубина"
    QAbstractButton *current = nullptr;     // SpeedButton5 "Ток"
    QAbstractButton *eField = nullptr;      // SpeedButton4 "Е-поле"
    QAbstractButton *hField = nullptr;      // SpeedButton3 "Н-поле"
    QAction *interpolation = nullptr;       // N13
    QAction *cursor = nullptr;              // N14
};

// The chart of the two tracks and the layout of the two panes.
class ChartPane : public QObject
{
    Q_OBJECT
public:
    // Series1 … Series8, in this order.
    enum Series { tok, glubina, epole, hpole, tok_sr, glubina_sr, epole_sr, hpole_sr };
    enum class Measurement { Current, Depth, EField, HField };

    // The curves follow the loaded tracks.
    ChartPane(LineChart *chart, const PaneControls &controls, const TrackSet &tracks, QObject *parent = nullptr);

    LineChart *chart() const { return m_chart; }

    void SetupChart();
    void LayoutPanes();
    void mapToggleClicked();   // after "Карта" changed state
    void chartToggleClicked(); // after "График" changed state
    void measurementToggled(Measurement m);
    void interpolationChanged(); // N13, after its tick changed
    void cursorChanged();        // N14, after its tick changed

    void ShowPointPage(int index);
    void HighlightPoint(TrackSlot slot, int index);
    void groupReset(TrackSlot slot);
    // Whether point `index` lies in the chart's current view.
    bool inView(int index) const;

    // The curves of a slot drawn anew from its track, the markers reset.
    void showTrack(TrackSlot slot);
    void endTrack();
    // A page past the end of the slot's track would be empty: page 1 instead.
    void showFirstPageIfPastEnd(TrackSlot slot);
    // Points in the slot's curves, which always equals the points of its track.
    int pointCount(TrackSlot slot) const;
    // Shown: each compared curve visible exactly where its measurement toggle
    // is down; hidden: none of them.
    void showCompared(bool shown);
    void showComparedByToggles() { showCompared(true); }
    // The minimum cover as a dashed line on the depth axis, the depths below it
    // in red; none: neither.
    void setMinCover(std::optional<double> metres);
    void hideCompared() { showCompared(false); }

    static int firstSeries(TrackSlot slot) { return slot == TrackSlot::Main ? tok : tok_sr; }

private:
    // Each measurement's toggle and the main track's curve of it (the compared
    // one is four further on).
    struct Toggle {
        Measurement measurement;
        QAbstractButton *PaneControls::*button;
        Series series;
    };
    static const Toggle kToggles[4];
    const Toggle &toggle(Measurement m) const;
    void placeFieldAxes();

    LineChart *m_chart;
    PaneControls m_c;
    const TrackSet &m_tracks;
};
