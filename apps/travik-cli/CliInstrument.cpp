/*
 * Implements the info, sync and list commands. info and sync first strip their options with
 * takeOption and takeCommonOptions. Then withInstrument loads the HID library, builds an
 * InstrumentLink around a CliView that prints the link's texts, detects the instrument and calls
 * one member function of the link on it. list opens no device: it walks the traces folder, sorts
 * the instrument folders by alias and then by folder name, and prints each folder with its saved
 * tracks. Exit codes are 0 when done, 1 on failure and 2 for wrong usage.
 */
#include "CliInstrument.h"

#include "HidLibrary.h"
#include "InstrumentLink.h"
#include "InstrumentView.h"
#include "ProgramFolder.h"
#include "StandardMessages.h"
#include "TrackFile.h"
#include "TrackFolders.h"

#include <QDir>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

void printLine(FILE *to, QString text)
{
    // Turns CRLF line ends into plain newlines so the terminal shows no stray carriage returns.
    // The flush after each line makes progress appear at once, even when the output is piped.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    std::fprintf(to, "%s\n", text.toUtf8().constData());
    std::fflush(to);
}

// The command line as the instrument link's view: texts go to standard output.
class CliView : public InstrumentView
{
public:
    explicit CliView(QString alias) : m_alias(std::move(alias)) {}
    void setInstrumentFound(bool) override {}
    void setStatusText(const QString &text) override { printLine(stdout, text); }
    void setLoadMenuAvailable(bool) override {}
    void showMessage(const QString &text) override { printLine(stdout, text); }
    // Any question gets the --alias value when one was given, otherwise the preset the link
    // offers, so sync never waits for typed input.
    QString askText(const QString &, const QString &preset) override { return m_alias.isEmpty() ? preset : m_alias; }

private:
    QString m_alias;
};

QString notFoundMessage()
{
    return QStringLiteral(u"Прибор не найден");
}

// Detects the instrument and runs `command` on it.
int withInstrument(const QString &libraryPath, const QString &alias, void (InstrumentLink::*command)())
{
    QString error;
    // An empty --hid-library falls back to the default library path. A load failure is reported
    // with the loader's own error text and gives exit 1.
    const auto hid = HidLibrary::load(libraryPath.isEmpty() ? HidLibrary::defaultPath() : libraryPath, &error);
    if (!hid) {
        printLine(stderr, error);
        return 1;
    }
    // Makes the traces folder first if it does not exist yet. mkpath also succeeds when the folder
    // is already there.
    QDir().mkpath(tracesFolder());
    CliView view(alias);
    InstrumentLink link(*hid, view);
    // Callbacks are registered before detect(), the first call that talks to the device.
    link.registerCallbacks();
    // A TravikError from detection or from the command is printed to stderr, the device is closed
    // and the exit code is 1.
    try {
        link.detect();
        if (!link.instrumentFound()) {
            printLine(stderr, notFoundMessage());
            return 1;
        }
        (link.*command)();
    } catch (const TravikError &e) {
        printLine(stderr, e.message());
        link.closeDevice();
        return 1;
    }
    link.closeDevice();
    return 0;
}

} // namespace

// Takes the first occurrence of `flag` out of args, as "flag value" (two entries) or as
// "flag=value" (one entry), and returns the value. Example: {"--alias","A","x"} returns "A" and
// leaves {"x"}. A flag in last place sets *missingValue and leaves args as they were. An absent
// flag returns an empty string and leaves *missingValue untouched, so several calls can share one
// flag. A second occurrence stays in args, which the callers then treat as wrong usage.
QString takeOption(QStringList &args, const QString &flag, bool *missingValue)
{
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == flag) {
            if (i + 1 >= args.size()) {
                *missingValue = true;
                return {};
            }
            const QString v = args[i + 1];
            args.remove(i, 2);
            return v;
        }
        if (args[i].startsWith(flag + QLatin1Char('='))) {
            const QString v = args[i].mid(flag.size() + 1);
            args.removeAt(i);
            return v;
        }
    }
    return {};
}

// Sets the program folder as soon as it is given, so later path lookups use it. Both options are
// always tried; the result is false if either one lacks its value.
bool takeCommonOptions(QStringList &args, QString *libraryPath)
{
    bool missing = false;
    const QString folder = takeOption(args, QStringLiteral("--program-folder"), &missing);
    if (!folder.isEmpty())
        setProgramFolder(folder);
    *libraryPath = takeOption(args, QStringLiteral("--hid-library"), &missing);
    return !missing;
}

int runInfo(const QStringList &args)
{
    QStringList rest = args;
    QString library;
    // Any argument left after the common options is wrong usage (2).
    if (!takeCommonOptions(rest, &library) || !rest.isEmpty())
        return 2;
    return withInstrument(library, {}, &InstrumentLink::readInformation);
}

int runSync(const QStringList &args)
{
    QStringList rest = args;
    QString library;
    bool missing = false;
    const QString alias = takeOption(rest, QStringLiteral("--alias"), &missing);
    // The alias is taken before the common options, and its missing value is checked together with
    // theirs.
    if (missing || !takeCommonOptions(rest, &library) || !rest.isEmpty())
        return 2;
    return withInstrument(library, alias, &InstrumentLink::synchronise);
}

int runList(const QStringList &args)
{
    QStringList rest = args;
    QString library;
    if (!takeCommonOptions(rest, &library) || !rest.isEmpty())
        return 2;
    struct Instrument {
        QString alias, folder;
    };
    std::vector<Instrument> instruments;
    const QDir traces(tracesFolder());
    for (const QString &name : traces.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        instruments.push_back({readAlias(traces.filePath(name)), name});
    // Sorts by alias and breaks ties by folder name, so instruments that share an alias always
    // come out in the same order.
    std::sort(instruments.begin(), instruments.end(), [](const Instrument &a, const Instrument &b) {
        return a.alias != b.alias ? a.alias < b.alias : a.folder < b.folder;
    });
    int tracks = 0;
    for (const Instrument &i : instruments) {
        printLine(stdout, i.folder + QLatin1Char('\t') + i.alias);
        const QDir folder(traces.filePath(i.folder));
        // Lists each instrument's tracks by file name, with a tab before the description read from
        // the file.
        for (const QString &file : folder.entryList({QStringLiteral("*.trs")}, QDir::Files, QDir::Name)) {
            printLine(stdout, QStringLiteral("  ") + file + QLatin1Char('\t') + readTrackDescription(folder.filePath(file)));
            ++tracks;
        }
    }
    // nothing at all would not tell a wrong folder from an empty one
    if (tracks == 0)
        printLine(stdout, QStringLiteral(u"Нет сохранённых трасс в папке %1").arg(QDir::toNativeSeparators(traces.absolutePath())));
    return 0;
}
