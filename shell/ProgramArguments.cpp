/*
 * Parses the words left to right into a single ProgramArguments and stops at the first bad option,
 * returning action Wrong with its text. Help wins over version whatever their order, and the
 * two-file limit is checked only while the action is still Run.
 */
#include "ProgramArguments.h"

ProgramArguments ProgramArguments::parse(const QStringList &args, bool countFiles)
{
    ProgramArguments r;
    // Marks r as Wrong and returns a copy, so each caller can return it at once.
    auto wrong = [&](const QString &text) {
        r.action = Action::Wrong;
        r.error = text;
        return r;
    };
    bool filesOnly = false; // after "--"
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        // A lone "-" and every word after "--" count as files; with countFiles false they are
        // skipped.
        if (filesOnly || a == QLatin1String("-") || !a.startsWith(QLatin1Char('-'))) {
            if (countFiles)
                r.files << a;
        } else if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            r.action = Action::Help;
        } else if (a == QLatin1String("--version")) {
            // An earlier help keeps precedence; a later help overwrites version.
            if (r.action != Action::Help)
                r.action = Action::Version;
        } else if (a == QLatin1String("--")) {
            filesOnly = true;
        } else if (a.startsWith(QLatin1String("--"))) {
            const qsizetype eq = a.indexOf(QLatin1Char('='));
            // "--hid-library=/x.so" gives eq 13, so the name is mid(2, 11), "hid-library", and the
            // value is "/x.so".
            const QString name = a.mid(2, eq < 0 ? -1 : eq - 2);
            QString *target = name == QLatin1String("program-folder") ? &r.programFolder
                              : name == QLatin1String("hid-library")  ? &r.hidLibrary
                                                                      : nullptr;
            if (!target)
                return wrong(QStringLiteral("unknown option %1").arg(a));
            if (eq >= 0)
                *target = a.mid(eq + 1);
            else if (i + 1 < args.size())
                *target = args[++i];
            // A value that is empty, or missing at the end of the list, is an error.
            if (target->isEmpty())
                return wrong(QStringLiteral("option --%1 needs a value").arg(name));
        } else if (countFiles) {
            // what Qt took for itself is gone by now
            return wrong(QStringLiteral("unknown option %1").arg(a));
        }
    }
    // Three file words under Run are refused; under Help or Version the count is not checked.
    if (r.action == Action::Run && r.files.size() > 2)
        return wrong(QStringLiteral("at most two track files: the main one and the compared one"));
    return r;
}

QString ProgramArguments::usage(const QString &programName)
{
    // arg fills every %1 with the program's name.
    return QStringLiteral("usage: %1 [TRACK.trs [COMPARED.trs]] [--program-folder DIR] [--hid-library PATH]\n"
                          "       %1 --help | --version\n"
                          "\n"
                          "  TRACK.trs            opened as the main track once the window is up\n"
                          "  COMPARED.trs         opened beside it as the compared track\n"
                          "  --program-folder DIR keep the tracks and the settings in DIR\n"
                          "  --hid-library PATH   the instrument's library to use\n")
        .arg(programName);
}
