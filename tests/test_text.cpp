/*
 * Checks the text layer's pieces one at a time: the Windows-1251 codec and its case folding, the
 * number formatter and parsers, the INI reader and writer, atomic file writing, the guarded file
 * reader, the data-folder policy and the return of freed memory to the system. QtTest runs each
 * private slot without `_data` as a test case, in declaration order. Each `_data` slot feeds rows
 * to the test of the same name, which fetches its columns by name with QFETCH. Inputs are built in
 * memory or in a QTemporaryDir. formatForScriptUsesDot changes the process-wide decimal separator
 * and sets it back to a dot before it ends.
 */
#include "AtomicFile.h"
#include "Cp1251.h"
#include "FileRead.h"
#include "IniDocument.h"
#include "LargeBlocks.h"
#include "NumberFormat.h"
#include "ProgramFolder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <cstdlib>
#include <thread>
#include <limits>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

// QtTest finds a test's rows only through a slot named exactly like the test plus `_data`, so the
// two names must change together.
class TestText : public QObject
{
    Q_OBJECT

private slots:
    void cp1251RoundTripsEveryByte();
    void cp1251KnownLetters();

    void formatReal_data();
    void formatReal();
    void formatForScriptUsesDot();
    void formatRoundTripsThroughParse();

    void parseReal_data();
    void parseReal();
    void parseInt_data();
    void parseInt();

    void iniRead_data();
    void iniRead();
    void iniValueCutTo2047_data();
    void iniValueCutTo2047();
    void iniWriteKeepsOrderAndOtherLines();
    void iniWriteNewlineInValue();
    void iniMissingFile();

    void iniWriteKeepsLineEnds();
    void atomicWriteFailureKeepsOldFile();
    void onlyRegularFilesAreRead();
    void nodesThatAreNotFilesAreWrittenInPlace();

    void dataFolder_data();
    void dataFolder();
    void deliveredLookup();
    void largeBlocksGoBackToTheSystem();
};

void TestText::cp1251RoundTripsEveryByte()
{
    // Every byte value 0..255 appears once, so the codec is checked over its whole range.
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(char(b));
    const QString text = cp1251::decode(all);
    // Each byte decodes to exactly one UTF-16 unit; a dropped byte or a two-unit character would
    // change the size.
    QCOMPARE(text.size(), 256);
    // Encoding the decoded text gives back the same 256 bytes, so no byte decodes to a character
    // that encodes to a different byte.
    QCOMPARE(cp1251::encode(text), all);
    // no two bytes share a character
    QSet<QChar> seen(text.begin(), text.end());
    QCOMPARE(seen.size(), 256);
}

void TestText::cp1251KnownLetters()
{
    // Only the Cyrillic letter turns into a single byte; the Latin rest of the key stays ASCII.
    QCOMPARE(cp1251::encode(u"Н_Pole"), QByteArray("\xCD_Pole"));
    QCOMPARE(cp1251::encode(u"Описание файла"),
             QByteArray("\xCE\xEF\xE8\xF1\xE0\xED\xE8\xE5 \xF4\xE0\xE9\xEB\xE0"));
    QCOMPARE(cp1251::decode("\xA8\xB8\xB9"), QStringLiteral(u"Ёё№"));
    // A character that has a Windows-1251 byte gets that byte; the ideograph has none and becomes
    // a question mark rather than being dropped.
    QCOMPARE(cp1251::encode(u"€日"), QByteArray("\x88?"));
    QCOMPARE(cp1251::foldCase(0xCD), 0xED);  // Н -> н
    QCOMPARE(cp1251::foldCase(0xA8), 0xB8);  // Ё -> ё
    // ASCII letters fold too, so one fold serves keys that mix Latin and Cyrillic letters.
    QCOMPARE(cp1251::foldCase('H'), 'h');
    // the fold table agrees with Unicode's lower case for every byte
    for (int b = 0; b < 256; ++b) {
        const QByteArray one(1, char(b));
        // The expected lower case comes from Unicode: decode the byte, lower it with
        // QString::toLower, encode it back.
        const QByteArray lower = cp1251::encode(cp1251::decode(one).toLower());
        // The uchar casts keep bytes above 0x7F positive on both sides, so the compare does not
        // see a negative char.
        QCOMPARE(int(cp1251::foldCase(uchar(b))), int(uchar(lower[0])));
    }
}

