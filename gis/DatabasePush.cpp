/*
 * Sends track files to a PostgreSQL database through GDAL. pushTracks opens one DatabasePush,
 * which creates the two tables if missing, then pushes each track, counting results and reporting
 * progress. push finds a track by serial and file name: a known track only has its description
 * updated when it differs. A new one gets its row, its points through the points layer with COPY
 * on for this thread, and its line built on the server, all in one transaction, then a row count
 * after the commit. Impl holds the dataset, the captured GDAL errors and the cancel flag every
 * step uses.
 */
#include "DatabasePush.h"

#include "ExportText.h"
#include "Gdal.h"
#include "PointValues.h"
#include "LoadedTrack.h"
#include "TrackExport.h"
#include "TrackFields.h"
#include "TrackFile.h"
#include "TrackFolders.h"

#include <QDir>
#include <QFileInfo>

#include <cpl_conv.h>
#include <gdal_priv.h>
#include <ogr_feature.h>
#include <ogr_geometry.h>
#include <ogrsf_frmts.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

using namespace exporttext;

namespace {

// A text as an SQL literal: E'…' with quotes and backslashes escaped, so it
// reads the same whatever standard_conforming_strings says. NUL cannot be sent.
QByteArray literal(const QString &text)
{
    QByteArray utf8 = text.toUtf8();
    // NUL is dropped, and backslashes are doubled before quotes are escaped so the backslash put
    // before a quote is not doubled too: a'b\c becomes E'a\'b\\c'.
    utf8.replace('\0', "");
    utf8.replace("\\", "\\\\");
    utf8.replace("'", "\\'");
    return "E'" + utf8 + "'";
}

QByteArray literalOrNull(const QString &text)
{
    // An empty alias or description is stored as NULL, which firstRow later reads back as an empty
    // string.
    return text.isEmpty() ? QByteArray("NULL") : literal(text);
}

QByteArray number(double v)
{
    // Seventeen significant digits give back the same double when the server parses it.
    return QByteArray::number(v, 'g', 17);
}

// The first or last valid time of the points as an SQL literal; NULL for none.
QByteArray timeLiteral(std::span<const TrackPoint> points, bool last)
{
    const auto valid = [](const TrackPoint &p) { return hasTime(p); };
    const TrackPoint *p = nullptr;
    if (last) {
        const auto it = std::find_if(points.rbegin(), points.rend(), valid);
        p = it == points.rend() ? nullptr : &*it;
    } else {
        const auto it = std::find_if(points.begin(), points.end(), valid);
        p = it == points.end() ? nullptr : &*it;
    }
    if (!p)
        return "NULL";
    char buf[32];
    // putTime writes into buf and returns the end of what it wrote, which sets the literal's
    // length.
    return "'" + QByteArray(buf, putTime(buf, *p) - buf) + "'";
}

// Column names: the point fields in lower case, as PostgreSQL keeps unquoted names.
QByteArray columnOf(const TrackField &f)
{
    return QByteArray(f.fieldName).toLower();
}

QByteArray createTables()
{
    QByteArray sql =
        "CREATE TABLE IF NOT EXISTS travik_tracks ("
        " id serial PRIMARY KEY,"
        " serial text NOT NULL,"
        " alias text,"
        " file_name text NOT NULL,"
        " description text,"
        " start_time timestamptz,"
        " end_time timestamptz,"
        " points integer NOT NULL,"
        " length_m double precision NOT NULL,"
        " geom geometry(LineString, 4326),"
        " UNIQUE (serial, file_name));"
        "CREATE TABLE IF NOT EXISTS travik_points ("
        " track_id integer NOT NULL REFERENCES travik_tracks (id) ON DELETE CASCADE,"
        " number integer NOT NULL,"
        " chainage_m double precision NOT NULL,"
        " time timestamptz";
    for (const TrackField &f : kTrackFields) {
        sql += ", " + columnOf(f);
        // U8 maps to smallint, I32 to integer, every other kind to double precision; writePoints
        // looks these same names up, so both rely on columnOf.
        sql += f.kind == TrackField::U8 ? " smallint" : f.kind == TrackField::I32 ? " integer" : " double precision";
    }
    // number is the point's 1-based position, so a second row with the same track and position is
    // refused.
    sql += ", frequency text, geom geometry(Point, 4326), PRIMARY KEY (track_id, number));";
    return sql;
}

struct FeatureDeleter {
    void operator()(OGRFeature *f) const { OGRFeature::DestroyFeature(f); }
};
using Feature = std::unique_ptr<OGRFeature, FeatureDeleter>;

// COPY for the points, on this thread only: INSERT one row at a time is some
// fifty times slower. Restored when the push ends.
class CopyForPoints
{
public:
    CopyForPoints()
    {
        // The earlier thread-local value is kept, or a null one when unset, and the destructor
        // puts it back; as a member of Impl this lasts as long as the DatabasePush.
        if (const char *was = CPLGetThreadLocalConfigOption("PG_USE_COPY", nullptr))
            m_was = was;
        CPLSetThreadLocalConfigOption("PG_USE_COPY", "YES");
    }
    ~CopyForPoints()
    {
        CPLSetThreadLocalConfigOption("PG_USE_COPY", m_was.isNull() ? nullptr : m_was.constData());
    }

private:
    QByteArray m_was;
};

} // namespace

