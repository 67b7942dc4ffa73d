#pragma once

#include "UserDialogs.h"

#include <QList>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <utility>

// Answers the user dialogs from a script and records what was shown.
class ScriptedDialogs : public UserDialogs
{
public:
    ScriptedDialogs() { setUserDialogs(this); }
    ~ScriptedDialogs() override { setUserDialogs(nullptr); }

    void showMessage(const QString &text) override { messages << text; }
    void showText(const QString &title, const QString &text) override { texts << std::make_pair(title, text); }
    std::optional<QString> inputBox(const QString &prompt, const QString &text) override
    {
        prompts << prompt;
        prefills << text;
        if (answers.isEmpty())
            return std::nullopt; // an empty script cancels
        return answers.takeFirst();
    }
    bool askYesNo(const QString &text) override
    {
        questions << text;
        return !yesNo.isEmpty() && yesNo.takeFirst(); // an empty script answers "Нет"
    }
    bool openExternal(const QUrl &url) override
    {
        opened << url;
        return opens;
    }
    bool printDialog(QPrinter &printer) override { return print ? print(printer) : false; }
    void printerSetupDialog(QPrinter &) override { ++printerSetups; }
    bool pageSetupDialog(QPrinter &printer) override { return pageSetup ? pageSetup(printer) : false; }
    QString saveFileName(const QString &title, const QString &proposed, const QStringList &filters,
                         const QString &filter, QString *chosenFilter) override
    {
        saves << SaveRequest{title, proposed, filters, filter};
        // an empty script cancels
        if (saveAnswers.isEmpty())
            return {};
        const auto [path, chosen] = saveAnswers.takeFirst();
        if (chosenFilter)
            *chosenFilter = chosen.isEmpty() ? filter : chosen;
        return path;
    }

    QString openFileName(const QString &title, const QString &, const QStringList &) override
    {
        openTitles << title;
        return openAnswers.isEmpty() ? QString() : openAnswers.takeFirst(); // an empty script cancels
    }

    std::function<bool(QPrinter &)> print;     // none: cancelled
    std::function<bool(QPrinter &)> pageSetup; // none: cancelled
    int printerSetups = 0;

    struct SaveRequest {
        QString title, proposed;
        QStringList filters;
        QString filter;
    };
    QList<SaveRequest> saves;
    // The answers to the save dialogs: the file and the filter (empty: the one shown first).
    QList<std::pair<QString, QString>> saveAnswers;
    QStringList openTitles, openAnswers; // the open dialogs shown, the files they give

    QStringList messages;
    QList<std::pair<QString, QString>> texts; // title, text
    QStringList prompts;
    QStringList prefills;
    QStringList answers;
    QList<QUrl> opened;
    bool opens = true; // the desktop has a program for what is opened
    QStringList questions;
    QList<bool> yesNo;
};