void TestText::formatReal_data()
{
    // Each row holds a value, the separator to write and the exact text expected.
    QTest::addColumn<double>("value");
    QTest::addColumn<char>("sep");
    QTest::addColumn<QString>("text");
    QTest::newRow("1.25 comma") << 1.25 << ',' << "1,25";
    QTest::newRow("1.25 dot") << 1.25 << '.' << "1.25";
    QTest::newRow("zero") << 0.0 << ',' << "0";
    // Negative zero is written without a minus sign.
    QTest::newRow("negative zero") << -0.0 << ',' << "0";
    // Exponent form starts somewhere between these two values: 0.0001 is still written out in
    // full, 0.00005 is not.
    QTest::newRow("5E-5") << 5e-5 << ',' << "5E-5";
    QTest::newRow("0.0001 stays fixed") << 0.0001 << ',' << "0,0001";
    // At the top end, 1E15 is already in exponent form and 999999999999999 is still fixed. The
    // exponent has no plus sign and no leading zeros.
    QTest::newRow("1E15") << 1e15 << ',' << "1E15";
    QTest::newRow("below 1E15 fixed") << 999999999999999.0 << ',' << "999999999999999";
    // The chosen separator is also used in the mantissa of exponent form.
    QTest::newRow("-2.5E-7") << -2.5e-7 << ',' << "-2,5E-7";
    QTest::newRow("1.5E20") << 1.5e20 << '.' << "1.5E20";
    QTest::newRow("latitude comma") << 53.905266 << ',' << "53,905266";
    QTest::newRow("latitude dot") << 53.905266 << '.' << "53.905266";
    // At most 15 significant digits are written: 1/3 gives fifteen threes.
    QTest::newRow("15 digits") << (1.0 / 3.0) << ',' << "0,333333333333333";
    // As a double, 0.1 + 0.2 is 0.30000000000000004; cut to 15 digits it prints as 0.3.
    QTest::newRow("0.1+0.2") << (0.1 + 0.2) << '.' << "0.3";
    // Whole numbers are written with no separator and no zeros after it.
    QTest::newRow("integer") << 65535.0 << ',' << "65535";
    // 2 + 350/1000.0 is only near 2.35. The 15-digit cut hides the binary error, and trailing
    // zeros are dropped.
    QTest::newRow("thousandths") << (2 + 350 / 1000.0) << ',' << "2,35";
    QTest::newRow("rounds up a digit") << 9.9999999999999999 << '.' << "10";
    QTest::newRow("negative") << -12.5 << ',' << "-12,5";
    QTest::newRow("tiny") << 1.234e-300 << '.' << "1.234E-300";
    // NaN and infinities are spelled in capitals, and negative infinity keeps its sign.
    QTest::newRow("nan") << std::nan("") << '.' << "NAN";
    QTest::newRow("inf") << -std::numeric_limits<double>::infinity() << '.' << "-INF";
}

void TestText::formatReal()
{
    QFETCH(double, value);
    QFETCH(char, sep);
    QFETCH(QString, text);
    // The separator is passed in explicitly, so these rows do not depend on the global setting.
    QCOMPARE(numfmt::formatReal(value, sep), text);
}

void TestText::formatForScriptUsesDot()
{
    // setDecimalSeparator is process-wide. The one-argument formatReal follows it, while
    // formatRealForScript writes a dot regardless.
    numfmt::setDecimalSeparator(',');
    QCOMPARE(numfmt::formatRealForScript(27.553541), QStringLiteral("27.553541"));
    QCOMPARE(numfmt::formatReal(27.553541), QStringLiteral("27,553541"));
    numfmt::setDecimalSeparator('.');
    // Setting the dot back restores that setting for the tests that follow, and checks that the
    // default call follows the change.
    QCOMPARE(numfmt::formatReal(27.553541), QStringLiteral("27.553541"));
}

void TestText::formatRoundTripsThroughParse()
{
    // What is written with 15 digits reads back as the same 15 digits.
    const double values[] = {53.9052661234, 27.5535, 0.001, 123456.789, 5e-5, 7.25e18};
    // The check compares text rather than doubles: format, parse and format again must give the
    // same string. Values such as 7.25e18 take the exponent form, so the parser must read an E
    // after a comma mantissa.
    for (double v : values) {
        const QString t = numfmt::formatReal(v, ',');
        // -1.0 is the failure value, and no value here is -1, so a rejected parse shows up as
        // different text.
        const double back = numfmt::parseReal(t.toLatin1(), -1.0);
        QCOMPARE(numfmt::formatReal(back, ','), t);
    }
}

