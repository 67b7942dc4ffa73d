/*
 * Reads and writes INI-style track files: a [Main] section with Dots_Count and Info, then one
 * [Dot_n] section of 45 keys per point. TrackFileReader first streams the file in blocks through
 * TrackFileParser. When the parser reports needsIndex, it loads the whole file as an IniDocument
 * and looks each point up by section name instead. readLoadedTrack and readTrackDescription build
 * on the reader, and writing builds the whole text with trackFileBytes before writeFileAtomically
 * gets it.
 */
#include "TrackFile.h"

#include "AtomicFile.h"
#include "Cp1251.h"
#include "NumberFormat.h"
#include "StandardMessages.h"
#include "TrackFields.h"
#include "TrackFileParser.h"

#include <QFile>
#include <QFileInfo>

#include <charconv>
#include <cstring>

namespace {

const QByteArray kMain = QByteArrayLiteral("Main");

// Large enough that reading costs one call per block and that two threads
// share a block's parsing well, small enough that the file is never held in
// memory whole. A header is near the start: a small block reads it.
constexpr qsizetype kReadBlockBytes = qsizetype(4) << 20;
constexpr qsizetype kHeaderBlockBytes = qsizetype(64) << 10;

// "Dot_" + index, without allocating.
QByteArrayView dotSectionName(char (&buf)[16], int index)
{
    // Example: index 12 gives the view "Dot_12". The 16 bytes hold the 4-byte prefix and any int,
    // whose longest form is 11 characters.
    std::memcpy(buf, "Dot_", 4);
    const auto r = std::to_chars(buf + 4, buf + sizeof buf, index);
    return QByteArrayView(buf, r.ptr - buf);
}

// A point through the section index, for files out of order.
TrackPoint indexedPoint(const IniDocument &doc, int index)
{
    TrackPoint p{};
    char name[16];
    const int section = doc.findSection(dotSectionName(name, index));
    // A missing section leaves a zero point, and its Lat and Lng of 0 make hasPosition false.
    if (section < 0)
        return p;
    uint64_t seen = 0; // the first line of a key wins
    doc.forEachKey(section, [&](QByteArrayView key, QByteArrayView value) {
        const int field = trackFieldIndex(key);
        // Bit i of seen marks field i; the 45 fields fit in 64 bits.
        if (field < 0 || (seen >> field) & 1)
            return;
        seen |= uint64_t(1) << field;
        setTrackField(p, kTrackFields[size_t(field)], value);
    });
    return p;
}

// Text that is valid UTF-8 and not plain ASCII: an editor saved the file so.
// Windows-1251 Cyrillic practically never forms valid UTF-8 sequences.
bool looksLikeUtf8(QByteArrayView text)
{
    bool multiByte = false;
    for (qsizetype i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        // more is the number of continuation bytes a lead byte announces: 110xxxxx takes 1,
        // 1110xxxx 2 and 11110xxx 3. A stray 10xxxxxx or any other byte gives -1.
        const int more = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
        // A sequence cut off by the end of the text fails.
        if (more < 0 || i + more >= text.size())
            return false;
        for (int k = 1; k <= more; ++k)
            if ((static_cast<unsigned char>(text[i + k]) >> 6) != 2)
                return false;
        multiByte = multiByte || more > 0;
        i += more + 1;
    }
    // Plain ASCII returns false, so description() decodes it as Windows-1251, which reads ASCII
    // the same way.
    return multiByte;
}

} // namespace

QString defaultTrackDescription()
{
    return QStringLiteral(u"Описание файла");
}

TrackFileReader::TrackFileReader(const QString &path, Part part)
{
    TrackFileParser parser(part == Part::Header);
    const Status status =
        readRegularFileInBlocks(path, IniDocument::kMaxFileBytes, part == Part::Header ? kHeaderBlockBytes : kReadBlockBytes,
                                [&](QByteArrayView block) { return parser.feed(block); });
    // When the status is not Ok the reader keeps no points, so a missing file ends with status Ok
    // and a point count of 0.
    m_status = status == Status::Missing ? Status::Ok : status; // missing reads like empty
    if (status != Status::Ok)
        return;
    parser.finish();
    // The streamed result is dropped and the file is read again whole, and that load's status
    // replaces the streamed one.
    if (parser.needsIndex()) {
        IniDocument::LoadStatus s;
        const IniDocument doc = IniDocument::load(path, &s);
        m_status = s == Status::Missing ? Status::Ok : s;
        readIndexed(doc, part);
        return;
    }
    m_dotsCount = parser.dotsCount();
    m_hasInfo = parser.hasInfo();
    m_info = parser.info();
    m_points = parser.takePoints();
}

TrackFileReader TrackFileReader::fromBytes(const QByteArray &bytes, Way way)
{
    TrackFileReader r;
    TrackFileParser parser;
    parser.feed(bytes);
    parser.finish();
    // Way::Indexed takes the index path even when the streamed result would do.
    if (parser.needsIndex() || way == Way::Indexed) {
        r.readIndexed(IniDocument(bytes), Part::Whole);
        return r;
    }
    r.m_dotsCount = parser.dotsCount();
    r.m_hasInfo = parser.hasInfo();
    r.m_info = parser.info();
    r.m_points = parser.takePoints();
    return r;
}

