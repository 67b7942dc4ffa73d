#pragma once

// The real readers of exported tracks, run as programs: GDAL's ogrinfo,
// gpsbabel and xmllint (Debian gdal-bin, gpsbabel, libxml2-utils).

#include <QProcess>
#include <QRegularExpression>
#include <QStringList>

#include <utility>
#include <vector>

namespace readers {

struct Run {
    int exitCode = -1;
    QByteArray out, err;
};

inline Run run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    Run r;
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit)
        return r;
    r.exitCode = p.exitCode();
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

// xmllint --noout: the file is well-formed XML.
inline bool wellFormedXml(const QString &path)
{
    return run(QStringLiteral("xmllint"), {QStringLiteral("--noout"), path}).exitCode == 0;
}

// The text of an XPath expression (xmllint --xpath).
inline QString xpath(const QString &path, const QString &expression)
{
    QByteArray text = run(QStringLiteral("xmllint"), {QStringLiteral("--xpath"), expression, path}).out;
    if (text.endsWith('\n'))
        text.chop(1); // xmllint ends its answer with a line end
    return QString::fromUtf8(text);
}

// Feature Count of a layer as ogrinfo reports it; -1 when it opened nothing.
inline int ogrFeatureCount(const QString &path, const QString &layer, const QStringList &options = {})
{
    QStringList args{QStringLiteral("-ro"), QStringLiteral("-so")};
    args << options << path << layer;
    const Run r = run(QStringLiteral("ogrinfo"), args);
    const auto m = QRegularExpression(QStringLiteral("Feature Count: (\\d+)")).match(QString::fromUtf8(r.out));
    return r.exitCode == 0 && m.hasMatch() ? m.captured(1).toInt() : -1;
}

// The fields of a layer as ogrinfo -so lists them, name → type ("Integer",
// "Real", "DateTime", "Integer(Int16)"), in order; empty when it opened nothing.
inline std::vector<std::pair<QString, QString>> ogrFields(const QString &path, const QString &layer)
{
    const Run r = run(QStringLiteral("ogrinfo"), {QStringLiteral("-ro"), QStringLiteral("-so"), path, layer});
    std::vector<std::pair<QString, QString>> out;
    if (r.exitCode != 0)
        return out;
    static const QRegularExpression field(QStringLiteral("^(\\w+): ([\\w()]+) \\(\\d+\\.\\d+\\)$"),
                                          QRegularExpression::MultilineOption);
    for (auto it = field.globalMatch(QString::fromUtf8(r.out)); it.hasNext();) {
        const auto m = it.next();
        out.emplace_back(m.captured(1), m.captured(2));
    }
    return out;
}

// Every feature's ogrinfo text (of one layer, or of all with layer empty).
inline QString ogrFeatures(const QString &path, const QString &layer = {}, const QStringList &options = {})
{
    QStringList args{QStringLiteral("-ro")};
    args << options;
    if (layer.isEmpty())
        args << QStringLiteral("-al");
    args << path;
    if (!layer.isEmpty())
        args << layer;
    const Run r = run(QStringLiteral("ogrinfo"), args);
    return r.exitCode == 0 ? QString::fromUtf8(r.out) : QString();
}

// The geometries of ogrinfo's feature text, as (kind, [(x, y), ...]).
using Coordinates = std::vector<std::pair<double, double>>;
inline std::vector<std::pair<QString, Coordinates>> ogrGeometries(const QString &features)
{
    std::vector<std::pair<QString, Coordinates>> out;
    static const QRegularExpression line(QStringLiteral("^\\s+(POINT|LINESTRING|MULTILINESTRING) \\((.*)\\)\\s*$"),
                                         QRegularExpression::MultilineOption);
    for (auto it = line.globalMatch(features); it.hasNext();) {
        const auto m = it.next();
        Coordinates c;
        QString list = m.captured(2);
        list.remove(QLatin1Char('(')).remove(QLatin1Char(')'));
        for (const QString &pair : list.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            const QStringList xy = pair.trimmed().split(QLatin1Char(' '));
            c.emplace_back(xy.value(0).toDouble(), xy.value(1).toDouble());
        }
        out.emplace_back(m.captured(1), c);
    }
    return out;
}

// The track points gpsbabel reads from a GPX file, as (lat, lon).
inline Coordinates gpsbabelTrackPoints(const QString &path, bool *ok)
{
    const Run r = run(QStringLiteral("gpsbabel"), {QStringLiteral("-t"), QStringLiteral("-i"), QStringLiteral("gpx"),
                                                   QStringLiteral("-f"), path, QStringLiteral("-o"),
                                                   QStringLiteral("unicsv"), QStringLiteral("-F"), QStringLiteral("-")});
    *ok = r.exitCode == 0;
    Coordinates c;
    const QList<QByteArray> lines = r.out.split('\n');
    for (int i = 1; i < lines.size(); ++i) { // the first line names the columns
        const QList<QByteArray> cells = lines[i].trimmed().split(',');
        if (cells.size() >= 3)
            c.emplace_back(cells[1].toDouble(), cells[2].toDouble());
    }
    return c;
}

} // namespace readers
