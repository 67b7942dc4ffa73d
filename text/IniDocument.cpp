/*
 * Holds an INI file as its raw bytes and indexes the section headers by case-folded name, so reads
 * return views into the bytes and writes change only the bytes of one line. Every edit or copy
 * rebuilds the index with index(), because section offsets and name keys are tied to the current
 * bytes. Lookups take Windows-1251 names, and readString and setString convert between QString and
 * code-page bytes. save() writes the bytes as they stand, so untouched lines, comments and line
 * ends come back unchanged.
 */
#include "IniDocument.h"

#include "AtomicFile.h"
#include "Cp1251.h"
#include "NumberFormat.h"


IniDocument::IniDocument(QByteArray bytes) : m_bytes(std::move(bytes))
{
    index();
}

// A copied index would leave its name keys viewing the other document's bytes, which change or die
// with that document.
IniDocument::IniDocument(const IniDocument &other) : m_bytes(other.m_bytes)
{
    index(); // the name index points into our own bytes
}

IniDocument &IniDocument::operator=(const IniDocument &other)
{
    if (this != &other) {
        m_bytes = other.m_bytes;
        index();
    }
    return *this;
}

// A missing, too large or unreadable file gives an empty document, with the reason in status when
// one is asked for.
IniDocument IniDocument::load(const QString &path, LoadStatus *status, qint64 maxBytes)
{
    QByteArray bytes;
    const LoadStatus s = readRegularFile(path, maxBytes, &bytes);
    if (status)
        *status = s;
    return s == LoadStatus::Ok ? IniDocument(std::move(bytes)) : IniDocument();
}

std::size_t IniDocument::FoldHash::operator()(std::string_view s) const noexcept
{
    // This is FNV-1a over the case-folded bytes, so names that differ only in case hash alike, as
    // FoldEqual requires.
    std::size_t h = 1469598103934665603ull;
    for (char c : s) {
        h ^= cp1251::foldCase(static_cast<unsigned char>(c));
        h *= 1099511628211ull;
    }
    return h;
}

