/*
 * Implements the stats command. It loads a track and optionally a compared one, computes
 * survey::statistics with an optional minimum cover, and runs survey::compare when there is a
 * compared track. Every figure is collected as a named Figure in a fixed order. The same list is
 * written either as one indented JSON object, where a figure with no value is null, or as "name:
 * value unit" lines that skip such figures, followed by one line per shallow section. Exit 2 means
 * wrong usage; exit 1 means an unreadable track or a failed write.
 */
#include "CliStats.h"

#include "NumberFormat.h"
#include "Projection.h"
#include "Statistics.h"
#include "TrackFile.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <cstdio>

namespace {

void printError(const QString &text)
{
    std::fprintf(stderr, "%s\n", text.toUtf8().constData());
}

// The figures in order, each a name, a JSON value and a unit; "." whatever the locale.
struct Figure {
    // name is both the JSON key and the line label; unit is printed only in text mode.
    QString name;
    QJsonValue value;
    QString unit;
};

// Rounds by scaling: 1.23456 with 3 decimals gives round(1234.56) = 1235, and 1235 / 1000 = 1.235,
// a plain JSON number.
QJsonValue rounded(double v, int decimals)
{
    const double scale = std::pow(10.0, decimals);
    return std::round(v * scale) / scale;
}

// Depths as the file gives them: the instrument writes three places.
QJsonValue depth(double v)
{
    return rounded(v, 3);
}

QJsonValue metres(double v)
{
    return rounded(v, 2);
}

// Lengths to the centimetre; readings (depths, currents, the share) as short
// as they are exact.
QString lineValue(const QString &name, const QJsonValue &v)
{
    // Strings, which are the start and end times, print as they are.
    if (v.isString())
        return v.toString();
    const double d = v.toDouble();
    // Chainages (names ending in _at_m) and the three length figures print with exactly two
    // decimals, so 12.5 becomes "12.50". Every other number prints in the shortest exact form from
    // formatRealForScript.
    if (name.endsWith(QLatin1String("_at_m")) || name == QLatin1String("length_m") ||
        name == QLatin1String("shallow_length_m") || name == QLatin1String("compared_covered_m"))
        return QString::number(d, 'f', 2);
    return numfmt::formatRealForScript(d);
}

} // namespace