void TestText::parseReal_data()
{
    // parseReal returns its second argument, -1.0 here, for any text it rejects; no valid row
    // equals -1.
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<double>("value");
    QTest::newRow("comma") << QByteArray("1,25") << 1.25;
    // Either separator is accepted on reading, whatever separator is set for writing.
    QTest::newRow("dot is accepted too") << QByteArray("53.5") << 53.5;
    QTest::newRow("exponent") << QByteArray("5E-5") << 5e-5;
    QTest::newRow("exponent with fraction") << QByteArray("-2,5E-7") << -2.5e-7;
    QTest::newRow("lower-case e and plus") << QByteArray("1e+3") << 1000.0;
    // Blanks are trimmed only at the ends; a blank inside the number, as in "1 000", makes it
    // fail.
    QTest::newRow("blanks") << QByteArray("  7,5 ") << 7.5;
    // The integer part or the fraction part may be missing, as long as a digit remains.
    QTest::newRow("leading dot") << QByteArray(",5") << 0.5;
    QTest::newRow("trailing dot") << QByteArray("5.") << 5.0;
    QTest::newRow("empty") << QByteArray("") << -1.0;
    QTest::newRow("sign only") << QByteArray("-") << -1.0;
    QTest::newRow("two separators") << QByteArray("1,2,3") << -1.0;
    QTest::newRow("letters") << QByteArray("abc") << -1.0;
    QTest::newRow("trailing junk") << QByteArray("1,5x") << -1.0;
    QTest::newRow("exponent without digits") << QByteArray("1E") << -1.0;
    // A value beyond the double range is rejected instead of turning into infinity; the text "nan"
    // is rejected too.
    QTest::newRow("overflow") << QByteArray("1E400") << -1.0;
    QTest::newRow("nan text") << QByteArray("nan") << -1.0;
    QTest::newRow("thousands blank") << QByteArray("1 000") << -1.0;
}

void TestText::parseReal()
{
    QFETCH(QByteArray, text);
    QFETCH(double, value);
    QCOMPARE(numfmt::parseReal(text, -1.0), value);
}

void TestText::parseInt_data()
{
    // parseInt returns -99 here for anything it rejects; every valid row differs from -99.
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("value");
    QTest::newRow("plain") << QByteArray("300") << 300;
    QTest::newRow("minus") << QByteArray("-5") << -5;
    QTest::newRow("plus") << QByteArray("+7") << 7;
    QTest::newRow("blanks") << QByteArray(" 12 ") << 12;
    // The whole int range is accepted, and one past INT_MAX is rejected instead of wrapping round.
    QTest::newRow("max") << QByteArray("2147483647") << 2147483647;
    // The value goes through long long because 2147483648 does not fit an int, so -2147483648
    // written as a literal is not an int.
    QTest::newRow("min") << QByteArray("-2147483648") << int(-2147483648LL);
    QTest::newRow("too big") << QByteArray("2147483648") << -99;
    // The overflow check must hold however long the digits run: 5000 nines are rejected, not
    // reduced to some int.
    QTest::newRow("very long") << QByteArray(5000, '9') << -99;
    QTest::newRow("fraction") << QByteArray("1,5") << -99;
    // Only decimal digits after an optional sign are allowed; a 0x prefix, a separator or trailing
    // letters fail.
    QTest::newRow("hex") << QByteArray("0x1F") << -99;
    QTest::newRow("empty") << QByteArray("") << -99;
    QTest::newRow("sign only") << QByteArray("+") << -99;
    QTest::newRow("junk") << QByteArray("12a") << -99;
}

void TestText::parseInt()
{
    QFETCH(QByteArray, text);
    QFETCH(int, value);
    QCOMPARE(numfmt::parseInt(text, -99), value);
}

