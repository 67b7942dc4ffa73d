#include "TrackFileParser.h"

#include "IniDocument.h"
#include "NumberFormat.h"
#include "TrackFields.h"
#include "LoadedTrack.h"

#include <array>
#include <bit>
#include <cfloat>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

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

// The quick way reads text eight bytes at a time, first byte lowest, and
// rounds reals in plain double arithmetic.
static_assert(std::endian::native == std::endian::little);
static_assert(FLT_EVAL_METHOD == 0);

// "Key=" of a point field as two little-endian words and their masks, made
// when compiling: a line of ours is told from any other by two compares.
struct PlainKey {
    uint64_t word[2] = {};
    uint64_t mask[2] = {};
    int length = 0; // with the '='
};

constexpr PlainKey plainKey(const char *key)
{
    PlainKey k;
    int n = 0;
    for (; key[n]; ++n) {
        k.word[n / 8] |= uint64_t(static_cast<unsigned char>(key[n])) << (8 * (n % 8));
        k.mask[n / 8] |= uint64_t(0xFF) << (8 * (n % 8));
    }
    k.word[n / 8] |= uint64_t('=') << (8 * (n % 8));
    k.mask[n / 8] |= uint64_t(0xFF) << (8 * (n % 8));
    k.length = n + 1;
    return k;
}

// "Key=", a digit, then CR LF: the whole line of a one-digit field as words,
// the digit's byte left out of the masks.
constexpr PlainKey oneDigitLine(const char *key)
{
    PlainKey k = plainKey(key);
    const int at = k.length; // the digit
    for (const int i : {at + 1, at + 2}) {
        k.word[i / 8] |= uint64_t(i == at + 1 ? '\r' : '\n') << (8 * (i % 8));
        k.mask[i / 8] |= uint64_t(0xFF) << (8 * (i % 8));
    }
    return k;
}

constexpr bool keysFitTwoWords()
{
    for (const TrackField &f : kTrackFields)
        if (std::char_traits<char>::length(f.key) + 4 > 16) // with '=', a digit, CR LF
            return false;
    return true;
}
static_assert(keysFitTwoWords());

// Every power of ten a double holds exactly.
constexpr double kExactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                        1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr uint64_t kPowersOfTen[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};

// The leading decimal digits of the 8 bytes at p, at most 8: how many, and their value.
[[gnu::always_inline]] inline int eightDigits(const char *p, uint64_t &value)
{
    uint64_t x;
    std::memcpy(&x, p, 8);
    const uint64_t a = x ^ 0x3030303030303030; // a digit byte becomes 0…9
    const uint64_t over = (((a & 0x7F7F7F7F7F7F7F7F) + 0x7676767676767676) | a) & 0x8080808080808080;
    const int n = over ? std::countr_zero(over) / 8 : 8;
    if (n == 0) {
        value = 0;
        return 0;
    }
    // The digits to the top, zeros before them; then pairs, fours, the eight.
    uint64_t v = a << (8 * (8 - n));
    v = v * 10 + (v >> 8);
    v = (((v & 0x000000FF000000FF) * (100 + (1000000ULL << 32))) +
         (((v >> 16) & 0x000000FF000000FF) * (1 + (10000ULL << 32)))) >>
        32;
    value = v;
    return n;
}

// The run of digits at p, eight at a time, at most 24 read: their count and
// value (exact up to 19 digits; more is no number the fast way takes).
[[gnu::always_inline]] inline void takeDigits(const char *&p, uint64_t &value, int &count)
{
    for (int chunks = 0; chunks < 3; ++chunks) {
        uint64_t chunk;
        const int n = eightDigits(p, chunk);
        value = value * kPowersOfTen[n] + chunk;
        count += n;
        p += n;
        if (n < 8)
            return;
    }
}

// Past "\r", "\n" or "\r\n" at p, as the line rules go; false when p is no line end.
[[gnu::always_inline]] inline bool skipLineEnd(const char *&p)
{
    if (*p == '\r') {
        p += p[1] == '\n' ? 2 : 1;
        return true;
    }
    if (*p == '\n') {
        ++p;
        return true;
    }
    return false;
}

// How far the fast way may read past a line start: a key of 16 bytes, then a
// sign and two runs of 24 digits around a separator, then the line end.
constexpr qsizetype kFastReadAhead = 16 + 1 + 24 + 1 + 24 + 2;