std::vector<PushTrack> tracksToPush()
{
    std::vector<PushTrack> out;
    const QDir traces(tracesFolder());
    // Each subfolder name is taken as a serial, its alias read once and its *.trs files listed in
    // name order.
    for (const QString &serial : traces.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        const QDir folder(traces.filePath(serial));
        const QString alias = readAlias(folder.path());
        for (const QString &file : folder.entryList({QStringLiteral("*.trs")}, QDir::Files, QDir::Name))
            out.push_back({serial, alias, folder.filePath(file)});
    }
    return out;
}

QString pushSummaryText(const PushSummary &s)
{
    QString text = QStringLiteral(u"Отправлено трасс: %1, без изменений: %2, с ошибками: %3").arg(s.sent).arg(s.unchanged).arg(s.failed);
    if (s.updated > 0)
        text += QStringLiteral(u", обновлено описаний: %1").arg(s.updated);
    return text;
}

QString pgConnection(const QString &text)
{
    QString c = text.trimmed();
    if (!c.startsWith(QLatin1String("PG:"), Qt::CaseInsensitive))
        c.prepend(QLatin1String("PG:"));
    // The check is for the word anywhere in the text: host=db becomes PG:host=db
    // connect_timeout=10.
    if (!c.contains(QLatin1String("connect_timeout"), Qt::CaseInsensitive))
        c += QLatin1String(" connect_timeout=10");
    return c;
}

struct DatabasePush::Impl {
    const std::atomic<bool> *cancel;
    gdal::ErrorCapture errors;
    gdal::Dataset ds;
    CopyForPoints copy;

    bool execute(const QByteArray &sql)
    {
        // Success is judged only by whether an error was captured, since a statement that returns
        // no rows gives no result layer.
        errors.clear();
        OGRLayer *result = ds->ExecuteSQL(sql.constData(), nullptr, nullptr);
        if (result)
            ds->ReleaseResultSet(result);
        return errors.lastError().isEmpty();
    }

    // The first row of a query as texts by column; none when it has no row or failed.
    std::optional<std::vector<QString>> firstRow(const QByteArray &sql, std::initializer_list<const char *> columns)
    {
        // Failure and an empty result both give none; callers that must tell them apart check
        // errors afterwards, as push does.
        errors.clear();
        OGRLayer *result = ds->ExecuteSQL(sql.constData(), nullptr, nullptr);
        if (!result)
            return std::nullopt;
        std::optional<std::vector<QString>> row;
        if (Feature f{result->GetNextFeature()}) {
            row.emplace();
            for (const char *c : columns) {
                const int i = f->GetFieldIndex(c);
                // A missing column or a NULL value reads as an empty string.
                row->push_back(i >= 0 && f->IsFieldSetAndNotNull(i) ? QString::fromUtf8(f->GetFieldAsString(i))
                                                                     : QString());
            }
        }
        ds->ReleaseResultSet(result);
        return row;
    }

    bool writePoints(OGRLayer *layer, int trackId, const LoadedTrack &track);
};

// cancel may be null, and every use checks it first.
DatabasePush::DatabasePush(const std::atomic<bool> *cancel) : d(new Impl{cancel, {}, {}, {}}) {}

DatabasePush::~DatabasePush()
{
    delete d;
}

bool DatabasePush::open(const QString &connection, QString *errorMessage)
{
    gdal::registerDrivers();
    // Only the PostgreSQL driver may open the connection text.
    const char *drivers[] = {"PostgreSQL", nullptr};
    d->errors.clear();
    d->ds.reset(GDALDataset::Open(pgConnection(connection).toUtf8().constData(), GDAL_OF_VECTOR | GDAL_OF_UPDATE,
                                  drivers, nullptr, nullptr));
    if (!d->ds) {
        if (errorMessage)
            *errorMessage = gdal::withReason(QStringLiteral(u"Нет соединения с базой данных"), d->errors);
        return false;
    }
    if (!d->execute(createTables())) {
        if (errorMessage)
            *errorMessage = gdal::withReason(QStringLiteral(u"База данных отказала"), d->errors);
        // Dropping the dataset makes later push calls fail with no connection.
        d->ds.reset();
        return false;
    }
    return true;
}