void TestText::iniRead_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected"); // "<none>" for the fallback
    // The Info value and the key under Dot_0 are stored as Windows-1251 bytes, while the expected
    // strings are given as Unicode. The key's first byte is the Cyrillic letter that
    // cp1251KnownLetters encodes, not a Latin H.
    const QByteArray basic = "[Main]\r\nDots_Count=5\r\nInfo=\xD2\xF0\xF3\xE1\xE0\r\n[Dot_0]\r\n\xCD_Pole=42\r\n";
    QTest::newRow("exact") << basic << "Main" << "Dots_Count" << "5";
    // Section and key names match without regard to case, Cyrillic letters included.
    QTest::newRow("case of key") << basic << "Main" << "dots_count" << "5";
    QTest::newRow("case of section") << basic << "MAIN" << "Info" << u"Труба"_qs;
    QTest::newRow("cyrillic case") << basic << "dot_0" << u"н_pole"_qs << "42";
    // The file's key starts with a Cyrillic letter that looks like Latin H. They are different
    // bytes, so there is no match.
    QTest::newRow("latin H is another key") << basic << "Dot_0" << "H_Pole" << "<none>";
    QTest::newRow("missing section") << basic << "Other" << "Info" << "<none>";
    QTest::newRow("missing key") << basic << "Main" << "Nope" << "<none>";
    // When a key appears twice in one section, differing only in case, the value from the first
    // line is read.
    QTest::newRow("first key wins") << QByteArray("[A]\r\nk=1\r\nK=2\r\n") << "A" << "k" << "1";
    // A second header naming the same section in another case is not merged; its keys, here j, are
    // not found.
    QTest::newRow("first section wins") << QByteArray("[A]\r\nk=1\r\n[a]\r\nk=2\r\nj=3\r\n") << "A" << "j" << "<none>";
    QTest::newRow("LF only") << QByteArray("[A]\nk=v\n") << "A" << "k" << "v";
    // Blanks around the brackets, the section name, the key and the value are trimmed; the blank
    // inside the value stays.
    QTest::newRow("blanks trimmed") << QByteArray(" [ A ] \r\n  k  =  v w  \r\n") << "A" << "k" << "v w";
    // Only a pair of quotes around the whole value is removed.
    QTest::newRow("quotes dropped") << QByteArray("[A]\r\nk=\"q\"\r\n") << "A" << "k" << "q";
    QTest::newRow("inner quotes kept") << QByteArray("[A]\r\nk=a \"q\"\r\n") << "A" << "k" << "a \"q\"";
    QTest::newRow("empty value") << QByteArray("[A]\r\nk=\r\n") << "A" << "k" << "";
    // The line is split at its first equals sign, so any later ones belong to the value.
    QTest::newRow("value with equals") << QByteArray("[A]\r\nk=a=b\r\n") << "A" << "k" << "a=b";
    QTest::newRow("no final newline") << QByteArray("[A]\r\nk=v") << "A" << "k" << "v";
    // A line without an equals sign is skipped and does not end the section.
    QTest::newRow("line without equals") << QByteArray("[A]\r\njunk\r\nk=v\r\n") << "A" << "k" << "v";
    // Keys above the first header belong to no section, so they do not answer for A.
    QTest::newRow("keys before any section") << QByteArray("k=0\r\n[A]\r\nk=v\r\n") << "A" << "k" << "v";
    // A lone CR, a lone LF and CRLF each end a line, in any mix.
    QTest::newRow("CR only") << QByteArray("[A]\rj=1\rk=v\r[B]\rk=w\r") << "A" << "k" << "v";
    QTest::newRow("CR only, next section") << QByteArray("[A]\rk=v\r[B]\rk=w\r") << "B" << "k" << "w";
    QTest::newRow("mixed line ends") << QByteArray("[A]\r\nj=1\nk=v\r[B]\r\n") << "A" << "k" << "v";
    // A UTF-8 byte-order mark before the first header is skipped, so the header still reads as
    // [A].
    QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF[A]\r\nk=v\r\n") << "A" << "k" << "v";
    // The length is given explicitly so the embedded NUL stays in the data. It is then kept in the
    // value as a character instead of ending it.
    QTest::newRow("NUL bytes") << QByteArray("[A]\r\nk=a\0b\r\n", 11) << "A" << "k" << QString::fromLatin1("a\0b", 3);
}

void TestText::iniRead()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, expected);
    // readString returns its third argument when the section or the key is absent.
    const IniDocument doc(file);
    QCOMPARE(doc.readString(section, key, QStringLiteral("<none>")), expected);
}