// Field I's line "Key=value" as files of ours write it, value a plain number:
// stored into the point and p moved to the next line. False (p unmoved) for
// anything else.
template <size_t I>
[[gnu::always_inline]] inline bool takeField(const char *&p, TrackPoint *point)
{
    static constexpr TrackField f = kTrackFields[I];
    static constexpr PlainKey key = plainKey(f.key);
    if constexpr (f.kind != TrackField::F64) {
        // Most fields hold one digit: the whole line in two compares.
        static constexpr PlainKey line = oneDigitLine(f.key);
        uint64_t w0, w1;
        std::memcpy(&w0, p, 8);
        std::memcpy(&w1, p + 8, 8);
        const auto digit = static_cast<unsigned>(static_cast<unsigned char>(p[key.length]) - '0');
        if ((((w0 ^ line.word[0]) & line.mask[0]) | ((w1 ^ line.word[1]) & line.mask[1])) == 0 && digit < 10) {
            char *const target = reinterpret_cast<char *>(point) + f.offset;
            if constexpr (f.kind == TrackField::U8) {
                const auto low = static_cast<uint8_t>(digit);
                std::memcpy(target, &low, 1);
            } else {
                const auto i32 = static_cast<int32_t>(digit);
                std::memcpy(target, &i32, sizeof i32);
            }
            p += key.length + 3;
            return true;
        }
    }
    uint64_t a;
    std::memcpy(&a, p, 8);
    if ((a ^ key.word[0]) & key.mask[0])
        return false;
    if constexpr (key.length > 8) {
        uint64_t b;
        std::memcpy(&b, p + 8, 8);
        if ((b ^ key.word[1]) & key.mask[1])
            return false;
    }
    const char *q = p + key.length;
    char *const target = reinterpret_cast<char *>(point) + f.offset;
    if constexpr (f.kind == TrackField::F64) {
        const bool negative = *q == '-';
        q += negative;
        uint64_t v = 0;
        int whole = 0, fraction = 0;
        takeDigits(q, v, whole);
        if (*q == ',' || *q == '.') {
            ++q;
            takeDigits(q, v, fraction);
            if (fraction == 0)
                return false;
        }
        // Both the digits and the power of ten are exact doubles, so the one
        // rounding of the division gives the nearest double, as from_chars does.
        if (whole == 0 || whole + fraction > 19 || v > (uint64_t(1) << 53) || fraction > 22 || !skipLineEnd(q))
            return false;
        double d = double(v) / kExactPowersOfTen[fraction];
        if (negative)
            d = -d;
        std::memcpy(target, &d, sizeof d);
    } else {
        int64_t value;
        const auto first = static_cast<unsigned>(static_cast<unsigned char>(q[0]) - '0');
        if (first < 10 && (q[1] == '\r' || q[1] == '\n')) {
            // most fields hold one digit
            value = first;
            ++q;
        } else {
            const bool negative = *q == '-';
            q += negative;
            uint64_t v = 0;
            int whole = 0;
            takeDigits(q, v, whole);
            if (whole == 0 || whole > 10 || v > uint64_t(std::numeric_limits<int32_t>::max()) + negative)
                return false;
            value = negative ? -int64_t(v) : int64_t(v);
        }
        if (!skipLineEnd(q))
            return false;
        if constexpr (f.kind == TrackField::U8) {
            const auto low = static_cast<uint8_t>(value & 0xFF);
            std::memcpy(target, &low, 1);
        } else {
            const auto i32 = static_cast<int32_t>(value);
            std::memcpy(target, &i32, sizeof i32);
        }
    }
    p = q;
    return true;
}

// The fields of a point section in table order, each line starting before
// limit; returns how many were taken before the first line that is not ours.
template <size_t... I>
std::size_t takeFields(const char *&p, const char *limit, TrackPoint *point, std::index_sequence<I...>)
{
    std::size_t taken = 0;
    (void)((p < limit && takeField<I>(p, point) && (++taken, true)) && ...);
    return taken;
}

// "[Dot_k]" at p as files of ours write it, with its line end: k, and p past it.
[[gnu::always_inline]] inline bool takeDotHeader(const char *&p, int &k)
{
    if (std::memcmp(p, "[Dot_", 5) != 0)
        return false;
    const char *q = p + 5;
    uint64_t index = 0;
    int digits = 0;
    takeDigits(q, index, digits);
    if (digits == 0 || digits > 9 || (p[5] == '0' && digits > 1) || *q != ']')
        return false;
    ++q;
    if (!skipLineEnd(q))
        return false;
    k = int(index);
    p = q;
    return true;
}