void TrackFileReader::readIndexed(const IniDocument &doc, Part part)
{
    const auto dots = doc.value(kMain, "Dots_Count");
    m_dotsCount = dots ? numfmt::parseInt(*dots, 0) : 0;
    const auto info = doc.value(kMain, "Info");
    m_hasInfo = info.has_value();
    m_info = info ? info->toByteArray() : QByteArray();
    if (part == Part::Header)
        return;
    // The vector is sized to Dots_Count, bounded by 0 and MaxTrackPoints, and takePoints later
    // cuts it to pointCount.
    m_points.resize(size_t(qBound(0, m_dotsCount, MaxTrackPoints)));
    for (int i = 0; i < int(m_points.size()); ++i)
        m_points[size_t(i)] = indexedPoint(doc, i);
}

int TrackFileReader::pointCount() const
{
    // The count is Dots_Count less one, capped at MaxTrackPoints: Dots_Count=5 gives 4, and 1 or
    // less gives 0.
    if (m_dotsCount <= 1)
        return 0;
    return qMin(m_dotsCount - 1, MaxTrackPoints);
}

TrackPoint TrackFileReader::point(int index) const
{
    // An index out of range gives a zero point.
    return index >= 0 && index < int(m_points.size()) ? m_points[size_t(index)] : TrackPoint{};
}

TrackPoints TrackFileReader::takePoints()
{
    // Only ever shrinks: the points stay where the reader made them.
    m_points.resize(std::min(m_points.size(), size_t(pointCount())));
    return std::move(m_points);
}

QString TrackFileReader::description() const
{
    // Only a missing Info key gives the default caption; an Info key that is present but empty
    // goes on to decoding.
    if (!m_hasInfo)
        return defaultTrackDescription();
    if (looksLikeUtf8(m_info))
        return QString::fromUtf8(m_info);
    return cp1251::decode(m_info);
}

QString TrackFileReader::problem(const QString &path) const
{
    switch (m_status) {
    case Status::TooLarge:
        return QStringLiteral(u"Файл трассы слишком велик: %1").arg(path);
    case Status::ReadError:
        return QStringLiteral(u"Не удалось прочитать файл трассы: %1").arg(path);
    default:
        return {};
    }
}

QByteArray trackFileBytes(std::span<const TrackPoint> points, char sep)
{
    QByteArray out;
    out.reserve(qsizetype(points.size()) * 600 + 64);
    // Dots_Count is written as the number of points and Info is left empty; the sections are
    // numbered from Dot_0.
    out.append("[Main]\r\nDots_Count=");
    numfmt::appendInt(out, qint64(points.size()));
    out.append("\r\nInfo=\r\n");
    // One point's section is built in a local buffer and appended whole: the
    // file of the largest track has four and a half million lines.
    char buf[4096];
    for (size_t i = 0; i < points.size(); ++i) {
        char *o = buf;
        std::memcpy(o, "[Dot_", 5);
        o = std::to_chars(o + 5, o + 32, i).ptr;
        std::memcpy(o, "]\r\n", 3);
        o += 3;
        // With the longest key at 12 characters, 45 lines of key, '=', up to kMaxFieldChars and
        // CRLF take at most 45 × 47 = 2115 bytes, inside buf.
        for (const TrackField &f : kTrackFields) {
            const size_t keyLength = std::strlen(f.key);
            std::memcpy(o, f.key, keyLength);
            o += keyLength;
            *o++ = '=';
            o += formatTrackField(o, points[i], f, sep);
            *o++ = '\r';
            *o++ = '\n';
        }
        out.append(buf, o - buf);
    }
    return out;
}

bool writeTrackFile(const QString &path, std::span<const TrackPoint> points, QString *errorMessage)
{
    // The decimal separator comes from numfmt::decimalSeparator() here, while CSV always uses '.'.
    return writeFileAtomically(path, trackFileBytes(points, numfmt::decimalSeparator()), errorMessage);
}

QString emptyTrackMessage()
{
    return QStringLiteral(u"Файл трассы пустой!!!");
}

QString trackNotFoundMessage(const QString &path)
{
    return QStringLiteral(u"Файл трассы не найден: %1").arg(path);
}

QString notATrackFileMessage(const QString &path)
{
    return QStringLiteral(u"Это не файл трассы: %1").arg(path);
}

QString trackPathProblem(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return trackNotFoundMessage(path);
    // A path that exists but is not a regular file, such as a directory, gets the not-a-track-file
    // message.
    if (!info.isFile())
        return notATrackFileMessage(path);
    return {};
}

std::optional<LoadedTrack> readLoadedTrack(const QString &path, QString *problem)
{
    if (const QString why = trackPathProblem(path); !why.isEmpty()) {
        if (problem)
            *problem = why;
        return std::nullopt;
    }
    TrackFileReader reader(path);
    QString why = reader.problem(path);
    // A readable file with no points is reported as empty and not returned as a track.
    if (why.isEmpty() && reader.pointCount() == 0)
        why = emptyTrackMessage();
    if (!why.isEmpty()) {
        if (problem)
            *problem = why;
        return std::nullopt;
    }
    const QString description = reader.description();
    return LoadedTrack(reader.takePoints(), path, description);
}

QString readTrackDescription(const QString &path)
{
    // Only the header part is asked for, read with the 64 KiB block size.
    return TrackFileReader(path, TrackFileReader::Part::Header).description();
}

bool writeTrackDescription(const QString &path, const QString &text, QString *errorMessage)
{
    IniDocument::LoadStatus status;
    IniDocument doc = IniDocument::load(path, &status);
    // A missing file is not an error here; any other load failure is reported as unable to write.
    if (status != IniDocument::LoadStatus::Ok && status != IniDocument::LoadStatus::Missing) {
        if (errorMessage)
            *errorMessage = unableToWriteMessage(path);
        return false;
    }
    doc.setString(u"Main", u"Info", text);
    return doc.save(path, errorMessage);
}
