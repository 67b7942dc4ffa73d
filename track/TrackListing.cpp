/*
 * Builds the rows of the track chooser. Each file in a folder that matches the mask gets a
 * recording time parsed from its name, and a point count and description read from the file's
 * header. The rows are then ordered newest first.
 */
#include "TrackListing.h"

#include "TrackFile.h"

#include <QDir>
#include <QRegularExpression>

#include <algorithm>

std::optional<QDateTime> recordingTime(const QString &fileName)
{
    static const QRegularExpression pattern(
        QStringLiteral("^(\\d\\d)_(\\d\\d)_(\\d\\d)_(\\d\\d)_(\\d\\d)_(\\d\\d)"));
    const QRegularExpressionMatch m = pattern.match(fileName);
    if (!m.hasMatch())
        return std::nullopt;
    const auto n = [&](int group) { return m.capturedView(group).toInt(); };
    // Groups run day, month, year, so 21_10_14_08_30_00 gives 21 October 2014; an impossible date
    // such as 31_02_… fails isValid and yields no time.
    const QDate date(2000 + n(3), n(2), n(1));
    const QTime time(n(4), n(5), n(6));
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return QDateTime(date, time);
}

TrackListEntry trackListEntry(const QString &folder, const QString &fileName)
{
    TrackListEntry e;
    e.fileName = fileName;
    e.recorded = recordingTime(fileName);
    const TrackFileReader reader(QDir(folder).filePath(fileName), TrackFileReader::Part::Header);
    // On any other status, points stays empty but the row is still listed.
    if (reader.status() == TrackFileReader::Status::Ok) {
        e.points = reader.pointCount();
        e.description = reader.description();
    }
    return e;
}

std::vector<TrackListEntry> listTracks(const QString &folder, const QString &mask)
{
    std::vector<TrackListEntry> entries;
    for (const QString &name : QDir(folder).entryList({mask}, QDir::Files, QDir::Name | QDir::IgnoreCase))
        entries.push_back(trackListEntry(folder, name));
    // Stable sorting keeps entryList's case-insensitive name order among untimed rows, which
    // follow the timed ones.
    std::stable_sort(entries.begin(), entries.end(), [](const TrackListEntry &a, const TrackListEntry &b) {
        if (a.recorded.has_value() != b.recorded.has_value())
            return a.recorded.has_value();
        return a.recorded && *a.recorded > *b.recorded;
    });
    return entries;
}
