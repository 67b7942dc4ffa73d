#pragma once

#include "TrackPoint.h"

#include <QByteArray>
#include <QByteArrayView>

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

// One pass over a track file as it is written: "Main" first, then the point
// sections. Lines are fed as they come (the file is read in blocks, never whole),
// with the same rules as the profile reader: names without regard to case, the
// first section and the first key of a name win, blanks and one pair of quotes
// trimmed, any line end. A file laid out otherwise (a point section before
// "Main") asks for the indexed reader instead: needsIndex().
// Point sections exactly as synchronisation writes them are taken apart a
// quicker way that reads them the same, and in large blocks a second thread
// takes the later part; any other line goes the general way.
class TrackFileParser
{
public:
    // From this many bytes left in a block, a second thread takes part of it.
    static constexpr qsizetype kShareBytes = qsizetype(256) << 10;

    // headerOnly: stop once "Main" has been read (its count and description).
    // shareFrom: kShareBytes, or less to share small blocks (tests).
    explicit TrackFileParser(bool headerOnly = false, qsizetype shareFrom = kShareBytes);
    ~TrackFileParser();
    TrackFileParser(const TrackFileParser &) = delete;
    TrackFileParser &operator=(const TrackFileParser &) = delete;

    // Feeds the next bytes; lines may be split anywhere between calls. The
    // bytes must stay as they are until the next feed() or finish() returns:
    // a second thread may still be reading them. An empty block only lets go
    // of the last one. Returns false once nothing more is needed.
    bool feed(QByteArrayView bytes);
    // The end of the file: the last line without its line end.
    void finish();

    bool needsIndex() const { return m_needsIndex; }
    int dotsCount() const { return m_dotsCount; }
    // Info of the first "Main", trimmed; absent: hasInfo() false.
    bool hasInfo() const { return m_hasInfo; }
    const QByteArray &info() const { return m_info; }
    // Whole point sections taken the quick way by this thread, and by the
    // helper thread (kept).
    int quickSections() const { return m_quickSections; }
    int sharedSections() const { return m_sharedSections; }
    // Points 0 … N-1 of Dots_Count N, at most as many as a store holds; after finish().
    TrackPoints takePoints() { return std::move(m_points); }

private:
    enum class Section { None, Main, Dot, Ignored };
    void line(const char *begin, const char *end);
    void header(const char *begin, const char *end);
    void mainKey(QByteArrayView key, QByteArrayView value);
    void dotKey(QByteArrayView key, QByteArrayView value);
    void startPoints();
    void enterDot(int index);
    void scan(const char *data, qsizetype pos, qsizetype size);
    void settleShare();
    bool haveHelper();
    qsizetype fastLines(const char *data, qsizetype pos, qsizetype size);
    const char *fastSections(const char *p, const char *limit, int below = std::numeric_limits<int>::max());

    bool m_headerOnly;
    bool m_done = false;
    bool m_needsIndex = false;
    bool m_bomChecked = false;
    bool m_mainSeen = false, m_mainDone = false, m_dotBeforeMain = false;
    bool m_dotsSeen = false, m_hasInfo = false;
    int m_dotsCount = 0;
    QByteArray m_info;
    QByteArray m_carry; // a line cut by the end of a block
    Section m_section = Section::None;
    TrackPoints m_points; // each zeroed when its section begins, the rest at the end
    std::vector<uint8_t> m_pointSeen; // bytes, not bits: while shared, each thread touches its own
    TrackPoint *m_point = nullptr;
    uint64_t m_fieldsSeen = 0;
    std::size_t m_expectedField = 0;
    qsizetype m_shareFrom;
    struct Helper;
    std::unique_ptr<Helper> m_helper;
    bool m_mayShareBlock = true;
    bool m_shared = false; // the helper has the rest of the last block
    int m_quickSections = 0, m_sharedSections = 0;
    const char *m_sharedData = nullptr;
    qsizetype m_sharedSize = 0;
};
