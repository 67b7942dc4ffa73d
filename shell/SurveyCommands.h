#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class IniDocument;
class PointSelection;
class QAction;
class QDialog;
class QMenu;
class QWidget;
class TrackSet;

// The survey's commands: the track's statistics, the list of its shallow
// sections and the minimum cover they are measured against (kept in
// Travik.ini as MinCover).
class SurveyCommands : public QObject
{
    Q_OBJECT
public:
    struct Parts {
        QWidget *window = nullptr;
        const TrackSet *tracks = nullptr;
        PointSelection *selection = nullptr;
        std::function<bool()> comparisonShown;
        std::function<void(std::optional<double>)> minCoverChanged; // the views follow
    };
    explicit SurveyCommands(Parts parts, QObject *parent = nullptr);

    // "Статистика трассы..." and "Участки малой глубины..." into `load`,
    // "Минимальная глубина..." into `settings` before `before`.
    void addMenus(QMenu *load, QMenu *settings, QAction *before);

    std::optional<double> minCover() const { return m_minCover; }
    void applySettings(const IniDocument &settings);

    void showStatistics();
    void showSections();
    void askMinCover();

    // What the input box's answer means: none when refused; an empty inner
    // value turns the check off.
    static std::optional<std::optional<double>> parseMinCover(const QString &text);
    static QString minCoverPrompt();
    static QString minCoverRefusal();
    static QString noSectionsMessage();

private:
    void setMinCover(std::optional<double> metres, bool keep);
    void fillSections();

    Parts m_parts;
    std::optional<double> m_minCover;
    QAction *m_statistics = nullptr, *m_sections = nullptr, *m_minCoverItem = nullptr;
    QDialog *m_sectionsDialog = nullptr;
};
