/*
 * Stands in for the user dialogs in tests: the constructor installs the object through
 * setUserDialogs and the destructor removes it, so it must outlive the code under test. Messages,
 * prompts, prefills and opened links are recorded in call order, and answers are used front first.
 */
#pragma once

#include "UserDialogs.h"

#include <QList>
#include <QStringList>
#include <QUrl>

#include <functional>

// Answers the user dialogs from a script and records what was shown.
class ScriptedDialogs : public UserDialogs
{
public:
    ScriptedDialogs() { setUserDialogs(this); }
    ~ScriptedDialogs() override { setUserDialogs(nullptr); }

    void showMessage(const QString &text) override { messages << text; }
    std::optional<QString> inputBox(const QString &prompt, const QString &text) override
    {
        prompts << prompt;
        prefills << text;
        if (answers.isEmpty())
            return std::nullopt; // an empty script cancels
        return answers.takeFirst();
    }
    void openExternal(const QUrl &url) override { opened << url; }
    bool printDialog(QPrinter &printer) override { return print ? print(printer) : false; }
    // Only counts the calls; the printer is left as it came.
    void printerSetupDialog(QPrinter &) override { ++printerSetups; }
    bool pageSetupDialog(QPrinter &printer) override { return pageSetup ? pageSetup(printer) : false; }

    std::function<bool(QPrinter &)> print;     // none: cancelled
    std::function<bool(QPrinter &)> pageSetup; // none: cancelled
    int printerSetups = 0;

    QStringList messages;
    QStringList prompts;
    QStringList prefills;
    QStringList answers;
    QList<QUrl> opened;
};
