/*
 * Adds the offline items of the map submenu: choosing or dropping an MBTiles map file, downloading
 * an area's tiles ahead of time, and clearing the tile cache. Each command reads the tile settings
 * from the settings file when it runs. Changes to the map file go through
 * MapKindSwitch::setTileParts, so an OpenStreetMap pane in use is rebuilt. A download passes the
 * server policy check, then DownloadDialog for the area and zooms, then startDownload, which
 * checks again, makes a fresh TileCache and TileDownload, and reports through a modal progress
 * dialog and a final summary message.
 */
#include "OfflineMapCommands.h"

#include "IniDocument.h"
#include "MapKindSwitch.h"
#include "MbTilesFile.h"
#include "SettingsFile.h"
#include "TileCache.h"
#include "TileDownload.h"
#include "TileSettings.h"
#include "TrackSet.h"
#include "UserDialogs.h"

#include <QAction>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

TileSettings currentTileSettings()
{
    // Read from disk on each call, so a change saved by another command is seen at once.
    return TileSettings::read(IniDocument::load(settingsFilePath()));
}

// The download's choices: the area (the loaded tracks with a margin, or what
// the map shows) and the zoom range, with the count and size said before it starts.
class DownloadDialog : public QDialog
{
public:
    DownloadDialog(QWidget *parent, std::optional<GeoBounds> tracks, std::optional<GeoBounds> view,
                   const TileSettings &settings)
        : QDialog(parent), m_tracks(tracks), m_view(view), m_settings(settings)
    {
        setObjectName(QStringLiteral("DownloadAreaDialog"));
        setWindowTitle(QStringLiteral(u"Загрузить карту района"));
        auto *column = new QVBoxLayout(this);
        m_byTracks = new QRadioButton(QStringLiteral(u"Район загруженных трасс (с запасом 1 км)"), this);
        m_byView = new QRadioButton(QStringLiteral(u"Район, который сейчас показывает карта"), this);
        // An area with no bounds cannot be picked; downloadArea only opens the dialog when at
        // least one of the two exists.
        m_byTracks->setEnabled(tracks.has_value());
        m_byView->setEnabled(view.has_value());
        (tracks ? m_byTracks : m_byView)->setChecked(true);
        column->addWidget(m_byTracks);
        column->addWidget(m_byView);
        auto *form = new QFormLayout;
        auto *zooms = new QHBoxLayout;
        m_min = new QSpinBox(this);
        m_max = new QSpinBox(this);
        m_min->setRange(0, TileCache::kMaxZoom);
        m_max->setRange(0, TileCache::kMaxZoom);
        m_min->setValue(tiledownload::kDefaultMinZoom);
        m_max->setValue(tiledownload::kDefaultMaxZoom);
        zooms->addWidget(new QLabel(QStringLiteral(u"от"), this));
        zooms->addWidget(m_min);
        zooms->addWidget(new QLabel(QStringLiteral(u"до"), this));
        zooms->addWidget(m_max);
        zooms->addStretch();
        form->addRow(QStringLiteral(u"Масштабы:"), zooms);
        column->addLayout(form);
        m_estimate = new QLabel(this);
        m_estimate->setObjectName(QStringLiteral("DownloadEstimate"));
        m_estimate->setWordWrap(true);
        m_estimate->setMinimumWidth(420);
        column->addWidget(m_estimate);
        auto *buttons = new QDialogButtonBox(this);
        m_ok = buttons->addButton(QStringLiteral(u"Загрузить"), QDialogButtonBox::AcceptRole);
        buttons->addButton(QStringLiteral(u"Отмена"), QDialogButtonBox::RejectRole);
        connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        column->addWidget(buttons);
        for (QSpinBox *s : {m_min, m_max})
            connect(s, &QSpinBox::valueChanged, this, &DownloadDialog::update);
        for (QRadioButton *r : {m_byTracks, m_byView})
            connect(r, &QRadioButton::toggled, this, &DownloadDialog::update);
        // Run once after every widget exists, since update reads the spin boxes, the label and the
        // OK button.
        update();
    }

