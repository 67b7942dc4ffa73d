#include "UserDialogs.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrinter>

namespace {

class QtUserDialogs final : public UserDialogs
{
public:
    void showMessage(const QString &text) override
    {
        QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Travik"), text, QMessageBox::Ok,
                        QApplication::activeWindow());
        box.button(QMessageBox::Ok)->setText(QStringLiteral(u"ОК"));
        box.exec();
    }

    QString inputBox(const QString &prompt, const QString &text) override
    {
        QInputDialog dialog(QApplication::activeWindow());
        dialog.setWindowTitle(QStringLiteral(u"Запрос"));
        dialog.setLabelText(prompt);
        dialog.setTextValue(text);
        dialog.setOkButtonText(QStringLiteral(u"ОК"));
        dialog.setCancelButtonText(QStringLiteral(u"Отмена"));
        return dialog.exec() == QDialog::Accepted ? dialog.textValue() : text;
    }

    void openExternal(const QUrl &url) override { QDesktopServices::openUrl(url); }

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
        dialog.setOptions(QAbstractPrintDialog::PrintShowPageSize);
        dialog.exec();
    }

    bool pageSetupDialog(QPrinter &printer) override
    {
        QPageSetupDialog dialog(&printer, QApplication::activeWindow());
        return dialog.exec() == QDialog::Accepted;
    }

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
        dialog.setDirectory(QFileInfo(proposed).absolutePath());
        dialog.selectFile(QFileInfo(proposed).fileName());
        // a name typed without an extension takes the chosen filter's
        const auto suffixOf = [](const QString &f) {
            const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("\\*\\.(\\w+)")).match(f);
            return m.hasMatch() ? m.captured(1) : QString();
        };
        dialog.setDefaultSuffix(suffixOf(filter));
        QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                         [&](const QString &f) { dialog.setDefaultSuffix(suffixOf(f)); });
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return {};
        if (chosenFilter)
            *chosenFilter = dialog.selectedNameFilter();
        return dialog.selectedFiles().constFirst();
    }
};

QtUserDialogs g_real;
UserDialogs *g_current = &g_real;

} // namespace

UserDialogs &userDialogs()
{
    return *g_current;
}

void setUserDialogs(UserDialogs *dialogs)
{
    g_current = dialogs ? dialogs : &g_real;
}
