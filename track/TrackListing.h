#pragma once

#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

// One row of the track chooser.
struct TrackListEntry {
    QString fileName;
    std::optional<QDateTime> recorded; // from the name; none for other names
    std::optional<int> points;         // none when the file could not be read
    QString description;
};

// dd_MM_yy_hh_mm_ss….trs as synchronisation names a track: 21_10_14_08_30_00.trs
// was recorded on 21 October 2014 at 08:30:00. Two-digit years are 2000 … 2099.
std::optional<QDateTime> recordingTime(const QString &fileName);

// Reads only the head of the file when it starts with Dots_Count and Info, as
// synchronisation writes them, so a row costs the same for any track length.
TrackListEntry trackListEntry(const QString &folder, const QString &fileName);

// The files of `folder` matching `mask`, newest recording first; names that
// carry no time follow, by name.
std::vector<TrackListEntry> listTracks(const QString &folder, const QString &mask);
