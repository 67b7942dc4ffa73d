#include "TForm2.h"

#include "JpegCodec.h"
#include "Statistics.h"
#include "StatisticsText.h"
#include "TrackFile.h"
#include "TrackFolders.h"
#include "TrackListing.h"
#include "UserDialogs.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QHeaderView>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QThreadPool>
#include <QTextCharFormat>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>

TForm2::TForm2(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("TForm2"));
    setWindowTitle(QStringLiteral(u"Загрузка файла"));
    setModal(true);
    // Wide enough for every column at 1366 × 768; the preview takes what is left.
    setFixedSize(1000, 560);
    QFont tahoma(QStringLiteral("Tahoma"));
    tahoma.setPixelSize(11);
    setFont(tahoma);

    ComboBox1 = new QComboBox(this);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox1->setEditable(true);
    ComboBox1->setInsertPolicy(QComboBox::NoInsert);
    ComboBox1->setGeometry(8, 8, 300, 22);
    DateTimePicker1 = new QDateEdit(QDate::currentDate(), this);
    DateTimePicker1->setObjectName(QStringLiteral("DateTimePicker1"));
    DateTimePicker1->setCalendarPopup(true);
    DateTimePicker1->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    DateTimePicker1->setGeometry(8, 38, 120, 22);
    // Qt's own calendar speaks the program's language whatever the system's;
    // numbers elsewhere keep the user's decimal separator.
    const QLocale russian(QLocale::Russian, QLocale::Russia);
    DateTimePicker1->setLocale(russian);
    DateTimePicker1->calendarWidget()->setLocale(russian);
    CheckBox1 = new QCheckBox(QStringLiteral(u"Показать все файлы трасс"), this);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    CheckBox1->setGeometry(140, 38, 200, 22);
    ListBox1 = new QListWidget(this);
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    ListBox1->hide();
    FileListBox1 = new QTreeWidget(this);
    FileListBox1->setObjectName(QStringLiteral("FileListBox1"));
    FileListBox1->setGeometry(8, 68, 600, 484);
    FileListBox1->setRootIsDecorated(false);
    FileListBox1->setUniformRowHeights(true);
    FileListBox1->setAllColumnsShowFocus(true);
    FileListBox1->setHeaderLabels({QStringLiteral(u"Дата и время"), QStringLiteral(u"Точек"), QStringLiteral(u"Длина"),
                                   QStringLiteral(u"Время записи"), QStringLiteral(u"Описание"), QStringLiteral(u"Файл")});
    FileListBox1->header()->setStretchLastSection(false);
    // every column as wide as its header and its texts; the description the
    // rest, whole in its tooltip
    for (int c : {TimeColumn, PointsColumn, LengthColumn, SpanColumn, FileColumn})
        FileListBox1->header()->setSectionResizeMode(c, QHeaderView::ResizeToContents);
    FileListBox1->header()->setSectionResizeMode(DescriptionColumn, QHeaderView::Stretch);
    Label1 = new QLabel(defaultTrackDescription(), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    QFont bold = tahoma;
    bold.setBold(true);
    bold.setPixelSize(13);
    Label1->setFont(bold);
    Label1->setAlignment(Qt::AlignCenter);
    Label1->setWordWrap(true);
    Label1->setTextFormat(Qt::PlainText); // a description is the user's text, never markup
    Label1->setGeometry(618, 8, 374, 52);
    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setAlignment(Qt::AlignCenter);
    Image1->setGeometry(618, 64, 374, 448);
    Button2 = new QPushButton(QStringLiteral(u"Отмена"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    Button2->setGeometry(790, 526, 97, 26);
    Button1 = new QPushButton(QStringLiteral(u"Загрузка"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(895, 526, 97, 26);
    // Enter, also in the file list, loads the selected file; Escape cancels.
    Button1->setDefault(true);
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(1);
    connect(Timer1, &QTimer::timeout, this, [this] {
        Timer1->stop();
        Button2Click(); // nothing to choose: nothing is loaded
    });

    connect(ComboBox1, &QComboBox::currentIndexChanged, this, &TForm2::ComboBox1Change);
    connect(ComboBox1->lineEdit(), &QLineEdit::textEdited, this, &TForm2::ComboBox1Change);
    connect(CheckBox1, &QCheckBox::clicked, this, &TForm2::CheckBox1Click);
    connect(DateTimePicker1, &QDateEdit::dateChanged, this, &TForm2::DateTimePicker1Change);
    connect(FileListBox1, &QTreeWidget::itemSelectionChanged, this, &TForm2::FileListBox1Click);
    connect(FileListBox1, &QTreeWidget::itemDoubleClicked, this, &TForm2::Button1Click);
    connect(Button1, &QPushButton::clicked, this, &TForm2::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TForm2::Button2Click);
}

QString TForm2::noTracksMessage()
{
    return QStringLiteral(u"Нет сохранённых трасс !!!");
}

QString TForm2::choose()
{
    exec();
    ++*m_listing; // what was still being measured is not wanted now: the load comes first
    return ChosenPath;
}

void TForm2::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    FormActivate();
}

void TForm2::FormActivate()
{
    Timer1->stop();
    m_daysFolder.reset(); // tracks may have come since
    // Instruments sorted by alias, then folder, so the list does not depend on
    // the file system's order.
    struct Entry {
        QString alias, path;
    };
    std::vector<Entry> entries;
    const QDir traces(tracesFolder());
    for (const QString &name : traces.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString path = traces.filePath(name);
        entries.push_back({readAlias(path), path});
    }
    std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
        return a.alias != b.alias ? a.alias < b.alias : a.path < b.path;
    });
    const QSignalBlocker block(ComboBox1);
    ListBox1->clear();
    ComboBox1->clear();
    for (const Entry &e : entries) {
        ListBox1->addItem(e.path);
        ComboBox1->addItem(e.alias);
    }
    if (ComboBox1->count() == 0) {
        FileListBox1->clear();
        userDialogs().showMessage(noTracksMessage());
        Timer1->start();
        return;
    }
    ComboBox1->setCurrentIndex(0);
    setMask();
}

QString TForm2::currentFolder() const
{
    // Typed text that names no instrument selects no folder.
    const int i = ComboBox1->currentIndex();
    if (i < 0 || i >= ListBox1->count() || ComboBox1->currentText() != ComboBox1->itemText(i))
        return {};
    return ListBox1->item(i)->text();
}

void TForm2::setMask()
{
    m_mask = CheckBox1->isChecked() ? QStringLiteral("*.trs") : BuildDateMask(DateTimePicker1->date());
    FileListBox1->clear();
    const QString folder = currentFolder();
    markTrackDays(folder);
    if (folder.isEmpty())
        return;
    QList<QTreeWidgetItem *> rows;
    for (const TrackListEntry &e : listTracks(folder, m_mask)) {
        auto *row = new QTreeWidgetItem;
        if (e.recorded)
            row->setText(TimeColumn, e.recorded->toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")));
        if (e.points)
            row->setText(PointsColumn, QString::number(*e.points));
        row->setTextAlignment(PointsColumn, Qt::AlignRight | Qt::AlignVCenter);
        row->setText(DescriptionColumn, e.description);
        row->setToolTip(DescriptionColumn, e.description);
        row->setText(FileColumn, e.fileName);
        rows << row;
    }
    FileListBox1->addTopLevelItems(rows);
    measureRows();
}

void TForm2::showMeasure(QTreeWidgetItem *row, const Measure &m)
{
    row->setText(LengthColumn, m.length);
    row->setTextAlignment(LengthColumn, Qt::AlignRight | Qt::AlignVCenter);
    row->setText(SpanColumn, m.span);
}

void TForm2::measureRows()
{
    // A new list: what is still being measured for the old one is dropped.
    const int listing = ++*m_listing;
    const QString folder = currentFolder();
    struct Job {
        QString path, key;
    };
    std::vector<Job> jobs;
    for (int i = 0; i < FileListBox1->topLevelItemCount(); ++i) {
        QTreeWidgetItem *row = FileListBox1->topLevelItem(i);
        const QString path = QDir(folder).filePath(row->text(FileColumn));
        const QFileInfo info(path);
        const QString key = path + QLatin1Char('|') + QString::number(info.size()) + QLatin1Char('|') +
                            QString::number(info.lastModified().toMSecsSinceEpoch());
        if (const auto known = m_measures.constFind(key); known != m_measures.cend())
            showMeasure(row, *known);
        else
            jobs.push_back({path, key});
    }
    m_measuring = int(jobs.size());
    if (jobs.empty())
        return;
    // One file at a time on one thread: a long track is read whole, and the
    // list answers meanwhile.
    QThreadPool::globalInstance()->start([jobs = std::move(jobs), generation = m_listing, listing,
                                          self = QPointer<TForm2>(this)] {
        for (const Job &job : jobs) {
            if (*generation != listing)
                return;
            Measure m;
            QString problem;
            if (const auto track = readLoadedTrack(job.path, &problem)) {
                const survey::Statistics s = survey::statistics(*track);
                m.length = survey::metres(s.length, 0);
                if (s.start && s.end)
                    m.span = s.start->toString(QStringLiteral("hh:mm")) + QStringLiteral(u"–") +
                             s.end->toString(QStringLiteral("hh:mm"));
            }
            // handed to the application, which outlives the dialog; the dialog is looked for there
            QMetaObject::invokeMethod(
                qApp,
                [self, job, m, generation, listing] {
                    if (!self)
                        return;
                    self->m_measures.insert(job.key, m);
                    if (*generation != listing)
                        return;
                    const QString name = QFileInfo(job.path).fileName();
                    for (int i = 0; i < self->FileListBox1->topLevelItemCount(); ++i)
                        if (self->FileListBox1->topLevelItem(i)->text(FileColumn) == name)
                            self->showMeasure(self->FileListBox1->topLevelItem(i), m);
                    --self->m_measuring;
                },
                Qt::QueuedConnection);
        }
    });
}

void TForm2::markTrackDays(const QString &folder)
{
    if (m_daysFolder == folder)
        return;
    m_daysFolder = folder;
    QCalendarWidget *calendar = DateTimePicker1->calendarWidget();
    calendar->setDateTextFormat(QDate(), QTextCharFormat()); // a null date clears them all
    if (folder.isEmpty())
        return;
    // the day is in the name: nothing of the files is read
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    for (const QString &name : QDir(folder).entryList({QStringLiteral("*.trs")}, QDir::Files))
        if (const auto recorded = recordingTime(name))
            calendar->setDateTextFormat(recorded->date(), bold);
}

bool TForm2::allTrackFiles() const
{
    return CheckBox1->isChecked();
}

void TForm2::setAllTrackFiles(bool all)
{
    CheckBox1->setChecked(all);
    CheckBox1Click();
}

void TForm2::ComboBox1Change()
{
    setMask();
}

void TForm2::CheckBox1Click()
{
    DateTimePicker1->setEnabled(!CheckBox1->isChecked());
    setMask();
}

void TForm2::DateTimePicker1Change()
{
    setMask();
}

QString TForm2::selectedPath() const
{
    // Only a file the user selected: the list's current item is set by Qt to
    // the first row whenever the list gets the focus.
    const QList<QTreeWidgetItem *> selected = FileListBox1->selectedItems();
    const QString folder = currentFolder();
    if (selected.isEmpty() || folder.isEmpty())
        return {};
    return QDir(folder).filePath(selected.first()->text(FileColumn));
}

void TForm2::FileListBox1Click()
{
    const QString path = selectedPath();
    if (path.isEmpty())
        return;
    Label1->setText(readTrackDescription(path));
    const QString preview = previewPicture(path);
    QImage picture = QFileInfo::exists(preview) ? jpeg::load(preview) : QImage();
    if (picture.isNull()) // none, or one that is no picture or costs more than a preview may
        picture = jpeg::load(mediaPath(QStringLiteral("no_previev.jpg")));
    Image1->setPixmap(QPixmap::fromImage(picture).scaled(Image1->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

void TForm2::Button1Click()
{
    ChosenPath = selectedPath();
    accept();
}

void TForm2::Button2Click()
{
    ChosenPath.clear();
    QDialog::reject();
}

void TForm2::reject()
{
    // Loading a track chosen at an earlier showing, unasked, is not what a
    // user expects from closing the window.
    Button2Click();
}
