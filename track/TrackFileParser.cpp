#include "TrackFileParser.h"

#include "IniDocument.h"
#include "NumberFormat.h"
#include "TrackFields.h"
#include "TrackStore.h"

#include <cstring>

namespace {

bool sameName(QByteArrayView a, const char *b)
{
    const auto n = qsizetype(std::strlen(b));
    // files of ours spell names exactly: try that before folding case
    return a.size() == n && (std::memcmp(a.data(), b, size_t(n)) == 0 || IniDocument::namesEqual(a, QByteArrayView(b, n)));
}

// "Dot_" and a number as the section index would name it: decimal digits
// without a sign or leading zeros. -1 for anything else.
int dotIndex(QByteArrayView name)
{
    if (name.size() < 5 || name.size() > 14 || !IniDocument::namesEqual(name.first(4), "Dot_"))
        return -1;
    const QByteArrayView digits = name.sliced(4);
    if (digits.size() > 1 && digits[0] == '0')
        return -1;
    long long v = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return -1;
        v = v * 10 + (c - '0');
        if (v > 1'000'000'000)
            return -1;
    }
    return int(v);
}

} // namespace

bool TrackFileParser::feed(QByteArrayView bytes)
{
    if (m_done)
        return false;
    if (!m_bomChecked) {
        // Blocks are large: a byte-order mark is whole in the first one.
        m_bomChecked = true;
        if (bytes.startsWith("\xEF\xBB\xBF"))
            bytes = bytes.sliced(3);
    }
    const char *data = bytes.data();
    const qsizetype size = bytes.size();
    qsizetype pos = 0;
    if (!m_carry.isEmpty()) {
        // the line cut at the end of the last block
        const qsizetype end = IniDocument::lineEnd(data, 0, size);
        if (end == size) {
            m_carry.append(data, size);
            return true;
        }
        m_carry.append(data, end);
        line(m_carry.constData(), m_carry.constData() + m_carry.size());
        m_carry.clear();
        pos = IniDocument::nextLine(data, end, size);
    }
    while (pos < size && !m_done) {
        const qsizetype end = IniDocument::lineEnd(data, pos, size);
        if (end == size) {
            m_carry.append(data + pos, size - pos);
            break;
        }
        line(data + pos, data + end);
        pos = IniDocument::nextLine(data, end, size);
    }
    return !m_done;
}

void TrackFileParser::finish()
{
    if (!m_done && !m_carry.isEmpty())
        line(m_carry.constData(), m_carry.constData() + m_carry.size());
    m_carry.clear();
    if (!m_mainDone)
        startPoints(); // "Main" ran to the end of the file
    m_done = true;
}

void TrackFileParser::line(const char *begin, const char *end)
{
    const char *p = begin;
    while (p < end && (*p == ' ' || *p == '\t'))
        ++p;
    if (p < end && *p == '[') {
        header(p + 1, end);
        return;
    }
    if (m_section == Section::None || m_section == Section::Ignored)
        return;
    const char *eq = static_cast<const char *>(std::memchr(begin, '=', size_t(end - begin)));
    if (!eq)
        return;
    const QByteArrayView key = IniDocument::trimBlanks(QByteArrayView(begin, eq - begin));
    const QByteArrayView value = IniDocument::trimValue(QByteArrayView(eq + 1, end - eq - 1));
    if (m_section == Section::Dot)
        dotKey(key, value);
    else
        mainKey(key, value);
}

void TrackFileParser::header(const char *begin, const char *end)
{
    const char *close = static_cast<const char *>(std::memchr(begin, ']', size_t(end - begin)));
    const QByteArrayView name = IniDocument::trimBlanks(QByteArrayView(begin, (close ? close : end) - begin));
    if (m_section == Section::Main) {
        m_mainDone = true;
        startPoints();
        if (m_headerOnly) {
            m_done = true;
            return;
        }
    }
    m_section = Section::Ignored;
    m_point = nullptr;
    if (sameName(name, "Main")) {
        if (m_mainSeen)
            return; // the first "Main" wins
        if (m_dotBeforeMain && !m_headerOnly) {
            // points before their count: only the index reads that right
            m_needsIndex = true;
            m_done = true;
            return;
        }
        m_mainSeen = true;
        m_section = Section::Main;
        return;
    }
    const int k = dotIndex(name);
    if (k < 0)
        return;
    if (!m_mainSeen) {
        m_dotBeforeMain = true;
        return;
    }
    if (m_headerOnly || k >= int(m_points.size()) || m_pointSeen[size_t(k)])
        return; // beyond the count, or not the first section of its name
    m_pointSeen[size_t(k)] = true;
    m_section = Section::Dot;
    m_point = &m_points[size_t(k)];
    m_fieldsSeen = 0;
    m_expectedField = 0;
}

void TrackFileParser::startPoints()
{
    if (!m_points.empty() || m_headerOnly)
        return;
    // The last section (Dot_(N-1)) is kept too: never loaded, but point() reads it.
    const int n = qMin(m_dotsCount, MaxTrackPoints);
    if (n > 0) {
        m_points.assign(size_t(n), TrackPoint{});
        m_pointSeen.assign(size_t(n), false);
    }
}

void TrackFileParser::mainKey(QByteArrayView key, QByteArrayView value)
{
    if (!m_dotsSeen && sameName(key, "Dots_Count")) {
        m_dotsSeen = true;
        m_dotsCount = numfmt::parseInt(value, 0);
    } else if (!m_hasInfo && sameName(key, "Info")) {
        m_hasInfo = true;
        m_info = QByteArray(value.data(), value.size());
    }
}

void TrackFileParser::dotKey(QByteArrayView key, QByteArrayView value)
{
    int field = -1;
    // files of ours hold the keys in table order: try that first
    if (m_expectedField < kTrackFields.size() && sameName(key, kTrackFields[m_expectedField].key)) {
        field = int(m_expectedField);
    } else {
        field = trackFieldIndex(key);
        if (field < 0)
            return;
    }
    m_expectedField = size_t(field) + 1;
    if ((m_fieldsSeen >> field) & 1)
        return; // the first line of a key wins
    m_fieldsSeen |= uint64_t(1) << field;
    setTrackField(*m_point, kTrackFields[size_t(field)], value);
}