void TestText::iniValueCutTo2047_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QByteArray>("kept");
    // Ж takes two bytes in UTF-8 and the emoji takes four, so byte counts and character counts
    // differ.
    const QByteArray zhe = u"Ж"_qs.toUtf8(), smile = QStringLiteral("\U0001F600").toUtf8();
    // The cut is at 2047 characters: characters are counted when the value is valid UTF-8, bytes
    // otherwise.
    QTest::newRow("ASCII") << QByteArray(5000, 'x') << QByteArray(2047, 'x');
    QTest::newRow("Windows-1251") << QByteArray(5000, '\xC6') << QByteArray(2047, '\xC6');
    // 1100 copies of Ж make 2200 bytes but only 1100 characters, so nothing is cut.
    QTest::newRow("UTF-8 of fewer characters, more bytes") << zhe.repeated(1100) << zhe.repeated(1100);
    // 3000 copies of Ж are cut to 2047 characters, which is 4094 bytes.
    QTest::newRow("UTF-8 of more characters") << zhe.repeated(3000) << zhe.repeated(2047);
    QTest::newRow("UTF-8 of four-byte characters") << smile.repeated(2100) << smile.repeated(2047);
    // 2046 x and ten Ж make 2056 characters. The cut keeps one whole Ж, 2047 characters, rather
    // than splitting it at byte 2047.
    QTest::newRow("a character across byte 2047") << QByteArray(2046, 'x') + zhe.repeated(10)
                                                  << QByteArray(2046, 'x') + zhe;
    // A lone 0xD0 followed by x is not valid UTF-8, so the whole value counts as Windows-1251 and
    // is cut at 2047 bytes.
    QTest::newRow("broken UTF-8 is Windows-1251") << QByteArray(2046, 'x') + "\xD0" + QByteArray(10, 'x')
                                                  << QByteArray(2046, 'x') + "\xD0";
}

void TestText::iniValueCutTo2047()
{
    QFETCH(QByteArray, value);
    QFETCH(QByteArray, kept);
    const IniDocument doc("[A]\r\nk=" + value + "\r\n");
    // The stored value is compared as bytes, so the exact point of the cut is checked.
    QCOMPARE(doc.value(QByteArrayView("A"), QByteArrayView("k"))->toByteArray(), kept);
}

void TestText::iniWriteKeepsOrderAndOtherLines()
{
    // The comment line, the blank line and the order of sections must all survive every edit.
    IniDocument doc("; note\r\n[Main]\r\nN13=0\r\nOther=keep me\r\n\r\n[Next]\r\nx=1\r\n");
    doc.setString(u"main", u"n13", u"1");    // an update changes only its line
    doc.setString(u"Main", u"M_R", u"1000"); // a new key goes to the end of its section
    doc.setString(u"Third", u"Имя", u"Значение");
    // The updated key keeps its spelling from the file, N13, although it was set as n13. A new key
    // goes after the section's last key and before its blank line. A new section is appended at
    // the end, with its names and value in Windows-1251.
    const QByteArray expected = "; note\r\n[Main]\r\nN13=1\r\nOther=keep me\r\nM_R=1000\r\n\r\n[Next]\r\nx=1\r\n"
                                "[Third]\r\n\xC8\xEC\xFF=\xC7\xED\xE0\xF7\xE5\xED\xE8\xE5\r\n";
    QCOMPARE(doc.bytes(), expected);

    // An empty document gets the section header on its first setString, and keys follow in the
    // order they were set.
    IniDocument fresh;
    fresh.setString(u"Main", u"Name", u"a");
    fresh.setString(u"Main", u"Info", u"b");
    QCOMPARE(fresh.bytes(), QByteArray("[Main]\r\nName=a\r\nInfo=b\r\n"));

    // A last line without a line end first gets CRLF, so the new key does not run into it.
    IniDocument unterminated("[A]\r\nk=v");
    unterminated.setString(u"A", u"j", u"w");
    QCOMPARE(unterminated.bytes(), QByteArray("[A]\r\nk=v\r\nj=w\r\n"));
}