    GeoBounds area() const
    {
        // The tracks' bounds go through tiledownload::around; when the view is chosen but absent,
        // an empty GeoBounds results.
        return m_byTracks->isChecked() && m_tracks ? tiledownload::around(*m_tracks) : m_view.value_or(GeoBounds{});
    }
    int minZoom() const { return m_min->value(); }
    int maxZoom() const { return m_max->value(); }

private:
    void update()
    {
        // A minimum above the maximum counts as zero tiles: with 12 and 10 the label says there is
        // no tile and OK is disabled.
        const qint64 n = m_min->value() <= m_max->value() ? tiledownload::count(area(), minZoom(), maxZoom()) : 0;
        const QString why = n ? tiledownload::sizeRefusal(n, m_settings) : QStringLiteral(u"Нет ни одного тайла.");
        m_estimate->setText(why.isEmpty() ? QStringLiteral(u"Будет загружено: %1.").arg(tiledownload::estimateText(n))
                                          : why);
        // OK is enabled only when neither the count nor the size check gave a reason.
        m_ok->setEnabled(why.isEmpty());
    }

    std::optional<GeoBounds> m_tracks, m_view;
    TileSettings m_settings;
    QRadioButton *m_byTracks, *m_byView;
    QSpinBox *m_min, *m_max;
    QLabel *m_estimate;
    QPushButton *m_ok;
};

} // namespace

OfflineMapCommands::OfflineMapCommands(Parts parts, QObject *parent) : QObject(parent), m_parts(parts) {}

OfflineMapCommands::~OfflineMapCommands() = default;

QString OfflineMapCommands::mapFileCaption(const QString &file)
{
    const QString base = QStringLiteral(u"&Файл карты (MBTiles)");
    // With no file the caption is the base and an ellipsis; otherwise the file's name is added, so
    // "a&b.mbtiles" becomes "a&&b.mbtiles" and shows one ampersand.
    if (file.isEmpty())
        return base + QStringLiteral("...");
    // "&" in a file name is no mnemonic
    return base + QStringLiteral(": ") + QFileInfo(file).fileName().replace(QLatin1Char('&'), QLatin1String("&&")) +
           QStringLiteral("...");
}

void OfflineMapCommands::addMenu(QMenu *menu)
{
    menu->addSeparator();
    m_file = menu->addAction(mapFileCaption({}));
    m_file->setObjectName(QStringLiteral("MapFileItem"));
    // Checkable so a tick shows that a map file is in use.
    m_file->setCheckable(true);
    m_fileOff = menu->addAction(QStringLiteral(u"&Без файла карты"));
    m_fileOff->setObjectName(QStringLiteral("MapFileOffItem"));
    m_downloadItem = menu->addAction(QStringLiteral(u"&Загрузить карту района..."));
    m_downloadItem->setObjectName(QStringLiteral("DownloadAreaItem"));
    m_clear = menu->addAction(QStringLiteral(u"&Очистить кэш карты"));
    m_clear->setObjectName(QStringLiteral("ClearTileCacheItem"));
    connect(m_file, &QAction::triggered, this, [this] { chooseMapFile(); });
    connect(m_fileOff, &QAction::triggered, this, [this] { turnMapFileOff(); });
    connect(m_downloadItem, &QAction::triggered, this, [this] { downloadArea(); });
    connect(m_clear, &QAction::triggered, this, [this] { clearCache(); });
    // The items start from the parts the switch already holds, before any settings are applied.
    showMapFile(m_parts.maps->parts().mapFile);
}

void OfflineMapCommands::applySettings(const IniDocument &settings)
{
    const TileSettings s = TileSettings::read(settings);
    // setTileParts rebuilds an OpenStreetMap pane in use, so it is called only when the file or
    // the cache limit really changed.
    if (s.mapFile != m_parts.maps->parts().mapFile || s.cacheLimitBytes() != m_parts.maps->parts().cacheLimitBytes)
        m_parts.maps->setTileParts(s.mapFile, s.cacheLimitBytes());
    showMapFile(s.mapFile);
}

