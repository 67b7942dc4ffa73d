/*
 * Converts between Windows-1251 bytes and UTF-16 text, and folds upper-case code-page letters to
 * lower case. Decoding is one table lookup per byte. Encoding maps ASCII directly, maps the
 * Cyrillic block through a table built once on first use from the reverse scan, and maps anything
 * else by scanning the upper-half table. A character the code page lacks becomes '?'.
 */
#include "Cp1251.h"

#include <array>

namespace cp1251 {
namespace {

// Upper half of the code page. 0x98 has no letter; it maps to U+0098 so that
// every byte survives a round trip.
constexpr char16_t kHigh[128] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
};

// The first match in the upper-half table gives the byte. The result is -1 when the code page has
// no such character, and the callers turn that into '?'.
int encodeOne(char16_t c)
{
    if (c < 0x80)
        return c;
    for (int i = 0; i < 128; ++i)
        if (kHigh[i] == c)
            return 0x80 + i;
    return -1;
}

struct Tables {
    // Cyrillic block U+0400..U+045F and the few others, looked up by hash-free scan
    // only when needed; the common Cyrillic letters get a direct table.
    std::array<unsigned char, 0x60> cyr{};
    // This runs once, on the first call to tables(). A Cyrillic-block character the code page
    // lacks is stored as '?'.
    Tables()
    {
        for (int c = 0; c < 0x60; ++c) {
            const int b = encodeOne(char16_t(0x0400 + c));
            cyr[c] = b < 0 ? '?' : static_cast<unsigned char>(b);
        }
    }
};

// Upper-case letter -> lower-case letter of the code page.
constexpr std::array<unsigned char, 256> makeFold()
{
    std::array<unsigned char, 256> f{};
    for (int b = 0; b < 256; ++b)
        f[b] = static_cast<unsigned char>(b);
    // ASCII letters fold by adding 0x20, so 'A' (0x41) becomes 'a' (0x61). The block 0xC0..0xDF
    // folds the same way, to 0xE0..0xFF.
    for (int b = 'A'; b <= 'Z'; ++b)
        f[b] = static_cast<unsigned char>(b + 0x20);
    for (int b = 0xC0; b <= 0xDF; ++b) // А … Я
        f[b] = static_cast<unsigned char>(b + 0x20);
    // The remaining upper-case letters of the upper half sit apart from their lower-case ones, so
    // they are paired by hand. No target byte is itself a source, so folding twice gives the same
    // byte as folding once.
    constexpr unsigned char pairs[][2] = {
        {0x80, 0x90}, {0x81, 0x83}, {0x8A, 0x9A}, {0x8C, 0x9C}, {0x8D, 0x9D}, {0x8E, 0x9E},
        {0x8F, 0x9F}, {0xA1, 0xA2}, {0xA3, 0xBC}, {0xA5, 0xB4}, {0xA8, 0xB8}, {0xAA, 0xBA},
        {0xAF, 0xBF}, {0xB2, 0xB3}, {0xBD, 0xBE},
    };
    for (const auto &p : pairs)
        f[p[0]] = p[1];
    return f;
}

// This is computed at compile time, so folding needs no start-up work.
constexpr std::array<unsigned char, 256> kFold = makeFold();

const Tables &tables()
{
    // A function-local static is built once, and C++ makes its first construction thread-safe.
    static const Tables t;
    return t;
}

} // namespace

char16_t toUnicode(unsigned char byte)
{
    // For example, 0x41 stays U+0041, while 0xC0 reads kHigh[0x40].
    return byte < 0x80 ? char16_t(byte) : kHigh[byte - 0x80];
}

const std::array<unsigned char, 256> kFoldTable = kFold;

QString decode(QByteArrayView bytes)
{
    // One byte is one character, so the text has exactly as many UTF-16 units as there are bytes
    // and can be filled in place.
    QString out(bytes.size(), Qt::Uninitialized);
    QChar *dst = out.data();
    for (qsizetype i = 0; i < bytes.size(); ++i)
        dst[i] = QChar(toUnicode(static_cast<unsigned char>(bytes[i])));
    return out;
}

QByteArray encode(QStringView text)
{
    const Tables &t = tables();
    QByteArray out(text.size(), Qt::Uninitialized);
    char *dst = out.data();
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        int b;
        // ASCII passes straight through and the Cyrillic block uses the prebuilt table, so only
        // other characters pay for the 128-entry scan.
        if (c < 0x80)
            b = c;
        else if (c >= 0x0400 && c < 0x0460)
            b = t.cyr[c - 0x0400];
        else
            b = encodeOne(c);
        dst[i] = static_cast<char>(b < 0 ? '?' : b);
    }
    return out;
}

} // namespace cp1251