void TestText::iniWriteNewlineInValue()
{
    IniDocument doc;
    // Each CR and each LF in a value becomes a blank, so CRLF gives two blanks and no line break
    // reaches the file.
    doc.setString(u"Main", u"Info", u"two\r\nlines\n[Evil]");
    QCOMPARE(doc.bytes(), QByteArray("[Main]\r\nInfo=two  lines [Evil]\r\n"));
    // The bracketed text stays inside the value and does not start a second section.
    QCOMPARE(doc.sectionCount(), 1);
}

void TestText::iniMissingFile()
{
    IniDocument::LoadStatus status;
    // A missing file is reported through the status, and the returned document behaves as empty.
    const IniDocument doc = IniDocument::load(QStringLiteral("/nonexistent/x.ini"), &status);
    QCOMPARE(status, IniDocument::LoadStatus::Missing);
    // Readers on that document give their defaults, such as 1000 here.
    QCOMPARE(doc.readInt(u"Main", u"M_R", 1000), 1000);
    QCOMPARE(doc.readString(u"Main", u"Name", QStringLiteral("Null")), QStringLiteral("Null"));
}

void TestText::atomicWriteFailureKeepsOldFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.ini"));
    // The first write creates the file and the second replaces it.
    QVERIFY(writeFileAtomically(path, "old"));
    QVERIFY(writeFileAtomically(path, "new"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("new"));
    f.close();

    // A write that fails half way (here: the file size limit, which holds for
    // root too) leaves the old file as it was and no temporary file behind.
    struct rlimit old;
    // The old limit is saved so it can be put back right after the one write.
    getrlimit(RLIMIT_FSIZE, &old);
    struct rlimit small = old;
    // 16 bytes is far below the 4096 about to be written, so the write runs out partway.
    small.rlim_cur = 16;
    // Going past RLIMIT_FSIZE raises SIGXFSZ, which ends the process by default. With the signal
    // ignored, the write fails with an error instead.
    signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &small);
    QString error;
    const bool written = writeFileAtomically(path, QByteArray(4096, 'x'), &error);
    // The limit is restored before any check, because a failing QVERIFY returns at once and would
    // leave the limit in place for the rest of the run.
    setrlimit(RLIMIT_FSIZE, &old);
    QVERIFY(!written);
    // The error text names the target path, not a temporary one.
    QCOMPARE(error, QStringLiteral("Unable to write to %1").arg(path));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("new"));
    // Hidden files are listed too, so a dot-named temporary file left behind would show.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("a.ini")});
}

void TestText::iniWriteKeepsLineEnds()
{
    // a key added to a file of lone CRs lands after the last line, not inside it
    IniDocument doc(QByteArray("[A]\rk=v\r[B]\rx=1"));
    // setValue takes names and values as bytes.
    doc.setValue("A", "n", "2");
    doc.setValue("B", "y", "3");
    // Existing lines keep their lone CRs. The new lines, and the last line that had no end, get
    // CRLF.
    QCOMPARE(doc.bytes(), QByteArray("[A]\rk=v\rn=2\r\n[B]\rx=1\r\ny=3\r\n"));
    // Updating k and reading both sections back checks that the mixed line ends still parse into
    // the same lines.
    doc.setValue("A", "k", "w");
    QCOMPARE(doc.readString(u"A", u"k", {}), u"w"_qs);
    QCOMPARE(doc.readString(u"B", u"y", {}), u"3"_qs);
}

