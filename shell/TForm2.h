#pragma once

#include <QDialog>

#include <QHash>

#include <atomic>
#include <memory>
#include <optional>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QListWidget;
class QTreeWidget;
class QTreeWidgetItem;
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

    enum Column { TimeColumn, PointsColumn, LengthColumn, SpanColumn, DescriptionColumn, FileColumn };
    // The length and the recording's start–end of the rows shown are worked
    // out on another thread and filled in as they come; true once all are in.
    bool measured() const { return m_measuring == 0; }

protected:
    void showEvent(QShowEvent *e) override;
    void reject() override; // the frame's close box and Escape act like "Отмена"

private:
    void FormActivate();
    void setMask();
    void markTrackDays(const QString &folder);
    void measureRows();
    struct Measure {
        QString length, span; // as the columns show them
    };
    void showMeasure(QTreeWidgetItem *row, const Measure &m);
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
    QHash<QString, Measure> m_measures;  // by path, size and time of change: each file measured once
    std::shared_ptr<std::atomic<int>> m_listing = std::make_shared<std::atomic<int>>(0); // the list's generation
    int m_measuring = 0; // rows whose figures are still to come
};