void OfflineMapCommands::showMapFile(const QString &file)
{
    // Nothing to show before addMenu has made the items.
    if (!m_file)
        return;
    m_file->setText(mapFileCaption(file));
    m_file->setChecked(!file.isEmpty());
    m_file->setStatusTip(file);
    m_file->setToolTip(file);
    // Turning the file off is offered only while one is set.
    m_fileOff->setEnabled(!file.isEmpty());
}

bool OfflineMapCommands::keepMapFile(const QString &file)
{
    // only this key changes; a settings file that could not be read is not replaced
    const QString path = settingsFilePath();
    IniDocument::LoadStatus status;
    IniDocument ini = IniDocument::load(path, &status);
    // A settings file that exists but could not be read is not overwritten, so its other keys
    // survive.
    if (status != IniDocument::LoadStatus::Ok && status != IniDocument::LoadStatus::Missing) {
        userDialogs().showMessage(QStringLiteral(u"Файл настроек %1 не прочитан: выбор файла карты не сохранён.").arg(path));
        return false;
    }
    ini.setString(u"Main", u"MapFile", file);
    QString error;
    if (!ini.save(path, &error)) {
        userDialogs().showMessage(error);
        return false;
    }
    return true;
}

void OfflineMapCommands::chooseMapFile()
{
    const QString current = m_parts.maps->parts().mapFile;
    showMapFile(current); // the tick follows the file, not the click
    // Starts in the home folder when no file is set, else at the current file.
    const QString file = userDialogs().openFileName(QStringLiteral(u"Файл карты (MBTiles)"),
                                                    current.isEmpty() ? QDir::homePath() : current,
                                                    {QStringLiteral(u"Карты MBTiles (*.mbtiles)"),
                                                     QStringLiteral(u"Все файлы (*)")});
    // An empty name means the dialog was cancelled.
    if (file.isEmpty())
        return;
    QString problem;
    // The file is opened once to check it before anything is saved or changed.
    if (!MbTilesFile::open(file, &problem)) {
        // the map goes on as it was
        userDialogs().showMessage(problem);
        return;
    }
    // Saving comes before applying: if the key cannot be written, the pane keeps the old file.
    if (!keepMapFile(file))
        return;
    m_parts.maps->setTileParts(file, m_parts.maps->parts().cacheLimitBytes);
    showMapFile(file);
    // Only the OpenStreetMap pane shows the file, so the switch is offered when another kind is in
    // use.
    if (m_parts.maps->kind() != MapKind::OpenStreetMap &&
        userDialogs().askYesNo(QStringLiteral(u"Файл карты показывается на карте OpenStreetMap. Перейти на неё?")))
        m_parts.maps->setKind(MapKind::OpenStreetMap);
}

void OfflineMapCommands::turnMapFileOff()
{
    if (!keepMapFile({}))
        return;
    // The cache limit stays as it is; only the file is dropped.
    m_parts.maps->setTileParts({}, m_parts.maps->parts().cacheLimitBytes);
    showMapFile({});
}

void OfflineMapCommands::downloadArea()
{
    if (m_download && m_download->running()) {
        userDialogs().showMessage(QStringLiteral(u"Загрузка карты района уже идёт."));
        return;
    }
    const TileSettings settings = currentTileSettings();
    // the server's policy first: nothing else is asked of a server that forbids it
    if (const QString why = tiledownload::refusal(settings); !why.isEmpty()) {
        userDialogs().showMessage(why);
        return;
    }
    // Bounds of the loaded main and compared tracks, and of what the pane shows; either may be
    // absent.
    const auto tracks = tiledownload::areaOf(m_parts.tracks->main(), m_parts.tracks->compared());
    const auto view = m_parts.maps->pane()->viewBounds();
    if (!tracks && !view) {
        userDialogs().showMessage(QStringLiteral(u"Загрузите трассу или откройте карту OpenStreetMap на нужном "
                                                 u"районе: карта района загружается для трасс или для вида карты."));
        return;
    }
    DownloadDialog dialog(m_parts.window, tracks, view, settings);
    if (dialog.exec() != QDialog::Accepted)
        return;
    startDownload(dialog.area(), dialog.minZoom(), dialog.maxZoom());
}