void TestText::onlyRegularFilesAreRead()
{
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("fifo.trs"));
    QCOMPARE(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString link = dir.filePath(QStringLiteral("zero.trs"));
    // This is a symbolic link to a character device, so the file type must be judged after
    // following the link.
    QVERIFY(QFile::link(QStringLiteral("/dev/zero"), link));
    const QString big = dir.filePath(QStringLiteral("big.ini"));
    // The file is 1000 bytes, so the limits below fall exactly on its size and one under it.
    QVERIFY(writeFileAtomically(big, QByteArray(1000, 'x')));
    const QString toBig = dir.filePath(QStringLiteral("link.ini"));
    QVERIFY(QFile::link(big, toBig));

    struct Case {
        QString path;
        qint64 limit;
        FileReadStatus status;
        qsizetype size;
    };
    // Each case gives a path, a size limit, the expected status and the expected size of what was
    // read. The limit is inclusive: 1000 passes and 999 gives TooLarge.
    const Case cases[] = {
        {QStringLiteral("/dev/zero"), 1 << 20, FileReadStatus::ReadError, 0},
        {link, 1 << 20, FileReadStatus::ReadError, 0},  // a link to a device
        {fifo, 1 << 20, FileReadStatus::ReadError, 0},  // must not wait for a writer
        {dir.path(), 1 << 20, FileReadStatus::ReadError, 0},
        {toBig, 1 << 20, FileReadStatus::Ok, 1000},     // a link to a regular file
        {big, 1000, FileReadStatus::Ok, 1000},
        {big, 999, FileReadStatus::TooLarge, 0},
        {dir.filePath(QStringLiteral("none")), 1 << 20, FileReadStatus::Missing, 0},
    };
    for (const Case &c : cases) {
        // Filling the buffer with stale text first shows that every refusal empties it rather than
        // leaving old bytes.
        QByteArray bytes("stale");
        QCOMPARE(readRegularFile(c.path, c.limit, &bytes), c.status);
        QCOMPARE(bytes.size(), c.size);
    }
    IniDocument::LoadStatus status;
    // IniDocument::load reports a FIFO as a read error too, without waiting for a writer.
    IniDocument::load(fifo, &status);
    QCOMPARE(status, IniDocument::LoadStatus::ReadError);
}

void TestText::nodesThatAreNotFilesAreWrittenInPlace()
{
    // /dev/null stays the device (as root a rename would replace it)
    QString error;
    // Writing to /dev/null succeeds and goes into the device itself.
    QVERIFY(writeFileAtomically(QStringLiteral("/dev/null"), "text", &error));
    struct stat st;
    QCOMPARE(stat("/dev/null", &st), 0);
    // It is still a character device afterwards, so no regular file was renamed over it.
    QVERIFY(S_ISCHR(st.st_mode));

    // a FIFO nobody reads: refused at once, and it stays a FIFO
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("out.csv"));
    QCOMPARE(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // The write is refused at once, so the test does not hang on the FIFO.
    QVERIFY(!writeFileAtomically(fifo, "text", &error));
    QCOMPARE(error, QStringLiteral("Unable to write to %1").arg(fifo));
    QCOMPARE(stat(QFile::encodeName(fifo).constData(), &st), 0);
    QVERIFY(S_ISFIFO(st.st_mode));
    // The folder holds one entry, the FIFO itself, so no temporary file was left beside it.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot).size(), 1);

    // a folder is not replaced either
    QVERIFY(!writeFileAtomically(dir.path(), "text"));
    QVERIFY(QFileInfo(dir.path()).isDir());
}

void TestText::dataFolder_data()
{
    // deliveredBeside and writable describe the executable's folder; xdg is the XDG_DATA_HOME
    // value, empty when unset.
    QTest::addColumn<bool>("deliveredBeside");
    QTest::addColumn<bool>("writable");
    QTest::addColumn<QString>("xdg");
    QTest::addColumn<QString>("expected");
    // a portable copy keeps its data beside itself
    QTest::newRow("portable") << true << true << "/x/data" << "/opt/t";
    // A portable copy whose folder is read-only falls back to the program's subfolder of
    // XDG_DATA_HOME.
    QTest::newRow("portable, read-only") << true << false << "/x/data" << "/x/data/travik";
    // installed: never beside the executable, even where root could write
    QTest::newRow("installed, writable") << false << true << "/x/data/" << "/x/data/travik";
    QTest::newRow("installed, no XDG_DATA_HOME") << false << false << "" << "/home/u/.local/share/travik";
    // A relative XDG_DATA_HOME counts as unset, so the folder goes under the home's .local/share,
    // as the XDG base directory rules require.
    QTest::newRow("relative XDG_DATA_HOME ignored") << false << false << "rel/data" << "/home/u/.local/share/travik";
}

void TestText::dataFolder()
{
    QFETCH(bool, deliveredBeside);
    QFETCH(bool, writable);
    QFETCH(QString, xdg);
    QFETCH(QString, expected);
    // Every input goes in through the candidate, with fixed executable and home folders.
    pathpolicy::Candidate c;
    c.executableFolder = QStringLiteral("/opt/t");
    c.deliveredBeside = deliveredBeside;
    c.writable = writable;
    c.xdgDataHome = xdg;
    c.home = QStringLiteral("/home/u");
    QCOMPARE(pathpolicy::dataFolder(c), expected);
}

