#pragma once

#include "LoadedTrack.h"
#include "MapTiles.h"

#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

// The survey report a client is handed: a multi-page A4 PDF with the header,
// the statistics, the whole-track map, the depth profile, the shallow sections
// and a table of points. The window and the command line write it alike.
struct ReportInput {
    const LoadedTrack *main = nullptr;
    const LoadedTrack *compared = nullptr; // laid beside the main track when given
    std::optional<double> minCover;
    // Metres between the points of the table; none: every point.
    std::optional<double> spacing = 10.0;
    MapTiles tiles;
    QString program;     // "Travik 2.00"
    QDateTime madeAt;    // the report's date; now when not set
};

// Writes the report atomically; refuses the targets export refuses (a track
// file above all). On failure *error says why and nothing is left behind.
bool writeSurveyReport(const ReportInput &input, const QString &pdfPath, QString *error);

// Why a report is not written over `pdfPath`: it is a track file.
QString reportOverTrackMessage(const QString &pdfPath);

// The report's file name for a track: its name with ".pdf".
QString reportFileName(const QString &trackPath);

// The points of the table: the first point at or past every multiple of the
// spacing, the first and the last point always; every point without one.
std::vector<int> tablePoints(const LoadedTrack &track, std::optional<double> spacing);

// The instrument a track was recorded by, from the folder it lies in: the
// folder is named by the serial number and Psevdo.ini there holds the alias.
// None for a track kept outside an instrument's folder.
struct TrackInstrument {
    QString serial, alias;
};
std::optional<TrackInstrument> trackInstrument(const QString &trackPath);

// The spacing's limits, for the dialog and the command line.
inline constexpr double kMinSpacing = 0.1, kMaxSpacing = 100000;
// "10", "2,5" or "все"/"all"; none when it is neither.
std::optional<std::optional<double>> parseSpacing(const QString &text);