bool OfflineMapCommands::startDownload(const GeoBounds &area, int minZoom, int maxZoom)
{
    // One download at a time; a second request returns false without a message.
    if (m_download && m_download->running())
        return false;
    // The settings are read again and both checks repeated because this public method can be
    // called without downloadArea.
    const TileSettings settings = currentTileSettings();
    QString why = tiledownload::refusal(settings);
    const qint64 n = tiledownload::count(area, minZoom, maxZoom);
    if (why.isEmpty())
        why = tiledownload::sizeRefusal(n, settings);
    if (!why.isEmpty()) {
        userDialogs().showMessage(why);
        return false;
    }
    // The previous download goes before its cache, since that download was built on that cache.
    delete m_download;
    delete m_cache;
    const QString folder = m_parts.maps->parts().tilesFolder;
    // The tiles folder is created if missing before the cache is made on it.
    QDir().mkpath(folder);
    m_cache = new TileCache(folder, settings.addressTemplate, m_parts.maps->parts().userAgent, this);
    m_cache->setLimitBytes(settings.cacheLimitBytes());
    m_download = new TileDownload(m_cache, tiledownload::tiles(area, minZoom, maxZoom), this);
    auto *progress = new QProgressDialog(QStringLiteral(u"Загрузка карты района: %1").arg(tiledownload::estimateText(n)),
                                         QStringLiteral(u"Отмена"), 0, m_download->total(), m_parts.window);
    progress->setObjectName(QStringLiteral("DownloadProgress"));
    progress->setWindowTitle(QStringLiteral("Travik"));
    progress->setWindowModality(Qt::WindowModal);
    // Shown at once, and kept open and at its value on reaching the maximum, so only
    // downloadFinished closes it.
    progress->setMinimumDuration(0);
    progress->setAutoClose(false);
    progress->setAutoReset(false);
    // Closing deletes the dialog; m_progress is a QPointer and becomes null then, which
    // downloadFinished checks.
    progress->setAttribute(Qt::WA_DeleteOnClose);
    m_progress = progress;
    connect(m_download, &TileDownload::progress, progress, [progress](int done, int) { progress->setValue(done); });
    connect(progress, &QProgressDialog::canceled, m_download, &TileDownload::cancel);
    // Queued, so downloadFinished runs only after TileDownload has returned from emitting
    // finished.
    connect(m_download, &TileDownload::finished, this, &OfflineMapCommands::downloadFinished, Qt::QueuedConnection);
    progress->show();
    m_download->start();
    return true;
}

void OfflineMapCommands::downloadFinished()
{
    if (m_progress)
        m_progress->close();
    // The summary uses the download's result and the number of tiles it was given.
    if (m_download)
        userDialogs().showMessage(TileDownload::summary(m_download->result(), m_download->total()));
}

void OfflineMapCommands::clearCache()
{
    const QString folder = m_parts.maps->parts().tilesFolder;
    const qint64 used = TileCache::usedBytes(folder);
    const QLocale ru(QLocale::Russian);
    // The size is shown in megabytes with one decimal in Russian form: 5,767,168 bytes gives 5,5.
    if (!userDialogs().askYesNo(QStringLiteral(u"Удалить из кэша карты все тайлы (%1 МБ)? Без сети карта "
                                               u"OpenStreetMap покажет только файл карты.")
                                    .arg(ru.toString(double(used) / (1 << 20), 'f', 1))))
        return;
    // A running download is asked to stop before the folder is emptied.
    if (m_download && m_download->running())
        m_download->cancel();
    // A false return means some tiles could not be removed.
    if (!TileCache::clear(folder))
        userDialogs().showMessage(QStringLiteral(u"Часть тайлов в папке %1 удалить не удалось.").arg(folder));
}
