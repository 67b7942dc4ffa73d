#pragma once

#include "LoadedTrack.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

class IniDocument;
class MapKindSwitch;
class QAction;
class QMenu;
class QProgressDialog;
class QWidget;
class TileCache;
class TileDownload;
class TrackSet;

// The map's commands for work without a network, in the submenu "Карта":
// the map file (MapFile in Travik.ini), downloading the area in advance from a
// server that allows it, and emptying the tile cache (bounded by MapCacheMB).
class OfflineMapCommands : public QObject
{
    Q_OBJECT
public:
    struct Parts {
        QWidget *window = nullptr;
        const TrackSet *tracks = nullptr;
        MapKindSwitch *maps = nullptr;
    };
    explicit OfflineMapCommands(Parts parts, QObject *parent = nullptr);
    ~OfflineMapCommands() override;

    void addMenu(QMenu *mapMenu);
    // The item shows the file named in the settings.
    void applySettings(const IniDocument &settings);

    void chooseMapFile();
    void turnMapFileOff();
    void downloadArea();
    void clearCache();

    // The area's download, once its area and zooms are chosen; false, with a
    // message, when it may not start.
    bool startDownload(const GeoBounds &area, int minZoom, int maxZoom);
    TileDownload *download() const { return m_download; }

    static QString mapFileCaption(const QString &file);

private:
    bool keepMapFile(const QString &file);
    void showMapFile(const QString &file);
    void downloadFinished();

    Parts m_parts;
    QAction *m_file = nullptr, *m_fileOff = nullptr, *m_downloadItem = nullptr, *m_clear = nullptr;
    TileCache *m_cache = nullptr;
    TileDownload *m_download = nullptr;
    QPointer<QProgressDialog> m_progress;
};
