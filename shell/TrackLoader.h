#pragma once

#include "LoadedTrack.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class ChartPane;
class MapPane;
class TrackSet;

// Loading a track file into the loaded tracks, which the chart follows, and
// onto the map; and the description command "Описание файла".
class TrackLoader
{
public:
    // What the loader changes in the window.
    struct View {
        std::function<void(bool)> showBrowser;          // WebBrowser1
        std::function<void(int)> showGauge;             // range 0 … n-1
        std::function<void(int)> setGauge;
        std::function<void()> hideGauge;
        std::function<void(const QString &)> setFrequency;   // Label2
        std::function<QString()> descriptionCaption;         // N2
        std::function<void(const QString &)> setDescriptionCaption;
        std::function<void(const QString &)> setStatus;      // Label1
        std::function<void(const QString &)> showMessage;
        std::function<std::optional<QString>(const QString &, const QString &)> askText; // none: cancelled
        std::function<MapPane &()> map;
    };
    TrackLoader(ChartPane &chart, TrackSet &tracks, View view);
    ~TrackLoader();

    // A load runs, or the preview picture of the last one is being taken.
    bool loading() const { return m_loading; }
    // The preview picture of a main load is taken once the track is on the
    // screen, as soon as the window is idle again; a load that comes first
    // takes it before it starts. True while it is still to be taken.
    bool previewPending() const { return m_pendingPreview.has_value(); }
    static constexpr int kPreviewAfterMs = 250;
    void takePendingPreview();
    // How often the last load let the window answer.
    int pumps() const { return m_pumps; }
    // Where the last load's time went, milliseconds from its start to the end
    // of each step: the file read, the tracks and the chart, the map given
    // the track, the track shown, the preview picture taken.
    struct Timings {
        double read = 0, model = 0, map = 0, shown = 0, preview = 0;
    };
    const Timings &timings() const { return m_timings; }

    // false when the file held no points ("Файл трассы пустой!!!").
    bool LoadTrack(const QString &path, TrackSlot slot);
    // N2: the description of the main track.
    void describe();

    static QString emptyTrackMessage();
    static QString busyMessage();
    static QString mapNotReadyText(const QString &detail);

private:
    void mapCall(const std::function<void(MapPane &)> &call);
    void pump(int i);

    ChartPane &m_chart;
    TrackSet &m_tracks;
    View m_view;
    bool m_loading = false;
    bool m_mapFailed = false;
    QString m_mapError;
    qint64 m_lastPumpNs = 0;
    int m_pumps = 0;
    Timings m_timings;
    std::optional<QString> m_pendingPreview;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true); // for what is queued to run later
};