int runStats(const QStringList &args)
{
    QString trackPath, comparedPath;
    bool json = false;
    std::optional<double> minCover;
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--json")) {
            json = true;
        } else if (args[i] == QLatin1String("--min-cover") && i + 1 < args.size()) {
            const auto v = numfmt::parseReal(args[++i].toUtf8());
            // Accepts 0 to 20 metres inclusive. Here a 0 is kept as a given minimum.
            if (!v || *v < 0 || *v > 20) {
                printError(QStringLiteral(u"Минимальная глубина — число метров от 0 до 20: %1").arg(args[i]));
                return 2;
            }
            minCover = *v;
        } else if (args[i] == QLatin1String("--compare") && i + 1 < args.size()) {
            comparedPath = args[++i];
        } else if (trackPath.isEmpty() && !args[i].startsWith(QLatin1Char('-'))) {
            trackPath = args[i];
        } else {
            return 2;
        }
    }
    if (trackPath.isEmpty())
        return 2;
    QString problem;
    const std::optional<LoadedTrack> track = readLoadedTrack(trackPath, &problem);
    if (!track) {
        printError(problem);
        return 1;
    }
    std::optional<LoadedTrack> compared;
    if (!comparedPath.isEmpty()) {
        compared = readLoadedTrack(comparedPath, &problem);
        if (!compared) {
            printError(problem);
            return 1;
        }
    }

    const survey::Statistics s = survey::statistics(*track, minCover);
    QList<Figure> f;
    f << Figure{"points", s.points, ""} << Figure{"points_without_position", s.pointsWithoutPosition, ""}
      << Figure{"points_without_depth", s.pointsWithoutDepth, ""} << Figure{"length_m", metres(s.length), "m"};
    // A missing start or end time becomes null.
    const auto time = [](const std::optional<QDateTime> &t) {
        return t ? QJsonValue(t->toString(Qt::ISODate)) : QJsonValue();
    };
    // A missing duration becomes null.
    f << Figure{"duration_s", s.durationSeconds() ? QJsonValue(double(*s.durationSeconds())) : QJsonValue(), "s"}
      << Figure{"start", time(s.start), ""} << Figure{"end", time(s.end), ""};
    // Applies `form` only when `has` is true. The `d ? … : 0` in each argument is still needed:
    // the arguments are evaluated before opt runs, and it keeps an empty depth optional from being
    // read.
    const auto opt = [&](bool has, double v, QJsonValue (*form)(double)) { return has ? form(v) : QJsonValue(); };
    const bool d = s.depth.has_value();
    f << Figure{"depth_min_m", opt(d, d ? s.depth->min : 0, depth), "m"}
      << Figure{"depth_min_at_m", opt(d, d ? s.depth->minAt : 0, metres), "m"}
      << Figure{"depth_mean_m", opt(d, d ? s.depth->mean : 0, depth), "m"}
      << Figure{"depth_max_m", opt(d, d ? s.depth->max : 0, depth), "m"}
      << Figure{"depth_max_at_m", opt(d, d ? s.depth->maxAt : 0, metres), "m"};
    const bool c = s.current.has_value();
    const auto milliamperes = [](double v) { return rounded(v, 3); };
    // Current figures are null when there are no current readings; frequency is null when the
    // track has none.
    f << Figure{"current_min_mA", c ? milliamperes(s.current->min) : QJsonValue(), "mA"}
      << Figure{"current_mean_mA", c ? milliamperes(s.current->mean) : QJsonValue(), "mA"}
      << Figure{"current_max_mA", c ? milliamperes(s.current->max) : QJsonValue(), "mA"}
      << Figure{"frequency", s.frequency ? QJsonValue(*s.frequency) : QJsonValue(), ""};
    // The cover figures appear only when the statistics report a minimum cover. The share is
    // rounded to four places, so 0.123456 becomes 0.1235.
    if (s.minCover) {
        f << Figure{"min_cover_m", depth(*s.minCover), "m"}
          << Figure{"shallow_sections", double(s.sections.size()), ""}
          << Figure{"shallow_length_m", metres(s.shallowLength), "m"}
          << Figure{"shallow_share", rounded(s.shallowShare, 4), ""};
    }
    if (compared) {
        // The mean and maximum depth differences are null when the comparison gives none. The
        // chainage of the maximum difference is null with it.
        const survey::Comparison cmp = survey::compare(*track, *compared);
        f << Figure{"compared_points_on_line", cmp.pointsOnLine, ""}
          << Figure{"compared_covered_m", metres(cmp.covered), "m"}
          << Figure{"depth_diff_mean_m", cmp.meanDelta ? depth(*cmp.meanDelta) : QJsonValue(), "m"}
          << Figure{"depth_diff_max_m", cmp.maxDelta ? depth(*cmp.maxDelta) : QJsonValue(), "m"}
          << Figure{"depth_diff_max_at_m", cmp.maxDelta ? metres(cmp.maxDeltaAt) : QJsonValue(), "m"};
    }

    QByteArray out;
    if (json) {
        QJsonObject o;
        for (const Figure &x : f)
            o.insert(x.name, x.value);
        // The sections array is written only with a minimum cover, so without one the key is
        // absent rather than an empty array.
        if (s.minCover) {
            QJsonArray sections;
            for (const survey::ShallowSection &x : s.sections)
                sections.append(QJsonObject{{"from_m", metres(x.from)},
                                            {"to_m", metres(x.to)},
                                            {"length_m", metres(x.length())},
                                            {"min_depth_m", depth(x.minDepth)},
                                            {"at_m", metres(x.minDepthAt)}});
            o.insert(QStringLiteral("sections"), sections);
        }
        out = QJsonDocument(o).toJson(QJsonDocument::Indented);
    } else {
        for (const Figure &x : f) {
            // Text mode leaves out figures that have no value instead of printing an empty one.
            if (x.value.isNull() || x.value.isUndefined())
                continue; // nothing to say: no depth reading, no valid time
            out += (x.name + QStringLiteral(": ") + lineValue(x.name, x.value) +
                    (x.unit.isEmpty() ? QString() : QLatin1Char(' ') + x.unit))
                       .toUtf8() +
                   '\n';
        }
        // Each section line gives from, to and length with two decimals, the minimum depth rounded
        // to three places in its shortest form, and the chainage of that minimum.
        for (const survey::ShallowSection &x : s.sections)
            out += QStringLiteral("section: %1 %2 %3 %4 %5\n")
                       .arg(x.from, 0, 'f', 2)
                       .arg(x.to, 0, 'f', 2)
                       .arg(x.length(), 0, 'f', 2)
                       .arg(numfmt::formatRealForScript(depth(x.minDepth).toDouble()))
                       .arg(x.minDepthAt, 0, 'f', 2)
                       .toUtf8();
    }
    // A short write or a failed flush, such as on a closed pipe, gives exit 1.
    if (std::fwrite(out.constData(), 1, size_t(out.size()), stdout) != size_t(out.size()) || std::fflush(stdout) != 0) {
        printError(QStringLiteral("Unable to write to standard output"));
        return 1;
    }
    return 0;
}