void TestText::deliveredLookup()
{
    // an unpacked package: bin/, share/travik/media, share/doc/travik, lib/travik
    QTemporaryDir root;
    // The executable is taken to sit in usr/bin of the unpacked tree.
    const QString bin = root.filePath(QStringLiteral("usr/bin"));
    for (const char *d : {"usr/bin", "usr/share/travik/media", "usr/share/doc/travik", "usr/lib/travik"})
        QVERIFY(QDir().mkpath(root.filePath(QString::fromLatin1(d))));
    // The files are created empty; they only need to exist to be found by name.
    for (const char *f : {"usr/share/doc/travik/Travik.pdf", "usr/lib/travik/libTravik.so"}) {
        QFile file(root.filePath(QString::fromLatin1(f)));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    const QString usr = root.filePath(QStringLiteral("usr"));
    // deliveredRoots gives the folders to search, derived from the executable's folder.
    // firstHolding returns the first of them that contains the named entry.
    const QStringList roots = pathpolicy::deliveredRoots(bin);
    // A folder name is found just as a file name is.
    QCOMPARE(pathpolicy::firstHolding(roots, QStringLiteral("media")), usr + "/share/travik");
    QCOMPARE(pathpolicy::firstHolding(roots, QStringLiteral("Travik.pdf")), usr + "/share/doc/travik");
    QCOMPARE(pathpolicy::firstHolding(pathpolicy::libraryRoots(bin), QStringLiteral("libTravik.so")),
             usr + "/lib/travik");
    // found nowhere: named beside the executable
    QCOMPARE(pathpolicy::firstHolding(roots, QStringLiteral("nothing.png")), bin);
    // a portable copy's own files come first
    QVERIFY(QDir().mkpath(bin + "/media"));
    // With bin/media present, bin is searched first and wins over share.
    QCOMPARE(pathpolicy::firstHolding(roots, QStringLiteral("media")), bin);
}

// QTEST_GUILESS_MAIN supplies main with a QCoreApplication. The member defined below is declared
// in the class, so it may be defined after the macro.
QTEST_GUILESS_MAIN(TestText)
// Blocks freed on a worker thread (as a track's points and file are after a
// load on the reading thread) go back to the system, also after a large one
// that would have raised the C library's own bound for keeping them.
void TestText::largeBlocksGoBackToTheSystem()
{
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("the address sanitizer keeps freed blocks in its own quarantine");
#endif
    // This is called before the baseline is measured, so every allocation below comes after it.
    giveLargeBlocksBack();
    // /proc/self/statm gives sizes in pages, and its second field is the resident set; times the
    // page size, divided by 1048576, gives MiB. Returning -1 when the file is unreadable makes the
    // check below fail instead of passing.
    const auto residentMiB = [] {
        QFile statm(QStringLiteral("/proc/self/statm"));
        if (!statm.open(QIODevice::ReadOnly))
            return -1.0;
        return statm.readAll().split(' ').value(1).toDouble() * double(sysconf(_SC_PAGESIZE)) / 1048576.0;
    };
    // Each block is allocated, touched and freed on a new thread that is joined at once, so the
    // freeing happens off the main thread.
    const auto onAThread = [](std::size_t mib) {
        std::thread([mib] {
            // mib << 20 is the size in bytes; for example, 48 << 20 is 50331648.
            volatile char *block = static_cast<volatile char *>(std::malloc(mib << 20));
            // Writing one byte every 4096 makes the pages resident, and volatile keeps the
            // compiler from dropping those writes.
            for (std::size_t i = 0; block && i < (mib << 20); i += 4096)
                block[i] = 1;
            std::free(const_cast<char *>(block));
        }).join();
    };
    const double before = residentMiB();
    QVERIFY(before > 0);
    // The blocks total 48 + 24 + 12 + 6 + 3 = 93 MiB, largest first, so the smaller ones are all
    // freed after the large one.
    for (const std::size_t mib : {48, 24, 12, 6, 3})
        onAThread(mib);
    const double after = residentMiB();
    // The blocks touched 93 MiB in all. If the freed memory stayed resident, the growth would be
    // far beyond the 8 MiB allowed here for noise.
    QVERIFY2(after < before + 8, qPrintable(QStringLiteral("%1 MiB before, %2 MiB after").arg(before).arg(after)));
}

#include "test_text.moc"