constexpr uint64_t kAllFields = (uint64_t(1) << kTrackFields.size()) - 1;

// Whole point sections of ours from p on, each parsed straight into its place
// in points: indexes rising, within count, not seen before. No line starts at
// or past limit. Stops at the first line that does not begin such a section,
// or at a section that is not ours to its end; returns where. The indexes
// taken go to `taken`. A point written but not taken stays unseen, so the
// parser zeroes it when its section comes again, or at the end.
const char *takeSectionsInto(const char *p, const char *limit, TrackPoint *points, int count, const uint8_t *seen,
                             std::vector<int> &taken)
{
    taken.clear();
    while (p < limit) {
        const char *q = p;
        int k = 0;
        if (!takeDotHeader(q, k) || (!taken.empty() && k <= taken.back()) || k >= count || seen[k])
            break;
        if (takeFields(q, limit, &points[k], std::make_index_sequence<kTrackFields.size()>()) != kTrackFields.size())
            break;
        taken.push_back(k);
        p = q;
    }
    return p;
}

// The first line at or after `from` (and before limit) that starts "[Dot_"; null: none.
const char *nextDotLine(const char *from, const char *limit)
{
    while (from < limit) {
        const auto *feed = static_cast<const char *>(std::memchr(from, '\n', size_t(limit - from)));
        if (!feed || limit - feed < 6)
            return nullptr;
        if (std::memcmp(feed + 1, "[Dot_", 5) == 0)
            return feed + 1;
        from = feed + 1;
    }
    return nullptr;
}

} // namespace

// A thread that takes the later part of a large block apart while the parser
// does the earlier one. The parts write different points: the earlier part
// stops at the index the later one begins with. What the helper wrote is kept
// only if the earlier part ends exactly where the later one begins; otherwise
// those points stay unseen and the parser goes on alone.
struct TrackFileParser::Helper {
    enum class State { Idle, Posted, Working, Finished, Quit };

    Helper() : thread([this] { run(); }) {}
    ~Helper()
    {
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return state == State::Idle || state == State::Finished; });
            state = State::Quit;
        }
        changed.notify_all();
        thread.join();
    }

    struct Job {
        const char *begin, *limit; // the later part of the block
        TrackPoint *points;
        int count;
        const uint8_t *seen;
    };

    void post(const Job &next)
    {
        {
            const std::lock_guard lock(mutex);
            job = next;
            state = State::Posted;
        }
        changed.notify_all();
    }

    // Waits until the job is done: the points it took and where it stopped.
    void collect()
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return state == State::Finished; });
        state = State::Idle;
    }

    void run()
    {
        std::unique_lock lock(mutex);
        for (;;) {
            changed.wait(lock, [&] { return state == State::Posted || state == State::Quit; });
            if (state == State::Quit)
                return;
            state = State::Working;
            lock.unlock();
            try {
                stop = takeSectionsInto(job.begin, job.limit, job.points, job.count, job.seen, taken);
            } catch (...) { // no memory for the list: nothing taken, the parser does it all
                taken.clear();
                stop = job.begin;
            }
            lock.lock();
            state = State::Finished;
            changed.notify_all();
        }
    }

    std::mutex mutex;
    std::condition_variable changed;
    State state = State::Idle;
    Job job{};
    const char *stop = nullptr;
    std::vector<int> taken;
    std::thread thread; // last: it starts running at once
};

TrackFileParser::TrackFileParser(bool headerOnly, qsizetype shareFrom)
    : m_headerOnly(headerOnly), m_shareFrom(shareFrom)
{
}

TrackFileParser::~TrackFileParser() = default;

bool TrackFileParser::haveHelper()
{
    if (!m_helper) {
        try {
            m_helper = std::make_unique<Helper>();
        } catch (...) { // no thread to be had: one does it all
            m_shareFrom = std::numeric_limits<qsizetype>::max();
            return false;
        }
    }
    return true;
}

