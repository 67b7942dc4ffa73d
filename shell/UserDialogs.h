#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

class QPrinter;
class QWidget;

// Everything the program asks of the user or of the desktop passes here, so
// that tests can answer and record it.
class UserDialogs
{
public:
    virtual ~UserDialogs() = default;

    // A plain message box titled "Travik" with an OK button.
    virtual void showMessage(const QString &text) = 0;
    // A text the user may select and copy, in a window with the title.
    virtual void showText(const QString &title, const QString &text) = 0;
    // The input box "Запрос": prompt and prefilled text; none when cancelled.
    virtual std::optional<QString> inputBox(const QString &prompt, const QString &text) = 0;
    // A question with the buttons "Да" and "Нет"; true for "Да".
    virtual bool askYesNo(const QString &text) = 0;
    // Opens a document or a "mailto:" address with the desktop's program for
    // it; false when the desktop has none.
    virtual bool openExternal(const QUrl &url) = 0;

    // The print dialogs on the program's printer; false when cancelled.
    virtual bool printDialog(QPrinter &printer) = 0;
    virtual void printerSetupDialog(QPrinter &printer) = 0;
    virtual bool pageSetupDialog(QPrinter &printer) = 0;

    // The save dialog: title, the proposed file, the filters ("GPX 1.1 (*.gpx)")
    // and the one shown first. Returns the chosen file and, in chosenFilter, the
    // filter it was chosen under; empty when cancelled.
    virtual QString saveFileName(const QString &title, const QString &proposed, const QStringList &filters,
                                 const QString &filter, QString *chosenFilter) = 0;
    // The open dialog for an existing file: title, the folder or file shown
    // first, the filters. Empty when cancelled.
    virtual QString openFileName(const QString &title, const QString &start, const QStringList &filters) = 0;
};

// What the window asks and tells around these dialogs.
QString closeWithoutSettingsQuestion();
QString manualMissingMessage(const QString &path);
QString manualNotOpenedMessage(const QString &path);

UserDialogs &userDialogs();
// Replaces the dialogs (tests); nullptr restores the real ones.
void setUserDialogs(UserDialogs *dialogs);