bool IniDocument::FoldEqual::operator()(std::string_view a, std::string_view b) const noexcept
{
    // Views of different lengths never match. Otherwise every byte must agree after case folding,
    // so "MAIN" equals "main".
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (cp1251::foldCase(static_cast<unsigned char>(a[i])) != cp1251::foldCase(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

bool IniDocument::namesEqual(QByteArrayView a, QByteArrayView b)
{
    return FoldEqual{}(std::string_view(a.data(), size_t(a.size())), std::string_view(b.data(), size_t(b.size())));
}

QByteArrayView IniDocument::trimBlanks(QByteArrayView t)
{
    // Newlines are not blanks here, because callers pass single lines. The CR left over from a
    // CRLF line end is trimmed, so " \tName\r" becomes "Name".
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    qsizetype b = 0, e = t.size();
    while (b < e && blank(t[b]))
        ++b;
    while (e > b && blank(t[e - 1]))
        --e;
    return t.sliced(b, e - b);
}

namespace {

// The bytes of the first maxChars characters. In Windows-1251 a byte is a
// character; a value an editor wrote as UTF-8 is cut after as many
// characters, never inside one, so that it still reads as UTF-8.
qsizetype charactersEnd(QByteArrayView t, qsizetype maxChars)
{
    // Walks one character at a time, where a lead byte tells how many continuation bytes
    // (10xxxxxx) follow. For example, with maxChars 2, the bytes D0 96 78 79 end after 3 bytes.
    qsizetype i = 0;
    for (qsizetype chars = 0; i < t.size() && chars < maxChars; ++chars) {
        const auto c = static_cast<unsigned char>(t[i]);
        const int more = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
        // A bad lead byte, a character cut off by the end, or a wrong continuation byte means the
        // text is not UTF-8. The cut then falls at maxChars bytes, one byte per Windows-1251
        // character.
        if (more < 0 || i + more >= t.size())
            return maxChars; // not UTF-8
        for (int k = 1; k <= more; ++k)
            if ((static_cast<unsigned char>(t[i + k]) >> 6) != 2)
                return maxChars;
        i += more + 1;
    }
    return i;
}

} // namespace

QByteArrayView IniDocument::trimValue(QByteArrayView raw)
{
    QByteArrayView t = trimBlanks(raw);
    // One pair of matching quotes around the whole value is dropped, so 'a b' gives a b. A
    // mismatched pair such as "a' stays as written, and so does a lone quote.
    if (t.size() >= 2 && (t.front() == '"' || t.front() == '\'') && t.back() == t.front())
        t = t.sliced(1, t.size() - 2);
    // The quotes come off before the length limit, so they do not count towards it.
    if (t.size() > kMaxValueChars)
        t = t.first(charactersEnd(t, kMaxValueChars));
    return t;
}

void IniDocument::index()
{
    m_sections.clear();
    m_byName.clear();
    const char *data = m_bytes.constData();
    const qsizetype size = m_bytes.size();
    // A UTF-8 byte order mark is skipped, so it cannot hide a header on the first line.
    qsizetype pos = hasUtf8Bom() ? 3 : 0;
    while (pos < size) {
        const qsizetype end = lineEnd(data, pos, size);
        const qsizetype next = nextLine(data, end, size);
        qsizetype p = pos;
        while (p < end && (data[p] == ' ' || data[p] == '\t'))
            ++p;
        if (p < end && data[p] == '[') {
            const char *close = static_cast<const char *>(memchr(data + p + 1, ']', size_t(end - p - 1)));
            // A header with no ']' takes the rest of the line as its name.
            const qsizetype nameEnd = close ? qsizetype(close - data) : end;
            const QByteArrayView name = trimBlanks(QByteArrayView(data + p + 1, nameEnd - p - 1));
            // The previous section's body ends where this header line starts. The new section's
            // body runs to the end of the bytes until a later header cuts it short.
            if (!m_sections.empty())
                m_sections.back().bodyEnd = pos;
            const qsizetype nameBegin = name.data() - data;
            m_sections.push_back({nameBegin, name.size(), next, size});
            // The key is a view into m_bytes, which is why every change to the bytes must be
            // followed by index().
            m_byName.emplace(std::string_view(name.data(), size_t(name.size())), int(m_sections.size() - 1));
        }
        pos = next;
    }
}

int IniDocument::findSection(QByteArrayView name) const
{
    const auto it = m_byName.find(std::string_view(name.data(), size_t(name.size())));
    return it == m_byName.end() ? -1 : it->second;
}

std::optional<QByteArrayView> IniDocument::value(int section, QByteArrayView key) const
{
    std::optional<QByteArrayView> found;
    const char *data = m_bytes.constData();
    // scanLines hands over each line of the section as offsets: key begin, key end, value begin
    // and line end. The callback returns false at a matching key to end the scan.
    scanLines(section, [&](qsizetype kb, qsizetype ke, qsizetype vb, qsizetype le) {
        if (!namesEqual(trimBlanks(QByteArrayView(data + kb, ke - kb)), key))
            return true;
        found = trimValue(QByteArrayView(data + vb, le - vb));
        return false;
    });
    return found;
}

std::optional<QByteArrayView> IniDocument::value(QByteArrayView section, QByteArrayView key) const
{
    return value(findSection(section), key);
}

QString IniDocument::readString(QStringView section, QStringView key, const QString &fallback) const
{
    // Names and values pass through Windows-1251. A key that is present with an empty value yields
    // an empty string, not the fallback.
    const auto v = value(cp1251::encode(section), cp1251::encode(key));
    return v ? cp1251::decode(*v) : fallback;
}

int IniDocument::readInt(QStringView section, QStringView key, int fallback) const
{
    const auto v = value(cp1251::encode(section), cp1251::encode(key));
    // Only a missing key falls back here. Text that does not parse is left to numfmt::parseInt,
    // which gets the same fallback.
    return v ? numfmt::parseInt(*v, fallback) : fallback;
}

namespace {

bool endsWithLineEnd(const QByteArray &bytes)
{
    return bytes.endsWith('\n') || bytes.endsWith('\r');
}

QByteArray oneLine(QByteArrayView text)
{
    QByteArray out(text.data(), text.size());
    for (char &c : out)
        if (c == '\r' || c == '\n')
            c = ' ';
    return out;
}

} // namespace

void IniDocument::setValue(QByteArrayView sectionName, QByteArrayView keyName, QByteArrayView rawValue)
{
    // Line breaks become spaces, so no part can start a new line or section: "1\r\n[x]" is written
    // as "1  [x]".
    const QByteArray section = oneLine(sectionName);
    const QByteArray key = oneLine(keyName);
    const QByteArray value = oneLine(rawValue);
    const int s = findSection(section);
    if (s < 0) {
        // A new section goes at the end, after a line break if the last line lacked one.
        if (!m_bytes.isEmpty() && !endsWithLineEnd(m_bytes))
            m_bytes.append("\r\n");
        m_bytes.append('[').append(section).append("]\r\n").append(key).append('=').append(value).append("\r\n");
        index();
        return;
    }
    const char *data = m_bytes.constData();
    qsizetype replaceBegin = -1, replaceEnd = -1;
    // Case is ignored, so a matching key line keeps its own spelling.
    scanLines(s, [&](qsizetype kb, qsizetype ke, qsizetype vb, qsizetype le) {
        if (!namesEqual(trimBlanks(QByteArrayView(data + kb, ke - kb)), key))
            return true;
        replaceBegin = vb;
        replaceEnd = le;
        return false;
    });
    if (replaceBegin >= 0) {
        // Only the old value's bytes, from the value start to the line end, are replaced. The key
        // text and '=' stay as they were.
        m_bytes.replace(replaceBegin, replaceEnd - replaceBegin, value);
    } else {
        // After the section's last line that is not blank, so that blank lines
        // before the next section stay where they are.
        const Section &sec = m_sections[size_t(s)];
        qsizetype insertAt = sec.bodyBegin;
        qsizetype pos = sec.bodyBegin;
        while (pos < sec.bodyEnd) {
            const qsizetype end = lineEnd(data, pos, sec.bodyEnd);
            const qsizetype next = nextLine(data, end, sec.bodyEnd);
            // An empty section keeps insertAt at bodyBegin. For a body "a=1\r\n\r\n", the new key
            // goes right after "a=1\r\n", and the blank line stays before the next header.
            if (!trimBlanks(QByteArrayView(data + pos, end - pos)).isEmpty())
                insertAt = next;
            pos = next;
        }
        QByteArray line;
        // A section that ends the file without a final line break gets one first, so the new key
        // does not join the last line.
        if (insertAt == m_bytes.size() && !endsWithLineEnd(m_bytes))
            line.append("\r\n");
        line.append(key).append('=').append(value).append("\r\n");
        m_bytes.insert(insertAt, line);
    }
    // The offsets and name views all moved with the edit, so the index is rebuilt.
    index();
}

void IniDocument::setString(QStringView section, QStringView key, QStringView value)
{
    setValue(cp1251::encode(section), cp1251::encode(key), cp1251::encode(value));
}

bool IniDocument::save(const QString &path, QString *errorMessage) const
{
    // The bytes go out exactly as they stand. A regular file is written to a temporary file and
    // renamed into place.
    return writeFileAtomically(path, m_bytes, errorMessage);
}