bool DatabasePush::Impl::writePoints(OGRLayer *layer, int trackId, const LoadedTrack &track)
{
    OGRFeatureDefn *defn = layer->GetLayerDefn();
    const int trackField = defn->GetFieldIndex("track_id"), numberField = defn->GetFieldIndex("number"),
              chainageField = defn->GetFieldIndex("chainage_m"), timeField = defn->GetFieldIndex("time"),
              frequencyField = defn->GetFieldIndex("frequency");
    std::array<int, kTrackFields.size()> fields;
    for (size_t k = 0; k < kTrackFields.size(); ++k)
        fields[k] = defn->GetFieldIndex(columnOf(kTrackFields[k]).constData());
    // Any missing column ends the call before a row is written.
    if (std::min({trackField, numberField, chainageField, timeField, frequencyField}) < 0 ||
        *std::min_element(fields.begin(), fields.end()) < 0)
        return false;
    OGRSpatialReference *srs = layer->GetSpatialRef();
    // One feature serves every point; each field is set or nulled each time so nothing carries
    // over from the point before.
    Feature feature(OGRFeature::CreateFeature(defn));
    for (int i = 0; i < track.count(); ++i) {
        // A cancel leaves false here, and push then rolls back.
        if (cancel && cancel->load(std::memory_order_relaxed))
            return false;
        const TrackPoint &p = track.point(i);
        feature->SetField(trackField, trackId);
        feature->SetField(numberField, i + 1);
        feature->SetField(chainageField, track.chainageAt(i));
        if (hasTime(p))
            feature->SetField(timeField, 2000 + p.Year, p.Month, p.Day, p.Hours, p.Minutes, float(p.Seconds), 100);
        else
            feature->SetFieldNull(timeField);
        for (size_t k = 0; k < kTrackFields.size(); ++k) {
            const TrackField &f = kTrackFields[k];
            // Non-F64 fields go as integers; a non-finite real becomes NULL.
            if (f.kind != TrackField::F64)
                feature->SetField(fields[k], pointvalues::integer(p, f));
            else if (const double v = pointvalues::real(p, f); std::isfinite(v))
                feature->SetField(fields[k], v);
            else
                feature->SetFieldNull(fields[k]);
        }
        if (const char *caption = pointvalues::frequency(p))
            feature->SetField(frequencyField, caption);
        else
            feature->SetFieldNull(frequencyField);
        if (hasPosition(p)) {
            auto *point = new OGRPoint(p.Lng, p.Lat);
            point->assignSpatialReference(srs);
            // The feature takes ownership of the point; a point without position clears the
            // geometry.
            feature->SetGeometryDirectly(point);
        } else {
            feature->SetGeometryDirectly(nullptr);
        }
        if (layer->CreateFeature(feature.get()) != OGRERR_NONE)
            return false;
    }
    return true;
}

