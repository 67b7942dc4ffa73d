#pragma once

#include "IniDocument.h"
#include "LoadedTrack.h"

#include <QString>

#include <optional>
#include <span>
#include <vector>

// Texts of track files shared by every reader.
QString defaultTrackDescription(); // "Описание файла", shown where Info is absent

// Reads a track file: Dots_Count N gives the points of sections Dot_0 … Dot_(N-2);
// every missing key reads 0. Never fails: a missing, unreadable or malformed file
// reads as far as it makes sense, and status() tells why it may be short.
// The file is read once, in blocks, in the order it is written; a file laid out
// otherwise is read whole and through the section index.
class TrackFileReader
{
public:
    using Status = IniDocument::LoadStatus;
    enum class Part { Whole, Header }; // Header: the count and the description only

    explicit TrackFileReader(const QString &path, Part part = Part::Whole);
    enum class Way { InOrder, Indexed }; // Indexed: always through the section index
    static TrackFileReader fromBytes(const QByteArray &bytes, Way way = Way::InOrder);

    Status status() const { return m_status; }
    int dotsCount() const { return m_dotsCount; }
    // Points the loader takes: N-1, never below 0, never above MaxTrackPoints.
    int pointCount() const;
    // The file asks for more points than a store holds.
    bool truncated() const { return m_dotsCount - 1 > MaxTrackPoints; }

    // Point `index` of the file's sections below Dots_Count (a zero point elsewhere).
    TrackPoint point(int index) const;
    // Hands over the points the loader takes, pointCount() of them; the reader
    // keeps none.
    TrackPoints takePoints();

    // Info of "Main", with the fallback "Описание файла".
    QString description() const;

    // Why the file could not be read, for the user; empty when it was read.
    QString problem(const QString &path) const;

private:
    TrackFileReader() = default;
    void readIndexed(const IniDocument &doc, Part part);

    Status m_status = Status::Ok;
    int m_dotsCount = 0;
    bool m_hasInfo = false;
    QByteArray m_info;
    TrackPoints m_points;
};

// The bytes synchronisation writes: Dots_Count, an empty Info, then every point
// section with its 45 keys in order; reals with the given decimal separator.
QByteArray trackFileBytes(std::span<const TrackPoint> points, char decimalSeparator);

// Writes a track file atomically. On failure errorMessage is "Unable to write to <path>".
bool writeTrackFile(const QString &path, std::span<const TrackPoint> points, QString *errorMessage = nullptr);

QString readTrackDescription(const QString &path);

// A whole track file as the window loads it. None, with the reason for the
// user in *problem, when the file cannot be read or holds no points.
std::optional<LoadedTrack> readLoadedTrack(const QString &path, QString *problem);
QString emptyTrackMessage(); // "Файл трассы пустой!!!"
QString trackNotFoundMessage(const QString &path);  // "Файл трассы не найден: …"
QString notATrackFileMessage(const QString &path);  // "Это не файл трассы: …" (a folder, a device)
// What keeps the path from being read as a track before it is opened: it is
// missing, or not a regular file; empty when neither.
QString trackPathProblem(const QString &path);

// Changes only Info of "Main"; a missing file is created holding only that.
// A file that exists but cannot be read is left alone and reported.
bool writeTrackDescription(const QString &path, const QString &text, QString *errorMessage = nullptr);
