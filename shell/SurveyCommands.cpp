/*
 * Builds the survey menu items and the shallow-sections dialog around the TrackSet and the minimum
 * cover. The cover comes from the settings through applySettings or from the input box through
 * askMinCover. Both go through parseMinCover and end in setMinCover. setMinCover relabels the menu
 * item, can write MinCover to the settings file, tells the views through minCoverChanged, and
 * refills the dialog if it is visible. The dialog is made on first use and kept; fillSections
 * rebuilds it from survey::statistics whenever the main track or the cover changes while it is
 * shown.
 */
#include "SurveyCommands.h"

#include "IniDocument.h"
#include "NumberFormat.h"
#include "PointSelection.h"
#include "Projection.h"
#include "SettingsFile.h"
#include "Statistics.h"
#include "StatisticsText.h"
#include "TrackSet.h"
#include "UserDialogs.h"

#include <QAction>
#include <QDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// Largest accepted minimum cover, in metres; parseMinCover refuses anything above it.
constexpr double kMaxMinCover = 20;

} // namespace

SurveyCommands::SurveyCommands(Parts parts, QObject *parent) : QObject(parent), m_parts(std::move(parts))
{
    // Only main-track changes while the dialog is visible refill it now; a hidden dialog is
    // refilled by showSections before it shows again.
    connect(m_parts.tracks, &TrackSet::changed, this, [this](TrackSlot slot) {
        if (slot == TrackSlot::Main && m_sectionsDialog && m_sectionsDialog->isVisible())
            fillSections();
    });
}

QString SurveyCommands::minCoverPrompt()
{
    return QStringLiteral(u"Минимальная глубина, м (пусто или 0 — без проверки):");
}

QString SurveyCommands::minCoverRefusal()
{
    return QStringLiteral(u"Минимальная глубина — число метров от 0 до 20, например 0,7");
}

QString SurveyCommands::noSectionsMessage()
{
    return QStringLiteral(u"Задайте минимальную глубину: «Настройка» → «Минимальная глубина...»");
}

void SurveyCommands::addMenus(QMenu *load, QMenu *settings, QAction *before)
{
    m_statistics = load->addAction(QStringLiteral(u"С&татистика трассы..."));
    m_statistics->setObjectName(QStringLiteral("SurveyStatistics"));
    m_sections = load->addAction(QStringLiteral(u"&Участки малой глубины..."));
    m_sections->setObjectName(QStringLiteral("SurveySections"));
    m_minCoverItem = new QAction(QStringLiteral(u"&Минимальная глубина..."), settings);
    m_minCoverItem->setObjectName(QStringLiteral("SurveyMinCover"));
    settings->insertAction(before, m_minCoverItem);
    connect(m_statistics, &QAction::triggered, this, &SurveyCommands::showStatistics);
    connect(m_sections, &QAction::triggered, this, &SurveyCommands::showSections);
    connect(m_minCoverItem, &QAction::triggered, this, &SurveyCommands::askMinCover);
    // Both survey commands are enabled only while a main track is loaded; the check runs once now
    // and again on every TrackSet change.
    const auto enable = [this] {
        const bool loaded = !m_parts.tracks->main().isEmpty();
        m_statistics->setEnabled(loaded);
        m_sections->setEnabled(loaded);
    };
    enable();
    connect(m_parts.tracks, &TrackSet::changed, this, enable);
}

void SurveyCommands::applySettings(const IniDocument &settings)
{
    // value_or(nullopt) turns a refused value in the file into no check, the same as an empty one.
    // keep is false, so reading the settings never writes them back.
    const auto value = parseMinCover(settings.readString(u"Main", u"MinCover", QString()));
    setMinCover(value.value_or(std::nullopt), false);
}

// An empty outer value means refused; an empty inner value means the check is off. "" and "0" give
// an empty inner value. "25", "-1", a non-finite number and text parseReal cannot read are
// refused.
std::optional<std::optional<double>> SurveyCommands::parseMinCover(const QString &text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return std::optional<double>();
    const auto v = numfmt::parseReal(t.toUtf8());
    if (!v || !std::isfinite(*v) || *v < 0 || *v > kMaxMinCover)
        return std::nullopt;
    return *v == 0 ? std::optional<double>() : std::optional<double>(*v);
}

void SurveyCommands::askMinCover()
{
    // The box opens with the current cover, or empty when the check is off.
    const QString preset = m_minCover ? numfmt::formatReal(*m_minCover) : QString();
    const std::optional<QString> answer = userDialogs().inputBox(minCoverPrompt(), preset);
    // A cancelled box changes nothing.
    if (!answer)
        return;
    const auto value = parseMinCover(*answer);
    if (!value) {
        userDialogs().showMessage(minCoverRefusal());
        return;
    }
    setMinCover(*value, true);
}

void SurveyCommands::setMinCover(std::optional<double> metres, bool keep)
{
    m_minCover = metres;
    if (m_minCoverItem)
        m_minCoverItem->setText(metres ? QStringLiteral(u"&Минимальная глубина: %1 м...").arg(numfmt::formatReal(*metres))
                                       : QStringLiteral(u"&Минимальная глубина..."));
    if (keep) {
        // Only this key changes; a file that could not be read is not replaced.
        const QString path = settingsFilePath();
        IniDocument::LoadStatus status;
        IniDocument ini = IniDocument::load(path, &status);
        // For any load status other than Ok or Missing the file is left alone, and the new value
        // holds only for this run.
        if (status == IniDocument::LoadStatus::Ok || status == IniDocument::LoadStatus::Missing) {
            // An off check is stored as an empty string, which parseMinCover reads back as off.
            ini.setString(u"Main", u"MinCover", metres ? numfmt::formatReal(*metres) : QString());
            QString error;
            if (!ini.save(path, &error))
                userDialogs().showMessage(error);
        }
    }
    // The callback is optional; when set, the views are told after the menu text and the file are
    // updated.
    if (m_parts.minCoverChanged)
        m_parts.minCoverChanged(metres);
    if (m_sectionsDialog && m_sectionsDialog->isVisible())
        fillSections();
}