DatabasePush::Result DatabasePush::push(const PushTrack &item, QString *errorMessage)
{
    const QString fileName = QFileInfo(item.path).fileName();
    const auto failed = [&](const QString &why) {
        if (errorMessage)
            *errorMessage = why;
        return Result::Failed;
    };
    if (!d->ds)
        return failed(QStringLiteral(u"Нет соединения с базой данных"));

    TrackFileReader reader(item.path);
    // A file problem or an empty track fails before anything is sent.
    if (const QString problem = reader.problem(item.path); !problem.isEmpty())
        return failed(problem);
    if (reader.pointCount() == 0)
        return failed(QStringLiteral(u"Файл трассы пустой!!!"));
    const LoadedTrack track(reader.takePoints(), item.path, reader.description());
    const QString description = exportedTrack(track.points(), item.path, track.description()).description;
    // The key matches the table's UNIQUE (serial, file_name), so at most one row answers it.
    const QByteArray key = "serial = " + literal(item.serial) + " AND file_name = " + literal(fileName);

    // Known already: only its description may have changed.
    const auto known = d->firstRow("SELECT id + 0 AS track, description AS text FROM travik_tracks WHERE " + key,
                                   {"track", "text"});
    // firstRow returns none both for an unknown track and a failed query; only the error capture
    // tells which.
    if (!d->errors.lastError().isEmpty())
        return failed(gdal::withReason(QStringLiteral(u"База данных отказала"), d->errors));
    if (known) {
        // A NULL description reads as empty, so a track stored without one and still without one
        // counts as unchanged.
        if ((*known)[1] == description)
            return Result::Unchanged;
        if (!d->execute("UPDATE travik_tracks SET description = " + literalOrNull(description) + " WHERE " + key))
            return failed(gdal::withReason(QStringLiteral(u"База данных отказала"), d->errors));
        return Result::Updated;
    }

    // The layer is fetched before the transaction opens, so its failure needs no rollback.
    OGRLayer *pointsLayer = d->ds->GetLayerByName("travik_points");
    if (!pointsLayer)
        return failed(gdal::withReason(QStringLiteral(u"База данных отказала"), d->errors));
    d->errors.clear();
    if (d->ds->StartTransaction() != OGRERR_NONE)
        return failed(gdal::withReason(QStringLiteral(u"База данных отказала"), d->errors));
    const auto rollBack = [&](const QString &what) {
        // A set cancel flag is reported in preference to whatever GDAL captured.
        const QString why = d->cancel && d->cancel->load() ? QStringLiteral(u"Отправка прервана")
                                                           : gdal::withReason(what, d->errors);
        d->ds->RollbackTransaction();
        return failed(why);
    };
    const std::span<const TrackPoint> points = track.points();
    const QByteArray insert = "INSERT INTO travik_tracks (serial, alias, file_name, description, start_time, end_time,"
                              " points, length_m) VALUES (" +
                              literal(item.serial) + ", " + literalOrNull(item.alias) + ", " + literal(fileName) + ", " +
                              literalOrNull(description) + ", " + timeLiteral(points, false) + ", " +
                              timeLiteral(points, true) + ", " + QByteArray::number(track.count()) + ", " +
                              number(track.length()) + ")";
    if (!d->execute(insert))
        return rollBack(QStringLiteral(u"База данных отказала"));
    // The id is read back by the same key inside the transaction, right after the insert.
    const auto row = d->firstRow("SELECT id + 0 AS track FROM travik_tracks WHERE " + key, {"track"});
    if (!row)
        return rollBack(QStringLiteral(u"База данных отказала"));
    const int id = (*row)[0].toInt();
    // Any failed point, missing column or cancel rolls back the track row too, so no track remains
    // without its points.
    if (!d->writePoints(pointsLayer, id, track))
        return rollBack(QStringLiteral(u"База данных отказала"));
    // the line from the points the server holds now, in their order
    const QByteArray idText = QByteArray::number(id);
    if (!d->execute("UPDATE travik_tracks SET geom = (SELECT CASE WHEN count(geom) >= 2 THEN"
                    " ST_MakeLine(geom ORDER BY number) FILTER (WHERE geom IS NOT NULL) END"
                    " FROM travik_points WHERE track_id = " +
                    idText + ") WHERE id = " + idText))
        return rollBack(QStringLiteral(u"База данных отказала"));
    // The commit counts as failed also when GDAL captured an error during it.
    if (d->ds->CommitTransaction() != OGRERR_NONE || !d->errors.lastError().isEmpty())
        return rollBack(QStringLiteral(u"База данных отказала"));
    // A COMMIT of a transaction the server had already aborted answers as a
    // rollback, not an error: count what arrived.
    const auto check = d->firstRow("SELECT count(*) AS n FROM travik_points WHERE track_id = " + idText, {"n"});
    // No rollback here: the transaction has already ended.
    if (!check || (*check)[0].toInt() != track.count())
        return failed(gdal::withReason(QStringLiteral(u"База данных не приняла трассу"), d->errors));
    return Result::Sent;
}

bool pushTracks(const QString &connection, const std::vector<PushTrack> &tracks, const PushProgress &progress,
                PushSummary *summary, QString *errorMessage, const std::atomic<bool> *cancel)
{
    DatabasePush push(cancel);
    // Only a failed connection or table creation returns false; each track's failure goes into
    // problems.
    if (!push.open(connection, errorMessage))
        return false;
    PushSummary s;
    for (size_t i = 0; i < tracks.size(); ++i) {
        // A cancel stops before the next track, and the summary of what was done is still written.
        if (cancel && cancel->load())
            break;
        QString why;
        const DatabasePush::Result r = push.push(tracks[i], &why);
        switch (r) {
        case DatabasePush::Result::Sent: ++s.sent; break;
        case DatabasePush::Result::Updated: ++s.updated; break;
        case DatabasePush::Result::Unchanged: ++s.unchanged; break;
        case DatabasePush::Result::Failed:
            ++s.failed;
            s.problems << QFileInfo(tracks[i].path).fileName() + QStringLiteral(": ") + why;
            break;
        }
        if (progress)
            progress(int(i + 1), int(tracks.size()), tracks[i], r, why);
    }
    if (summary)
        *summary = s;
    return true;
}
