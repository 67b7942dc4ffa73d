/*
 * Reads an emulated instrument's scenario from INI text and generates track records in the
 * instrument's 70-byte point layout. parse copies the [Instrument] keys into a SimScenario, then
 * reads [Track1], [Track2] and so on up to the first missing number. For each track it calls
 * generateRecords for the generated points, then overwrites or appends the records given as hex.
 * generateRecords draws one line of readings from the seed and samples it at the walk's start and
 * step, so two walks of one seed agree where they meet.
 */
#include "SimScenario.h"

#include "IniDocument.h"
#include "NumberFormat.h"
#include "ReplyLayout.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace {

void putWord(unsigned char *p, unsigned v)
{
    // Two bytes, high byte first: 0x1234 is written as 0x12, 0x34.
    p[0] = static_cast<unsigned char>(v >> 8);
    p[1] = static_cast<unsigned char>(v);
}

// Degrees as the instrument sends them: degrees × 100 + whole minutes, and
// ten-thousandths of a minute.
void putDdmm(unsigned char *p, double degrees)
{
    const int d = int(degrees);
    const double minutes = (degrees - d) * 60.0;
    int whole = int(minutes);
    int fraction = int(std::lround((minutes - whole) * 10000.0));
    // Rounding can reach a whole minute. For 53.9 the minutes come out as 53.99999… in floating
    // point, the fraction rounds to 10000 and is carried, giving the words 5354 and 0.
    if (fraction >= 10000) {
        fraction -= 10000;
        ++whole;
    }
    putWord(p, unsigned(d * 100 + whole));
    putWord(p + 2, unsigned(fraction));
}

void putMilli(unsigned char *p, double v)
{
    // Whole units and thousandths go out as two words, so 1.25 is written as 1 and 250.
    const long milli = std::lround(v * 1000.0);
    putWord(p, unsigned(milli / 1000));
    putWord(p + 2, unsigned(milli % 1000));
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

QByteArray fromHex(QByteArrayView text)
{
    QByteArray out;
    int high = -1;
    // Characters that are not hex digits, such as spaces, are skipped, so "0a 1F" gives the bytes
    // 0x0A, 0x1F. An odd nibble left at the end is dropped.
    for (char c : text) {
        const int v = hexValue(c);
        if (v < 0)
            continue;
        if (high < 0) {
            high = v;
        } else {
            out.append(char(high * 16 + v));
            high = -1;
        }
    }
    return out;
}

} // namespace

QByteArray generateRecords(int count, double lat, double lng, unsigned seed, SimWalk walk)
{
    QByteArray out(qsizetype(count) * replies::kPointRecordSize, '\0');
    // The tests are written negated so that a NaN start or step fails them too. For a positive
    // count, rejected input leaves count zero-filled records.
    if (count <= 0 || !(walk.step > 0) || !(walk.start >= 0) || walk.start + walk.step * count > 1e7)
        return out;
    // The readings along the line, one per point of it, drawn in one order
    // whatever walk reads them.
    struct Reading {
        double depth, current, e, h;
    };
    // There is one reading per line point up to the last one a walk reaches, plus one more so
    // interpolation can read line[k + 1]. Start 0, step 1 and 100 points give 101 readings, and
    // the last point reads entries 99 and 100.
    std::vector<Reading> line(size_t(std::ceil(walk.start + walk.step * (count - 1))) + 2);
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, 1.0);
    // The starting depth and current depend on the seed: seed 3 starts at 1.4 m and 150.
    double depth = 1.1 + (seed % 5) * 0.1, current = 120.0 + (seed % 7) * 10;
    for (size_t k = 0; k < line.size(); ++k) {
        depth = std::clamp(depth + 0.015 * noise(rng), 0.4, 3.5);
        current = std::clamp(current + 1.5 * noise(rng), 20.0, 600.0);
        const double e = std::clamp(2500.0 + 900.0 * std::sin(double(k) / 35.0) + 60 * noise(rng), 0.0, 65535.0);
        // Inversely proportional to the squared depth: at 1.2 m the mean is 18000 / 1.44 = 12500.
        const double h = std::clamp(18000.0 / (depth * depth) + 150 * noise(rng), 0.0, 65535.0);
        line[k] = {depth, current, e, h};
    }
    for (int i = 0; i < count; ++i) {
        auto *r = reinterpret_cast<unsigned char *>(out.data()) + replies::kPointRecordSize * i;
        const double u = walk.start + walk.step * i; // where on the line
        const size_t k = size_t(u);
        const double f = u - double(k);
        // Linear interpolation between neighbouring readings: u = 2.5 gives the midpoint of
        // readings 2 and 3.
        const auto along = [&](double Reading::*field) { return line[k].*field + f * (line[k + 1].*field - line[k].*field); };
        // Two seconds a point from a start chosen by the seed. Seed 3 and point 5 give 34210 s,
        // written as 9, 30 and 10 in the next three bytes.
        const int t = 9 * 3600 + int(seed % 8) * 600 + i * 2;
        r[0] = static_cast<unsigned char>(t / 3600 % 24);
        r[1] = static_cast<unsigned char>(t / 60 % 60);
        r[2] = static_cast<unsigned char>(t % 60);
        r[3] = 21;
        r[4] = 10;
        r[5] = 24;
        // about a metre and a half a point, with a gentle bend
        putDdmm(r + 6, lat + u * 0.0000105 + 0.00003 * std::sin(u / 60.0));
        putDdmm(r + 10, lng + u * 0.000012);
        // The readings were clamped to 0 … 65535 when drawn, so the unsigned conversion only drops
        // the fraction and the value fits a word.
        putWord(r + 14, unsigned(along(&Reading::e)));
        putMilli(r + 16, std::clamp(along(&Reading::depth) + walk.depthShift, 0.0, 9.0));
        putMilli(r + 20, along(&Reading::current));
        r[24] = 1;
        r[26] = static_cast<unsigned char>(seed % 5); // generator frequency
        r[29] = 1;
        r[30] = 2;
        // Drops by one every 50 points: 3900 for points 0 … 49, 3899 for points 50 … 99.
        putWord(r + 31, unsigned(3900 - i / 50));
        putWord(r + 33, unsigned(along(&Reading::h)));
        for (int k = 0; k < 10; ++k)
            putWord(r + 41 + 2 * k, unsigned(1000 + 10 * k + i % 5));
        r[61] = 3;
        r[62] = 2;
        r[63] = 1;
    }
    return out;
}