void SurveyCommands::showStatistics()
{
    const LoadedTrack &main = m_parts.tracks->main();
    if (main.isEmpty())
        return;
    survey::Rows rows;
    rows << qMakePair(QStringLiteral(u"Файл"), QFileInfo(main.path()).fileName());
    // The file name comes first, then the main track's figures measured against the current cover,
    // which may be none.
    rows << survey::statisticsRows(survey::statistics(main, m_minCover));
    const LoadedTrack &compared = m_parts.tracks->compared();
    // Comparison rows are added only when a compared track is loaded and the comparisonShown
    // callback exists and returns true.
    if (!compared.isEmpty() && m_parts.comparisonShown && m_parts.comparisonShown()) {
        rows << qMakePair(QStringLiteral(u"Сравниваемый файл"), QFileInfo(compared.path()).fileName());
        rows << survey::comparisonRows(survey::compare(main, compared), compared.count());
    }
    userDialogs().showText(QStringLiteral(u"Статистика трассы"), survey::rowsText(rows));
}

void SurveyCommands::showSections()
{
    if (m_parts.tracks->main().isEmpty())
        return;
    // With no minimum cover there are no shallow sections to list, so the user is told where to
    // set it.
    if (!m_minCover) {
        userDialogs().showMessage(noSectionsMessage());
        return;
    }
    if (!m_sectionsDialog) {
        // Beside the window, not over it: a row's double click shows its point there.
        m_sectionsDialog = new QDialog(m_parts.window);
        m_sectionsDialog->setObjectName(QStringLiteral("ShallowSectionsDialog"));
        m_sectionsDialog->setWindowTitle(QStringLiteral(u"Участки малой глубины"));
        auto *column = new QVBoxLayout(m_sectionsDialog);
        auto *summary = new QLabel(m_sectionsDialog);
        summary->setObjectName(QStringLiteral("ShallowSectionsSummary"));
        summary->setTextFormat(Qt::PlainText);
        column->addWidget(summary);
        auto *table = new QTableWidget(m_sectionsDialog);
        table->setObjectName(QStringLiteral("ShallowSections"));
        table->setColumnCount(6);
        table->setHorizontalHeaderLabels({QStringLiteral(u"№"), QStringLiteral(u"От, м"), QStringLiteral(u"До, м"),
                                          QStringLiteral(u"Длина, м"), QStringLiteral(u"Наименьшая глубина, м"),
                                          QStringLiteral(u"На пикете, м")});
        table->setEditTriggers(QAbstractItemView::NoEditTriggers);
        table->setSelectionBehavior(QAbstractItemView::SelectRows);
        table->verticalHeader()->hide();
        table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
        table->setMinimumSize(560, 260);
        column->addWidget(table);
        // Column 0's item holds, in UserRole, the index of the section's shallowest point (set in
        // fillSections). A double click selects that point on the main track.
        connect(table, &QTableWidget::cellDoubleClicked, this, [this, table](int row, int) {
            const QTableWidgetItem *item = table->item(row, 0);
            if (item)
                m_parts.selection->selectAndShow({TrackSlot::Main, item->data(Qt::UserRole).toInt()});
        });
    }
    fillSections();
    // show() keeps the dialog modeless, so the main window stays usable; raise() brings an already
    // open dialog to the front.
    m_sectionsDialog->show();
    m_sectionsDialog->raise();
}

void SurveyCommands::fillSections()
{
    // Both widgets are found by the object names given in showSections; fillSections is called
    // only after the dialog exists.
    auto *table = m_sectionsDialog->findChild<QTableWidget *>(QStringLiteral("ShallowSections"));
    auto *summary = m_sectionsDialog->findChild<QLabel *>(QStringLiteral("ShallowSectionsSummary"));
    const LoadedTrack &main = m_parts.tracks->main();
    const survey::Statistics s = survey::statistics(main, m_minCover);
    // setRowCount drops surplus rows and setItem replaces each cell, so the table follows the
    // section count both ways.
    table->setRowCount(int(s.sections.size()));
    for (int r = 0; r < int(s.sections.size()); ++r) {
        const survey::ShallowSection &x = s.sections[size_t(r)];
        const QStringList cells{QString::number(r + 1),          survey::fixed(x.from, 1),
                                survey::fixed(x.to, 1),          survey::fixed(x.length(), 1),
                                numfmt::formatReal(x.minDepth), survey::fixed(x.minDepthAt, 1)};
        for (int c = 0; c < cells.size(); ++c) {
            auto *item = new QTableWidgetItem(cells[c]);
            item->setTextAlignment(c == 0 ? Qt::AlignCenter : Qt::AlignRight | Qt::AlignVCenter);
            item->setData(Qt::UserRole, x.minDepthPoint); // the point a double click selects
            table->setItem(r, c, item);
        }
    }
    // The share is passed as a percentage: 0.125 becomes 12.5 with one decimal. If the cover was
    // turned off while the dialog was open, the summary shows where to set it instead.
    summary->setText(m_minCover ? QStringLiteral(u"Минимальная глубина %1 м; участков: %2, общая длина %3 (%4 % трассы)")
                                      .arg(numfmt::formatReal(*m_minCover))
                                      .arg(s.sections.size())
                                      .arg(survey::metres(s.shallowLength, 1), survey::fixed(s.shallowShare * 100, 1))
                                : noSectionsMessage());
}
