/*
 * Every message, question and file or print dialog goes through one replaceable UserDialogs
 * object. userDialogs() returns the current one, which is a Qt implementation by default.
 * setUserDialogs swaps it, and endProgramNow, for example, installs one that shows nothing and
 * cancels every question. Each Qt dialog here is modal, parented to the active window and labelled
 * in Russian. The file also supplies the texts of a few shared messages.
 */
#include "UserDialogs.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QPlainTextEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QPushButton>
#include <QRegularExpression>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrinter>
#include <QVBoxLayout>

namespace {

// Whether the desktop names a program for this file's type. Without the
// desktop's tools nothing opens it either.
bool desktopHandles(const QString &file)
{
#ifdef Q_OS_UNIX
    // Asks xdg-mime for the default program of the file's MIME type. A nonzero exit or empty
    // output means no program is set. If either xdg-mime or xdg-open is missing, the answer is no.
    const QString query = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    if (query.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("xdg-open")).isEmpty())
        return false;
    QProcess p;
    p.start(query, {QStringLiteral("query"), QStringLiteral("default"), QMimeDatabase().mimeTypeForFile(file).name()});
    if (!p.waitForFinished(5000))
        return true; // a slow desktop still gets its chance
    return p.exitCode() == 0 && !p.readAllStandardOutput().trimmed().isEmpty();
#else
    Q_UNUSED(file);
    return true;
#endif
}