SimScenario SimScenario::parse(const QByteArray &iniText)
{
    const IniDocument ini(iniText);
    SimScenario s;
    const int inst = ini.findSection("Instrument");
    // A missing key gives the fallback; a present key, even an empty one, is taken as written.
    auto text = [&](const char *key, const QByteArray &fallback) {
        const auto v = ini.value(inst, key);
        return v ? QByteArray(v->data(), v->size()) : fallback;
    };
    auto number = [&](const char *key, long long fallback) {
        const auto v = ini.value(inst, key);
        if (!v)
            return fallback;
        bool ok = false;
        // Base 0 accepts 0x-prefixed hex as well as decimal, so VendorId may be written 0x1307.
        // Text that does not parse falls back.
        const long long n = QByteArray(v->data(), v->size()).toLongLong(&ok, 0);
        return ok ? n : fallback;
    };
    s.serial = text("Serial", s.serial);
    s.serial2 = text("Serial2", s.serial2);
    s.version = text("Version", s.version);
    s.runningMinutes = int32_t(number("RunningMinutes", 0));
    // Trailing blanks matter in the product name: write it in quotes.
    s.productName = text("ProductName", s.productName);
    s.vendorId = uint16_t(number("VendorId", s.vendorId));
    s.productId = uint16_t(number("ProductId", s.productId));
    s.devices = int(number("Devices", 1));
    s.otherDevices = int(number("OtherDevices", 0));
    s.attached = number("Attached", 1) != 0;
    s.attachAfterMs = int(number("AttachAfterMs", -1));
    s.detachAfterMs = int(number("DetachAfterMs", -1));
    s.paced = number("Paced", 0) != 0;
    s.stopAfterReports = number("StopAfterReports", -1);
    s.noEndMarker = number("NoEndMarker", 0) != 0;
    // The presence of the key, not its value, selects the fixed count reply, so an empty
    // CountReply is sent as empty.
    if (const auto v = ini.value(inst, "CountReply")) {
        s.hasCountReply = true;
        s.countReply = QByteArray(v->data(), v->size());
    }
    s.oversizeReply = number("OversizeReply", 0) != 0;
    s.firstReportDelayMs = int(number("FirstReportDelayMs", 0));
    s.openDenied = number("OpenDenied", 0) != 0;

    // Track sections are read from 1 up to the first gap, so with [Track1] and [Track3] only one
    // track is loaded.
    for (int n = 1;; ++n) {
        const QByteArray name = "Track" + QByteArray::number(n);
        const int sec = ini.findSection(name);
        if (sec < 0)
            break;
        SimTrack t;
        const auto header = ini.value(sec, "Header");
        t.header = header ? QByteArray(header->data(), header->size()) : QByteArray("01.01.24 00:00:00");
        // Padded with spaces or cut so the header is exactly 17 bytes.
        t.header = t.header.leftJustified(17, ' ', true);
        const auto points = ini.value(sec, "Points");
        const int count = points ? numfmt::parseInt(*points, 0) : 0;
        const auto lat = ini.value(sec, "Lat");
        const auto lng = ini.value(sec, "Lng");
        const auto seed = ini.value(sec, "Seed");
        const auto real = [&](const char *key, double fallback) {
            const auto v = ini.value(sec, key);
            return v ? numfmt::parseReal(*v, fallback) : fallback;
        };
        const SimWalk walk{real("Start", 0), real("Step", 1), real("DepthShift", 0)};
        // A negative point count becomes 0, and the seed defaults to the track number.
        t.records = generateRecords(qMax(0, count), lat ? numfmt::parseReal(*lat, 53.9) : 53.9,
                                    lng ? numfmt::parseReal(*lng, 27.55) : 27.55,
                                    unsigned(seed ? numfmt::parseInt(*seed, n) : n), walk);
        // Records are read from Record0 upward until the first missing one. Each replaces the
        // record of its index, padded or cut to 70 bytes, and grows the track past the generated
        // points when needed. With no Points, Record0 and Record1 make a two-point track.
        for (int i = 0;; ++i) {
            const auto rec = ini.value(sec, "Record" + QByteArray::number(i));
            if (!rec)
                break;
            constexpr int size = replies::kPointRecordSize;
            QByteArray bytes = fromHex(*rec).leftJustified(size, '\0', true);
            if (t.records.size() < qsizetype(i + 1) * size)
                t.records.resize(qsizetype(i + 1) * size, '\0');
            t.records.replace(qsizetype(i) * size, size, bytes);
        }
        const auto oversize = ini.value(sec, "Oversize");
        t.oversize = oversize && numfmt::parseInt(*oversize, 0) != 0;
        s.tracks.push_back(std::move(t));
    }
    return s;
}
