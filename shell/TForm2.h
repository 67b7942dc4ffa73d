#pragma once

#include <QDialog>

#include <optional>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QListWidget;
class QTreeWidget;
class QPushButton;
class QTimer;

// The track chooser "Загрузка файла": instruments by alias, their tracks by
// recording date (days that hold tracks in bold in the calendar), the
// description and preview of the track under the cursor.
class TForm2 : public QDialog
{
    Q_OBJECT
public:
    explicit TForm2(QWidget *parent = nullptr);

    // The full path of the chosen track file, or empty.
    QString ChosenPath;

    // Shows the dialog modally and returns ChosenPath.
    QString choose();

    void ComboBox1Change();
    void CheckBox1Click();
    void DateTimePicker1Change();
    void FileListBox1Click();
    void Button1Click(); // "Загрузка"
    void Button2Click(); // "Отмена"

    static QString noTracksMessage();

    // "Показать все файлы трасс", kept in the settings between runs.
    bool allTrackFiles() const;
    void setAllTrackFiles(bool all);

    enum Column { TimeColumn, PointsColumn, DescriptionColumn, FileColumn };

protected:
    void showEvent(QShowEvent *e) override;
    void reject() override; // the frame's close box and Escape act like "Отмена"

private:
    void FormActivate();
    void setMask();
    void markTrackDays(const QString &folder);
    QString currentFolder() const;
    QString selectedPath() const;

    QComboBox *ComboBox1;
    QDateEdit *DateTimePicker1;
    QCheckBox *CheckBox1;
    QListWidget *ListBox1;
    QTreeWidget *FileListBox1; // date and time, points, description, file name
    QLabel *Label1;
    QLabel *Image1;
    QPushButton *Button1, *Button2;
    QTimer *Timer1;
    QString m_mask;
    std::optional<QString> m_daysFolder; // whose days the calendar shows in bold
};