class QtUserDialogs final : public UserDialogs
{
public:
    void showMessage(const QString &text) override
    {
        QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Travik"), text, QMessageBox::Ok,
                        QApplication::activeWindow());
        // messages carry names and descriptions from files and the instrument
        box.setTextFormat(Qt::PlainText);
        // The standard button keeps its role; only its caption is replaced.
        box.button(QMessageBox::Ok)->setText(QStringLiteral(u"ОК"));
        box.exec();
    }

    void showText(const QString &title, const QString &text) override
    {
        // The layout and widgets are parented to the stack dialog, so they go away with it when
        // the method returns.
        QDialog dialog(QApplication::activeWindow());
        dialog.setWindowTitle(title);
        auto *column = new QVBoxLayout(&dialog);
        auto *view = new QPlainTextEdit(text, &dialog);
        view->setReadOnly(true);
        view->setMinimumSize(500, 440);
        column->addWidget(view);
        auto *buttons = new QDialogButtonBox(&dialog);
        QPushButton *copy = buttons->addButton(QStringLiteral(u"Копировать"), QDialogButtonBox::ActionRole);
        QPushButton *close = buttons->addButton(QStringLiteral(u"Закрыть"), QDialogButtonBox::RejectRole);
        QObject::connect(copy, &QPushButton::clicked, view, [view] {
            view->selectAll();
            view->copy();
        });
        QObject::connect(close, &QPushButton::clicked, &dialog, &QDialog::reject);
        column->addWidget(buttons);
        dialog.exec();
    }

    std::optional<QString> inputBox(const QString &prompt, const QString &text) override
    {
        QInputDialog dialog(QApplication::activeWindow());
        dialog.setWindowTitle(QStringLiteral(u"Запрос"));
        dialog.setLabelText(prompt);
        for (QLabel *label : dialog.findChildren<QLabel *>())
            label->setTextFormat(Qt::PlainText); // the prompt may name an instrument
        dialog.setTextValue(text);
        dialog.setOkButtonText(QStringLiteral(u"ОК"));
        dialog.setCancelButtonText(QStringLiteral(u"Отмена"));
        // Cancel gives no value at all, which keeps it apart from an accepted empty text.
        if (dialog.exec() != QDialog::Accepted)
            return std::nullopt;
        return dialog.textValue();
    }

    bool askYesNo(const QString &text) override
    {
        QMessageBox box(QMessageBox::Question, QStringLiteral("Travik"), text, QMessageBox::Yes | QMessageBox::No,
                        QApplication::activeWindow());
        box.button(QMessageBox::Yes)->setText(QStringLiteral(u"Да"));
        box.button(QMessageBox::No)->setText(QStringLiteral(u"Нет"));
        // With No as the default, pressing Enter does not confirm.
        box.setDefaultButton(QMessageBox::No);
        return box.exec() == QMessageBox::Yes;
    }

    bool openExternal(const QUrl &url) override
    {
        // A local file that no desktop program handles is reported as not opened without being
        // handed to openUrl. Web links and other URLs always go straight to openUrl.
        if (url.isLocalFile() && !desktopHandles(url.toLocalFile()))
            return false;
        return QDesktopServices::openUrl(url);
    }

    bool printDialog(QPrinter &printer) override
    {
        QPrintDialog dialog(&printer, QApplication::activeWindow());
        return dialog.exec() == QDialog::Accepted;
    }

    void printerSetupDialog(QPrinter &printer) override
    {
        // the printer is chosen and set up; nothing is printed from here
        QPrintDialog dialog(&printer, QApplication::activeWindow());
        dialog.setWindowTitle(QStringLiteral(u"Настройка принтера"));
        // The dialog's result is not checked: whatever the user accepted stays in the printer
        // object for later printing.
        dialog.setOptions(QAbstractPrintDialog::PrintShowPageSize);
        dialog.exec();
    }

    bool pageSetupDialog(QPrinter &printer) override
    {
        QPageSetupDialog dialog(&printer, QApplication::activeWindow());
        return dialog.exec() == QDialog::Accepted;
    }

    // Returns an empty string when cancelled. chosenFilter is written only when the dialog is
    // accepted.
    QString saveFileName(const QString &title, const QString &proposed, const QStringList &filters,
                         const QString &filter, QString *chosenFilter) override
    {
        QFileDialog dialog(QApplication::activeWindow(), title);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        // the rest of the program speaks Russian
        dialog.setLabelText(QFileDialog::LookIn, QStringLiteral(u"Папка:"));
        dialog.setLabelText(QFileDialog::FileName, QStringLiteral(u"Имя файла:"));
        dialog.setLabelText(QFileDialog::FileType, QStringLiteral(u"Тип файла:"));
        dialog.setLabelText(QFileDialog::Accept, QStringLiteral(u"Сохранить"));
        dialog.setLabelText(QFileDialog::Reject, QStringLiteral(u"Отмена"));
        dialog.setNameFilters(filters);
        dialog.selectNameFilter(filter);
        // The proposed path is split so that the dialog opens in its folder with its file name
        // already filled in.
        dialog.setDirectory(QFileInfo(proposed).absolutePath());
        dialog.selectFile(QFileInfo(proposed).fileName());
        // a name typed without an extension takes the chosen filter's
        const auto suffixOf = [](const QString &f) {
            // The suffix comes from the first "*.word" pattern in the filter, so "GPX (*.gpx)"
            // gives "gpx". A filter without such a pattern gives an empty suffix, and then no
            // extension is added.
            const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("\\*\\.(\\w+)")).match(f);
            return m.hasMatch() ? m.captured(1) : QString();
        };
        dialog.setDefaultSuffix(suffixOf(filter));
        // The default suffix follows the filter the user switches to. The lambda captures the
        // dialog by reference, which holds because the connection lives only as long as the
        // dialog.
        QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                         [&](const QString &f) { dialog.setDefaultSuffix(suffixOf(f)); });
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return {};
        if (chosenFilter)
            *chosenFilter = dialog.selectedNameFilter();
        return dialog.selectedFiles().constFirst();
    }

    QString openFileName(const QString &title, const QString &start, const QStringList &filters) override
    {
        QFileDialog dialog(QApplication::activeWindow(), title);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setLabelText(QFileDialog::LookIn, QStringLiteral(u"Папка:"));
        dialog.setLabelText(QFileDialog::FileName, QStringLiteral(u"Имя файла:"));
        dialog.setLabelText(QFileDialog::FileType, QStringLiteral(u"Тип файла:"));
        dialog.setLabelText(QFileDialog::Accept, QStringLiteral(u"Открыть"));
        dialog.setLabelText(QFileDialog::Reject, QStringLiteral(u"Отмена"));
        dialog.setNameFilters(filters);
        const QFileInfo at(start);
        // start may name a folder or a file. A folder is opened as it is, and a file opens its
        // folder with the file selected. A path that does not exist opens its parent folder with
        // nothing selected.
        dialog.setDirectory(at.isDir() ? at.absoluteFilePath() : at.absolutePath());
        if (at.isFile())
            dialog.selectFile(at.fileName());
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return {};
        return dialog.selectedFiles().constFirst();
    }
};

// The Qt implementation is the fallback and the initial current object.
QtUserDialogs g_real;
UserDialogs *g_current = &g_real;

} // namespace

UserDialogs &userDialogs()
{
    return *g_current;
}

void setUserDialogs(UserDialogs *dialogs)
{
    // A null pointer restores the Qt dialogs, so the current pointer never becomes null.
    g_current = dialogs ? dialogs : &g_real;
}

QString closeWithoutSettingsQuestion()
{
    return QStringLiteral(u"Закрыть программу без сохранения настроек?");
}

QString manualMissingMessage(const QString &path)
{
    return QStringLiteral(u"Описание программы не найдено: %1").arg(path);
}

QString manualNotOpenedMessage(const QString &path)
{
    // The path is inserted as given.
    return QStringLiteral(u"Не найдена программа для просмотра описания. Описание программы — файл %1").arg(path);
}
