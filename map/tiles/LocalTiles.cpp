/*
 * Serves map tiles at once from what is already on disk: first the MBTiles file named in the
 * settings, if one opened, then the cache folder's {z}/{x}/{y}.png files, read and decoded through
 * TileCache's bounded helpers. localTiles builds the class from the parsed tile settings. The
 * class keeps the open file, the reason it could not be opened, and the server attribution for its
 * whole life.
 */
#include "LocalTiles.h"

#include "MbTilesFile.h"
#include "TileCache.h"
#include "TileSettings.h"

#include <QDir>
#include <QRegularExpression>

namespace {

class FileThenCacheFolder : public LocalTiles
{
public:
    FileThenCacheFolder(const QString &dataFolder, const TileSettings &s)
        : m_folder(dataFolder + QStringLiteral("/Tiles"))
    {
        // An empty MapFile leaves m_file null and m_problem empty. When opening fails, open fills
        // m_problem and returns null, so tiles come only from the folder.
        if (!s.mapFile.isEmpty())
            m_file = MbTilesFile::open(s.mapFile, &m_problem);
        // tiles cached from the default server carry its attribution
        if (s.addressTemplate.isEmpty() || s.addressTemplate.contains(QLatin1String("openstreetmap.org")))
            m_server = QStringLiteral(u"© OpenStreetMap contributors");
    }

    std::optional<QImage> tile(int z, int x, int y) const override
    {
        // Clamping the shift to 0..30 keeps it within 64 bits for any z before the range test. For
        // z=2 the side is 4, so an x or y of 4 is refused.
        const qint64 side = qint64(1) << qBound(0, z, 30);
        if (z < 0 || z > TileCache::kMaxZoom || x < 0 || y < 0 || x >= side || y >= side)
            return std::nullopt;
        const TileId t{z, x, y};
        if (m_file) {
            QImage img = m_file->image(t);
            if (!img.isNull())
                return img;
        }
        // stale or not: without the network, what is on disk is the best there is
        if (const auto p = TileCache::readTileFile(m_folder + QStringLiteral("/%1/%2/%3.png").arg(z).arg(x).arg(y)))
            return TileCache::decode(p->bytes);
        return std::nullopt;
    }

    QString attribution() const override
    {
        QStringList parts;
        if (m_file && !m_file->attribution().isEmpty())
            parts << m_file->attribution();
        if (!m_server.isEmpty())
            parts << m_server;
        return parts.join(QStringLiteral(" | "));
    }

    int maxZoom() const override
    {
        if (m_file)
            return m_file->maxZoom();
        // A zoom folder counts only if its name has one or two digits, it is within kMaxZoom, and
        // it holds at least one subfolder. With folders 3, 12 and abc, where 12 holds an x folder,
        // the answer is 12.
        static const QRegularExpression zoom(QStringLiteral("^\\d{1,2}$"));
        int deepest = -1;
        const QDir root(m_folder);
        for (const QString &z : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            if (zoom.match(z).hasMatch() && z.toInt() <= TileCache::kMaxZoom &&
                !QDir(root.filePath(z)).isEmpty(QDir::Dirs | QDir::NoDotAndDotDot))
                deepest = qMax(deepest, z.toInt());
        return deepest;
    }

    QString problem() const override { return m_problem; }

private:
    QString m_folder; // the cache's, read as the cache reads it
    std::unique_ptr<MbTilesFile> m_file;
    QString m_problem, m_server;
};

} // namespace

std::unique_ptr<LocalTiles> localTiles(const QString &dataFolder, const IniDocument &settings)
{
    return std::make_unique<FileThenCacheFolder>(dataFolder, TileSettings::read(settings));
}