bool TrackFileParser::feed(QByteArrayView bytes)
{
    settleShare();
    if (m_done)
        return false;
    if (!m_bomChecked && !bytes.isEmpty()) {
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
    m_mayShareBlock = true;
    scan(data, pos, size);
    return !m_done;
}

// The lines of a block from pos on, up to a line cut by its end (kept for the
// next block). Returns early when the block's second part went to the helper.
void TrackFileParser::scan(const char *data, qsizetype pos, qsizetype size)
{
    while (pos < size && !m_done) {
        if (m_mainDone && !m_headerOnly) {
            pos = fastLines(data, pos, size);
            if (m_shared) {
                m_sharedData = data;
                m_sharedSize = size;
                return;
            }
            if (pos == size)
                break;
        }
        const qsizetype end = IniDocument::lineEnd(data, pos, size);
        if (end == size) {
            m_carry.append(data + pos, size - pos);
            break;
        }
        line(data + pos, data + end);
        pos = IniDocument::nextLine(data, end, size);
    }
}

// Waits for the helper's part of the last block and goes on after it.
void TrackFileParser::settleShare()
{
    if (!m_shared)
        return;
    m_shared = false;
    m_mayShareBlock = false;
    m_helper->collect();
    m_sharedSections += int(m_helper->taken.size());
    for (const int k : m_helper->taken)
        m_pointSeen[size_t(k)] = 1;
    if (!m_helper->taken.empty()) {
        m_section = Section::Dot;
        m_point = &m_points[size_t(m_helper->taken.back())];
        m_expectedField = kTrackFields.size();
        m_fieldsSeen = kAllFields;
    }
    scan(m_sharedData, m_helper->stop - m_sharedData, m_sharedSize);
}

void TrackFileParser::finish()
{
    settleShare();
    if (!m_done && !m_carry.isEmpty())
        line(m_carry.constData(), m_carry.constData() + m_carry.size());
    m_carry.clear();
    if (!m_mainDone)
        startPoints(); // "Main" ran to the end of the file
    for (size_t k = 0; k < m_points.size(); ++k)
        if (!m_pointSeen[k])
            m_points[k] = TrackPoint{}; // no section of its own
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
    enterDot(k);
}

void TrackFileParser::enterDot(int k)
{
    m_section = Section::Ignored;
    m_point = nullptr;
    if (m_headerOnly || k >= int(m_points.size()) || m_pointSeen[size_t(k)])
        return; // beyond the count, or not the first section of its name
    m_pointSeen[size_t(k)] = 1;
    m_section = Section::Dot;
    m_point = &m_points[size_t(k)];
    *m_point = TrackPoint{};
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
        m_points.resize(size_t(n)); // not zeroed: see enterDot() and finish()
        m_pointSeen.assign(size_t(n), 0);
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

// The point sections as synchronisation writes them: "[Dot_k]", then the 45
// "Key=value" lines in table order with plain numbers. The general rules would
// read each such line the same; at anything else (blanks, quotes, other case,
// exponents, a key out of turn, more digits than a double takes exactly) they
// take over from that line on. A large block is shared with a second thread.
// Returns where the general way must go on.
qsizetype TrackFileParser::fastLines(const char *data, qsizetype pos, qsizetype size)
{
    // The last lines of a block go the general way: the fast one reads ahead.
    if (size - pos <= kFastReadAhead)
        return pos;
    const char *p = data + pos;
    const char *const limit = data + size - kFastReadAhead;
    // Shared from the first section start the general way hands over; once a
    // block, so that a stop in the first part ends it.
    if (m_mayShareBlock && *p == '[' && limit - p >= m_shareFrom) {
        m_mayShareBlock = false;
        // The helper takes the larger part: meanwhile this thread reads the
        // next block.
        const char *split = nextDotLine(p + (limit - p) * 2 / 5, limit);
        const char *h = split;
        int first = 0;
        if (split && takeDotHeader(h, first) && haveHelper()) {
            m_helper->post({split, limit, m_points.data(), int(m_points.size()), m_pointSeen.data()});
            p = fastSections(p, split, first);
            if (p == split) {
                // settled when the next block comes, or at the end
                m_shared = true;
                return p - data;
            }
            // The first part stopped short: what the helper wrote stays unseen,
            // to be zeroed when its section comes again or at the end.
            m_helper->collect();
            return p - data;
        }
    }
    return fastSections(p, limit) - data;
}

// Sections of ours with indexes below `below`, each line starting before
// limit; returns where one is not.
const char *TrackFileParser::fastSections(const char *p, const char *limit, int below)
{
    while (p < limit) {
        const char *header = p;
        int k = 0;
        if (!takeDotHeader(p, k) || k >= below) {
            p = header;
            break;
        }
        enterDot(k);
        if (!m_point)
            break; // a section the general way ignores
        const std::size_t taken = takeFields(p, limit, m_point, std::make_index_sequence<kTrackFields.size()>());
        m_expectedField = taken;
        m_fieldsSeen = (uint64_t(1) << taken) - 1;
        if (taken < kTrackFields.size())
            break;
        ++m_quickSections;
    }
    return p;
}
