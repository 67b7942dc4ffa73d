/*
 * The main window of the program. It builds the menu, the pane area (a map view stacked over an
 * offline picture, with the chart and profile beside it), the toggle button bar and the status
 * bar. It then wires helper objects for the instrument, tracks, maps, chart, point selection,
 * chainage, profile, survey, loading, export, report, printing and start-up files to each other
 * through lambdas that read and write its widgets. Work that needs the window on screen is
 * deferred: showEvent queues FormActivate once, which applies the saved settings, looks for the
 * instrument and starts opening files named at start. Until then Timer1Timer does nothing. Most
 * menu and button handlers forward to a helper inside guarded, which turns a std::exception into
 * showError. Closing is refused while a load, an instrument exchange or a database push is
 * running.
 */
#include "THIDtestForm.h"

#include "ChartPane.h"
#include "ChartScrollBar.h"
#include "InstrumentLink.h"
#include "LineChart.h"
#include "DatabasePushCommand.h"
#include "MapKindSwitch.h"
#include "MapPane.h"
#include "OfflineMapCommands.h"
#include "PointSelection.h"
#include "FilesAtStart.h"
#include "IniDocument.h"
#include "Lamp.h"
#include "MenuBarStyle.h"
#include "PageSetup.h"
#include "ProgramFolder.h"
#include "SettingsFile.h"
#include "StatusLabel.h"
#include "ChainageStatus.h"
#include "ProfilePane.h"
#include "ProfileWidget.h"
#include "SurveyCommands.h"
#include "TForm2.h"
#include "TForm3.h"
#include "TileSettings.h"
#include "JpegCodec.h"
#include "TrackFile.h"
#include "TrackFolders.h"
#include "TrackLoader.h"
#include "TrackSet.h"
#include "ReportCommand.h"
#include "TrackExportCommand.h"
#include "Printing.h"
#include "StandardMessages.h"
#include "TravikApplication.h"
#include "UserDialogs.h"

#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QMenuBar>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWebEngineView>

namespace {

// Builds a Tahoma font sized in pixels rather than points, so text keeps the same pixel height
// whatever the screen's DPI setting.
QFont tahoma(int pixels, bool bold = false)
{
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(pixels);
    f.setBold(bold);
    return f;
}

// Creates a named frame with no layout. A frame made without a parent gets one when the caller
// adds it to a layout or returns it to a layout that takes it.
QFrame *panel(const char *name, QWidget *parent = nullptr)
{
    auto *p = new QFrame(parent);
    p->setObjectName(QString::fromLatin1(name));
    return p;
}

// The small picture of the top-level item "Описание файла": a sheet with lines.
QIcon descriptionIcon()
{
    // Draws on a 16×16 transparent pixmap: a white sheet with a grey outline and three blue lines
    // at y = 4, 7 and 10. The loop stops there because the next step, 13, is past 12.
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setPen(QColor(60, 60, 60));
    p.setBrush(Qt::white);
    p.drawRect(2, 1, 11, 14);
    p.setPen(QColor(0, 0, 200));
    for (int y = 4; y <= 12; y += 3)
        p.drawLine(4, y, 11, y);
    return QIcon(pm);
}

// A menu caption shows "&" as a mnemonic; a description shows it as it is.
QString menuCaption(const QString &text)
{
    // Doubles every ampersand so a menu shows it literally instead of taking it as a mnemonic. For
    // example, "A&B" becomes "A&&B", which the menu draws as "A&B".
    QString t = text;
    return t.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

// Undoes menuCaption by turning each "&&" back into "&", so menuText(menuCaption(t)) gives t back
// for any t. A lone mnemonic "&" in a caption such as "&Open" is left in place.
QString menuText(const QString &caption)
{
    QString t = caption;
    return t.replace(QStringLiteral("&&"), QStringLiteral("&"));
}

} // namespace

// The construction order is required. The three build functions must run first, because
// PaneControls, the map parts and every lambda below hold pointers to the widgets they create.
// Several lambdas also reach helpers created further down (m_selection, m_loader, m_map). That
// only works because a lambda dereferences those members when it is called, not when it is built.
THIDtestForm::THIDtestForm(const BuildFlavour &flavour, HidLibrary &hid, QWidget *parent)
    : QMainWindow(parent), m_flavour(flavour)
{
    m_instrument = new InstrumentLink(hid, *this, this);
    m_tracks = new TrackSet(this);
    setObjectName(QStringLiteral("THIDtestForm"));
    setWindowTitle(QStringLiteral("Travik"));
    setFont(tahoma(11));
    resize(1024, 622);

    buildMenu();
    auto *central = new QWidget(this);
    auto *column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildPaneArea(), 1);
    column->addWidget(buildButtonBar());
    column->addWidget(buildStatusBar());
    setCentralWidget(central);

    // Timer1 fires every 10 ms for the whole run. Timer1Timer ignores each tick until the first
    // activation.
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(10);
    connect(Timer1, &QTimer::timeout, this, &THIDtestForm::Timer1Timer);
    Timer1->start();
    // The second 10 ms timer, which polls the map page for clicks, exists only when the flavour
    // uses a generated page. Only then is it created and started.
    if (m_flavour.usesGeneratedPage()) {
        Yandex_tmr = new QTimer(this);
        Yandex_tmr->setObjectName(QStringLiteral("Yandex_tmr"));
        Yandex_tmr->setInterval(10);
        connect(Yandex_tmr, &QTimer::timeout, this, &THIDtestForm::Yandex_tmrTimer);
        Yandex_tmr->start();
    }
    // P_S holds the page margins. FormActivate fills them from the settings, and currentSettings
    // reads them back when the settings are saved.
    P_S = new PageSetup(this);

    PaneControls controls;
    controls.window = this;
    controls.mapPane = Panel3;
    controls.chartPane = Panel4;
    controls.mapToggle = SpeedButton1;
    controls.chartToggle = SpeedButton2;
    controls.compare = SpeedButton7;
    controls.depth = SpeedButton6;
    controls.current = SpeedButton5;
    controls.eField = SpeedButton4;
    controls.hField = SpeedButton3;
    controls.interpolation = N13;
    controls.cursor = N14;
    m_chartPane = new ChartPane(Chart1, controls, *m_tracks, this);
    // Map events reach the rest of the window through these four hooks. Text goes to the status
    // label Label1 or to the offline label Label3, and clicks and hovers go to m_selection.
    // m_selection is only created further down, so these hooks must not be called before that.
    const MapPaneHooks mapHooks{[this](const QString &t) { Label1->setText(t); },
                                [this](const QString &t) { Label3->setText(t); },
                                [this](PointRef p) { m_selection->mapPointClicked(p); },
                                [this](PointRef p) { m_selection->mapPointHovered(p); }};
    // The settings are read here only for what the map pane needs at construction. FormActivate
    // reads the file again to apply the rest.
    const IniDocument settings = IniDocument::load(settingsFilePath());
    const TileSettings tiles = TileSettings::read(settings);
    // The identification bytes are "Travik/" followed by the last space-separated word of
    // versionText. For example, "version 2.1" gives "Travik/2.1".
    MapPaneParts parts{WebBrowser1, Panel6, mapHooks, systemConnectionTest(), m_flavour.usesGeneratedPage(),
                       programPath(QStringLiteral("Tiles")), tiles.addressTemplate,
                       "Travik/" + m_flavour.versionText.section(QLatin1Char(' '), -1).toLatin1(), tiles.mapFile,
                       tiles.cacheLimitBytes()};
    // The starting map kind comes from key Map in section Main. The four callbacks let the switch
    // put the form back onto its current pane, refuse work during a load, ask whether a comparison
    // exists (the compare button is enabled) and ask whether a load runs.
    m_maps = new MapKindSwitch(mapKindFromSetting(settings.readString(u"Main", u"Map", QString())), parts, *m_tracks,
                               {[this] { setMapPane(nullptr); }, [this] { return refusedWhileLoading(); },
                                [this] { return SpeedButton7->isEnabled(); }, [this] { return m_loader->loading(); }},
                               this);
    m_maps->addMenu(N4, N15);
    m_maps->addOfflineButton(Panel6);
    m_offlineMaps = new OfflineMapCommands({this, m_tracks, m_maps}, this);
    // The offline-map commands add their items to the menu that the map switch owns, so that menu
    // must exist before this call.
    m_offlineMaps->addMenu(m_maps->menu());
    m_selection = new PointSelection(*m_chartPane, *m_tracks, *m_maps->pane(),
                                     {[this](const QString &t) { Label1->setText(t); },
                                      [this] { return SpeedButton7->isEnabled() && SpeedButton7->isChecked(); }},
                                     this);
    // setMapPane dereferences m_selection, so this call must come after m_selection is created.
    // Passing null selects the switch's current pane.
    setMapPane(nullptr);
    m_chainage = new ChainageStatus(*m_tracks, [this](const QString &t) { ChainageLabel->setText(t); }, this);
    connect(m_selection, &PointSelection::pointerOver, this, [this](PointRef p) { m_chainage->setPointer(p); });
    connect(m_selection, &PointSelection::selectionChanged, this,
            [this] { m_chainage->setSelected(m_selection->current()); });
    connect(Chart1, &LineChart::pointerLeft, this, [this] { m_chainage->setPointer(std::nullopt); });
    // A comparison counts as shown only when the compare toggle is both enabled (a compared track
    // was loaded) and pressed.
    const auto comparisonShown = [this] { return SpeedButton7->isEnabled() && SpeedButton7->isChecked(); };
    m_profile = new ProfilePane(Profile1, *m_tracks, *m_chartPane, *m_selection,
                                {comparisonShown, [this](const QString &t) { m_chainage->setProfileText(t); }}, this);
    // When the survey commands change the minimum cover, the new value is pushed into all three
    // views that draw it: chart, profile and map. An empty optional is passed on unchanged.
    m_survey = new SurveyCommands({this, m_tracks, m_selection, comparisonShown,
                                   [this](std::optional<double> m) {
                                       m_chartPane->setMinCover(m);
                                       m_profile->setMinCover(m);
                                       m_maps->setMinCover(m);
                                   }},
                                  this);
    m_survey->addMenus(N1, N4, N15);
    // These callbacks are the loader's only way to touch the window: the browser, the progress
    // gauge, the frequency label, the description caption, the status text and dialogs.
    TrackLoader::View view;
    // m_browserHeld records that the loader hid the browser. Timer1Timer passes that on so the map
    // switch does not show the browser again in the middle of the load. Showing it also needs the
    // pane's consent.
    view.showBrowser = [this](bool on) {
        m_browserHeld = !on;
        WebBrowser1->setVisible(on && m_maps->pane()->mayShowView());
    };
    // A load of n steps maps to a gauge range of 0…n−1, so the last setGauge(n−1) fills the bar.
    // For n of 0 or 1, qMax keeps the range at 0…0. The gauge replaces Label1 until hideGauge.
    view.showGauge = [this](int n) {
        Gauge1->setRange(0, qMax(0, n - 1));
        Gauge1->setValue(0);
        Label1->hide();
        Gauge1->show();
    };
    view.setGauge = [this](int i) { Gauge1->setValue(i); };
    view.hideGauge = [this] {
        Gauge1->hide();
        Label1->show();
    };
    view.setFrequency = [this](const QString &t) { Label2->setText(t); };
    // The description caption passes through menuText and menuCaption, so an "&" in a file's
    // description shows as written and comes back unchanged.
    view.descriptionCaption = [this] { return menuText(N2->text()); };
    view.setDescriptionCaption = [this](const QString &t) { N2->setText(menuCaption(t)); };
    view.setStatus = [this](const QString &t) { Label1->setText(t); };
    view.showMessage = [](const QString &t) { userDialogs().showMessage(t); };
    view.askText = [](const QString &p, const QString &t) { return userDialogs().inputBox(p, t); };
    // Returns whichever pane m_map points to at the moment of the call, not the one current at
    // construction.
    view.map = [this]() -> MapPane & { return *m_map; };
    m_loader = std::make_unique<TrackLoader>(*m_chartPane, *m_tracks, view);
    m_export = std::make_unique<TrackExportCommand>(
        TrackExportCommand::Source{[this]() -> const LoadedTrack & { return m_tracks->main(); }});
    m_push = new DatabasePushCommand({[this](const QString &t) { Label1->setText(t); }}, this);
    // The report is given the compared track only when the comparison is shown and that track is
    // not empty. Otherwise it gets null and reports the main track alone.
    m_report = std::make_unique<ReportCommand>(ReportCommand::Source{
        [this]() -> const LoadedTrack & { return m_tracks->main(); },
        [this, comparisonShown] { return comparisonShown() && !m_tracks->compared().isEmpty() ? &m_tracks->compared() : nullptr; },
        [this] { return m_survey->minCover(); }, [this](const QString &t) { Label1->setText(t); },
        QStringLiteral("Travik ") + m_flavour.versionNumber()});
    Printing::Sources sources;
    sources.chartPicture = [this] { return Chart1->renderToImage(); };
    sources.map = [this]() -> MapPane & { return *m_map; };
    sources.titleTrackPath = [this] { return m_tracks->chosenMainPath(); };
    sources.offlinePicture = [this] { return Image1->pixmap().toImage(); };
    // With the map toggle released, the print is chart-only whatever the chart toggle says. With
    // it pressed, the chart toggle chooses between map and chart or map only.
    sources.panes = [this] {
        if (!SpeedButton1->isChecked())
            return PrintGeometry::Panes::ChartOnly;
        return SpeedButton2->isChecked() ? PrintGeometry::Panes::MapAndChart : PrintGeometry::Panes::MapOnly;
    };
    sources.pageSetup = P_S;
    m_printing = std::make_unique<Printing>(sources);
    // a load the user started meanwhile is not run into
    m_filesAtStart = new FilesAtStart({[this] { return m_map->readyForTrack() && !m_loader->loading(); },
                                       [this](const QString &path) {
                                           if (!refusedWhileLoading())
                                               openMainTrack(path);
                                       },
                                       [this](const QString &path) {
                                           if (!refusedWhileLoading())
                                               openComparedTrack(path);
                                       },
                                       [this] { return N8->isEnabled(); },
                                       [](const QString &text) { userDialogs().showMessage(text); }},
                                      this);
    connect(Chart1, &LineChart::pointerMoved, this, &THIDtestForm::Chart1MouseMove);
    connect(Chart1, &LineChart::pointPressed, this, &THIDtestForm::Chart1ClickSeries);
    // A keyboard step on the chart moves the selection, with any std::exception shown rather than
    // thrown out of the signal.
    connect(Chart1, &LineChart::stepRequested, this, [this](int d) { guarded([&] { m_selection->step(d); }); });

    // FormCreate runs last, once every helper it may rely on exists.
    FormCreate();
}

THIDtestForm::~THIDtestForm()
{
    // Closes the instrument device when the window is destroyed, whether or not the close went
    // through closeEvent.
    FormDestroy();
}

void THIDtestForm::setMapPane(MapPane *map)
{
    // A null argument means "the map switch's current pane". The selection is re-pointed each
    // time, so clicks and highlights follow the pane actually shown.
    m_map = map ? map : m_maps->pane();
    m_selection->setMap(*m_map);
}

void THIDtestForm::setDialogs(TForm2 *chooser, TForm3 *about)
{
    // Either dialog may be null. The load menus, the about item and currentSettings each check for
    // that.
    m_form2 = chooser;
    m_form3 = about;
}

void THIDtestForm::buildMenu()
{
    QMenuBar *bar = menuBar();
    bar->setObjectName(QStringLiteral("MainMenu1"));
    // The style is parented to the bar so it is freed with it. QWidget::setStyle does not take
    // ownership.
    auto *style = new MenuBarStyle;
    style->setParent(bar);
    bar->setStyle(style);
    auto menu = [&](const char *name, const QString &caption) {
        QMenu *m = bar->addMenu(caption);
        m->setObjectName(QString::fromLatin1(name));
        m->menuAction()->setObjectName(QString::fromLatin1(name));
        return m;
    };
    // Adds a named action whose triggered signal calls the given member handler on this window.
    auto item = [&](QMenu *m, const char *name, const QString &caption, void (THIDtestForm::*handler)()) {
        QAction *a = m->addAction(caption);
        a->setObjectName(QString::fromLatin1(name));
        connect(a, &QAction::triggered, this, handler);
        return a;
    };

    N1 = menu("N1", QStringLiteral(u"&Загрузить"));
    N6 = item(N1, "N6", QStringLiteral(u"&Синхронизация"), &THIDtestForm::N6Click);
    N7 = item(N1, "N7", QStringLiteral(u"&Из файла..."), &THIDtestForm::N7Click);
    N8 = item(N1, "N8", QStringLiteral(u"&Файл для сравнения..."), &THIDtestForm::N8Click);
    N18 = item(N1, "N18", QLatin1Char('&') + TrackExportCommand::caption(), &THIDtestForm::N18Click);
    N19 = item(N1, "N19", QLatin1Char('&') + DatabasePushCommand::caption(), &THIDtestForm::N19Click);
    // Synchronise, compare-file and export start disabled. setInstrumentFound, openMainTrack and
    // the aboutToShow check below enable them.
    N6->setEnabled(false);
    N8->setEnabled(false);
    N18->setEnabled(false);
    // Export availability is computed again each time the menu opens, so it follows the loaded
    // track without notifications.
    connect(N1, &QMenu::aboutToShow, this, [this] { N18->setEnabled(m_export->available()); });

    N3 = menu("N3", QStringLiteral(u"&Печать"));
    N9 = item(N3, "N9", QStringLiteral(u"&Печать"), &THIDtestForm::N9Click);
    N20 = item(N3, "N20", QStringLiteral(u"&Отчёт о трассе (PDF)..."), &THIDtestForm::N20Click);
    N20->setEnabled(false);
    // The report item is likewise enabled or disabled each time the print menu opens.
    connect(N3, &QMenu::aboutToShow, this, [this] { N20->setEnabled(m_report->available()); });
    N10 = item(N3, "N10", QStringLiteral(u"Настройка п&ринтера"), &THIDtestForm::N10Click);
    N17 = item(N3, "N17", QStringLiteral(u"Настройка &страницы"), &THIDtestForm::N17Click);

    N4 = menu("N4", QStringLiteral(u"&Настройка"));
    N13 = item(N4, "N13", QStringLiteral(u"&Интерполяция"), &THIDtestForm::N13Click);
    N14 = item(N4, "N14", QStringLiteral(u"&Курсор на графике"), &THIDtestForm::N14Click);
    // Qt inverts the tick before the handler runs; the handlers apply it.
    N13->setCheckable(true);
    N14->setCheckable(true);
    // These are only defaults. FormActivate overwrites both ticks from the saved settings.
    N13->setChecked(false);
    N14->setChecked(true);
    // The separator N15 is kept because m_maps->addMenu and m_survey->addMenus receive it with N4,
    // next to where their items go.
    N15 = N4->addSeparator();
    N15->setObjectName(QStringLiteral("N15"));
    N16 = item(N4, "N16", QStringLiteral(u"Информация о п&риборе"), &THIDtestForm::N16Click);
    // The instrument-information item stays disabled until setInstrumentFound reports a device.
    N16->setEnabled(false);

    N5 = menu("N5", QStringLiteral(u"По&мощь"));
    N11 = item(N5, "N11", QStringLiteral(u"&Описание"), &THIDtestForm::N11Click);
    N12 = item(N5, "N12", QStringLiteral(u"О &программе"), &THIDtestForm::N12Click);

    N7->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    N9->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
    N11->setShortcut(QKeySequence(Qt::Key_F1));

    // N2 sits directly on the menu bar rather than in a menu. The loader later replaces its
    // caption through view.setDescriptionCaption.
    N2 = bar->addAction(descriptionIcon(), QStringLiteral(u"Описание файла"));
    N2->setObjectName(QStringLiteral("N2"));
    connect(N2, &QAction::triggered, this, &THIDtestForm::N2Click);
}

// Panel3 keeps a fixed width of 505 and puts the browser and the offline panel Panel6 in the same
// grid cell, so one covers the other. Panel4 takes all the remaining width.
QWidget *THIDtestForm::buildPaneArea()
{
    auto *area = new QWidget;
    area->setObjectName(QStringLiteral("PaneArea"));
    auto *row = new QHBoxLayout(area);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    Panel3 = panel("Panel3");
    Panel3->setFixedWidth(505);
    auto *stack = new QGridLayout(Panel3);
    stack->setContentsMargins(0, 0, 0, 0);
    WebBrowser1 = new QWebEngineView(Panel3);
    WebBrowser1->setObjectName(QStringLiteral("WebBrowser1"));
    stack->addWidget(WebBrowser1, 0, 0);

    Panel6 = panel("Panel6", Panel3);
    Panel6->setAutoFillBackground(true);
    auto *offline = new QVBoxLayout(Panel6);
    offline->setContentsMargins(0, 0, 0, 0);
    Image1 = new QLabel(Panel6);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setScaledContents(true);
    // With the Ignored size policy the picture scales to the panel's size instead of forcing the
    // panel to the picture's size.
    Image1->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    offline->addWidget(Image1, 1);
    Label3 = new QLabel(QStringLiteral(u"Нет интернет соединения"), Panel6);
    Label3->setObjectName(QStringLiteral("Label3"));
    Label3->setFont(tahoma(16, true));
    QPalette red = Label3->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    Label3->setPalette(red);
    offline->addWidget(Label3);
    // temp_img exists only in the generated-page flavour and stays hidden.
    if (m_flavour.usesGeneratedPage()) {
        temp_img = new QLabel(Panel6);
        temp_img->setObjectName(QStringLiteral("temp_img"));
        temp_img->hide();
    }
    stack->addWidget(Panel6, 0, 0);
    // The offline panel starts hidden, so the browser is what shows at first.
    Panel6->hide();
    // docked left: alone in the row it would otherwise be centred
    row->addWidget(Panel3, 0, Qt::AlignLeft);

    // A 3-pixel spacer between the map and the chart, hidden at start.
    Splitter1 = panel("Splitter1");
    Splitter1->setFixedWidth(3);
    Splitter1->hide();
    row->addWidget(Splitter1);

    Panel4 = panel("Panel4");
    auto *chartBox = new QVBoxLayout(Panel4);
    chartBox->setContentsMargins(0, 0, 0, 0);
    Chart1 = new LineChart(Panel4);
    Chart1->setObjectName(QStringLiteral("Chart1"));
    chartBox->addWidget(Chart1);
    auto *chartScroll = new ChartScrollBar(Chart1, Panel4);
    chartScroll->setObjectName(QStringLiteral("ScrollBar1"));
    chartBox->addWidget(chartScroll);
    // The profile has a fixed height of 170 pixels. Its visibility follows ProfileButton through
    // the toggled connection in buildButtonBar.
    Profile1 = new ProfileWidget(Panel4);
    Profile1->setObjectName(QStringLiteral("Profile1"));
    Profile1->setFixedHeight(170);
    chartBox->addWidget(Profile1);
    row->addWidget(Panel4, 1);
    return area;
}

// Every toggle starts pressed, with a fixed width and a height of 32 pixels.
QToolButton *THIDtestForm::toggle(const char *name, const QString &caption, int width, const QColor &color,
                                  QWidget *parent)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setText(caption);
    b->setCheckable(true);
    b->setChecked(true);
    b->setFixedSize(width, 32);
    b->setFont(tahoma(11, true));
    // An invalid colour, as passed by {}, falls back to the window's text colour, so the caption
    // colour is always defined.
    const QColor text = color.isValid() ? color : palette().color(QPalette::WindowText);
    QPalette pal = b->palette();
    pal.setColor(QPalette::ButtonText, text);
    b->setPalette(pal);
    // A pressed toggle must be told from a released one at a glance.
    b->setStyleSheet(QStringLiteral("QToolButton { color: %1; background: #f4f4f4; border: 1px solid #9a9a9a;"
                                    " border-radius: 2px; }"
                                    "QToolButton:checked { background: #c6d6ec; border: 1px solid #4d6a94; }"
                                    "QToolButton:disabled { color: #a0a0a0; }")
                         .arg(text.name()));
    return b;
}

QWidget *THIDtestForm::buildButtonBar()
{
    Panel2 = panel("Panel2");
    Panel2->setFixedHeight(41);
    auto *row = new QHBoxLayout(Panel2);
    row->setContentsMargins(4, 4, 0, 4);
    row->setSpacing(2);
    SpeedButton1 = toggle("SpeedButton1", QStringLiteral(u"Карта"), 54, {}, Panel2);
    SpeedButton2 = toggle("SpeedButton2", QStringLiteral(u"График"), 55, {}, Panel2);
    SpeedButton7 = toggle("SpeedButton7", m_flavour.compareCaption, m_flavour.compareButtonWidth, {}, Panel2);
    // The compare toggle stays disabled until openComparedTrack enables it. comparisonShown and
    // the report both read that enabled state.
    SpeedButton7->setEnabled(false);
    ProfileButton = toggle("ProfileButton", QStringLiteral(u"Профиль"), 66, {}, Panel2);
    row->addWidget(SpeedButton1);
    row->addWidget(SpeedButton2);
    // ProfileButton is placed before SpeedButton7 in the row even though it is created after it.
    row->addWidget(ProfileButton);
    row->addWidget(SpeedButton7);
    row->addStretch(1);
    // The Scan button is hidden but still connected. FormActivate calls its handler directly to
    // look for the instrument.
    ScanBut = new QPushButton(QStringLiteral("Scan"), Panel2);
    ScanBut->setObjectName(QStringLiteral("ScanBut"));
    ScanBut->hide();
    connect(ScanBut, &QPushButton::clicked, this, &THIDtestForm::ScanButClick);
    row->addWidget(ScanBut);

    Panel5 = panel("Panel5", Panel2);
    // The right-hand group has a fixed width of 422 pixels and holds the frequency readout and the
    // four measurement toggles.
    Panel5->setFixedWidth(422);
    auto *right = new QHBoxLayout(Panel5);
    right->setContentsMargins(0, 0, 4, 0);
    right->setSpacing(2);
    Label2 = new QLabel(Panel5);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setFont(tahoma(21, true));
    Label2->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Label2->setTextFormat(Qt::PlainText);
    right->addWidget(Label2, 1);
    SpeedButton6 = toggle("SpeedButton6", QStringLiteral(u"Глубина"), 55, {}, Panel5);
    SpeedButton5 = toggle("SpeedButton5", QStringLiteral(u"Ток"), 55, QColor(0, 0, 255), Panel5);
    SpeedButton4 = toggle("SpeedButton4", QStringLiteral(u"Е-поле"), 55, QColor(255, 0, 0), Panel5);
    SpeedButton3 = toggle("SpeedButton3", QStringLiteral(u"Н-поле"), 55, QColor(0, 128, 0), Panel5);
    for (QToolButton *b : {SpeedButton6, SpeedButton5, SpeedButton4, SpeedButton3})
        right->addWidget(b);
    row->addWidget(Panel5);

    // These handlers use clicked rather than toggled, so only a user's click reaches them, never a
    // setChecked from code.
    connect(SpeedButton1, &QToolButton::clicked, this, &THIDtestForm::SpeedButton1Click);
    connect(SpeedButton2, &QToolButton::clicked, this, &THIDtestForm::SpeedButton2Click);
    connect(SpeedButton3, &QToolButton::clicked, this, &THIDtestForm::SpeedButton3Click);
    connect(SpeedButton4, &QToolButton::clicked, this, &THIDtestForm::SpeedButton4Click);
    connect(SpeedButton5, &QToolButton::clicked, this, &THIDtestForm::SpeedButton5Click);
    connect(SpeedButton6, &QToolButton::clicked, this, &THIDtestForm::SpeedButton6Click);
    connect(SpeedButton7, &QToolButton::clicked, this, &THIDtestForm::SpeedButton7Click);
    // ProfileButton uses toggled instead, so FormActivate's setChecked from the settings also
    // shows or hides the profile.
    connect(ProfileButton, &QToolButton::toggled, this, [this](bool on) { Profile1->setVisible(on); });
    return Panel2;
}

QWidget *THIDtestForm::buildStatusBar()
{
    Panel1 = panel("Panel1");
    Panel1->setFixedHeight(22);
    Panel1->setFrameShape(QFrame::StyledPanel);
    auto *row = new QHBoxLayout(Panel1);
    row->setContentsMargins(1, 1, 1, 1);
    row->setSpacing(4);
    usb_dev = new Lamp(Panel1);
    usb_dev->setObjectName(QStringLiteral("usb_dev"));
    // The lamp starts red. setInstrumentFound turns it green when a device is found.
    usb_dev->setColor(Qt::red);
    row->addWidget(usb_dev);
    Label1 = new StatusLabel(Panel1);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setFont(tahoma(15));
    // A long readout is fitted into the window's width; it must never widen the window.
    Label1->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(Label1, 1);
    ChainageLabel = new QLabel(Panel1);
    ChainageLabel->setObjectName(QStringLiteral("ChainageLabel"));
    ChainageLabel->setFont(tahoma(15));
    ChainageLabel->setTextFormat(Qt::PlainText);
    ChainageLabel->setFixedWidth(260);
    ChainageLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(ChainageLabel);
    Gauge1 = new QProgressBar(Panel1);
    Gauge1->setObjectName(QStringLiteral("Gauge1"));
    Gauge1->setTextVisible(false);
    // The hidden gauge takes Label1's place in the row during a load. The loader's showGauge and
    // hideGauge swap the two.
    Gauge1->hide();
    row->addWidget(Gauge1, 1);
    return Panel1;
}

// ---- lifecycle ------------------------------------------------------------

void THIDtestForm::FormCreate()
{
    // The link starts with the device marked closed before its callbacks are registered. mkpath
    // creates the traces folder with any missing parents and does nothing if it already exists.
    m_instrument->transport().DeviceOpen = false;
    m_instrument->registerCallbacks();
    QDir().mkpath(tracesFolder());
}

bool THIDtestForm::event(QEvent *event)
{
    // The browser view makes Qt recreate the native window once it renders;
    // the new window does not carry the maximised state, so ask again.
    if (event->type() == QEvent::WinIdChange && isVisible() && isMaximized()) {
        // The fix is queued so it runs after the current event. The window still reads as
        // maximised, so it is set to no state first; otherwise asking for the maximised state
        // would change nothing.
        QMetaObject::invokeMethod(
            this,
            [this] {
                setWindowState(Qt::WindowNoState);
                setWindowState(Qt::WindowMaximized);
            },
            Qt::QueuedConnection);
    }
    return QMainWindow::event(event);
}

void THIDtestForm::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (!m_activated) {
        // Once per run: returning from a modal window is no new activation.
        m_activated = true;
        // Queued, so FormActivate runs after the show event has returned and the window is on
        // screen.
        QMetaObject::invokeMethod(this, &THIDtestForm::FormActivate, Qt::QueuedConnection);
    }
}

void THIDtestForm::FormActivate()
{
    // The count rises even when map preparation fails below. That releases Timer1Timer and lets
    // openAtStart start its files directly.
    ++m_activations;
    QString error;
    // If the map cannot be prepared, settings are not applied, no instrument scan runs and the
    // start-up files are not opened.
    if (!m_maps->activate(&error)) {
        // a map that cannot be prepared stops the rest of the activation
        userDialogs().showMessage(error);
        return;
    }
    const IniDocument settings = IniDocument::load(settingsFilePath());
    const Settings s = readSettings(settings);
    m_maps->applySettings(settings);
    m_offlineMaps->applySettings(settings);
    // The settings are applied before SetupChart, so the chart is set up with the saved
    // interpolation and cursor ticks.
    N13->setChecked(s.interpolation);
    N14->setChecked(s.crosshair);
    P_S->marginRight = s.marginRight;
    P_S->marginLeft = s.marginLeft;
    P_S->marginTop = s.marginTop;
    P_S->marginBottom = s.marginBottom;
    if (m_form2)
        m_form2->setAllTrackFiles(s.allTrackFiles);
    ProfileButton->setChecked(s.profile);
    m_survey->applySettings(settings);
    SetupChart();
    ScanButClick();
    // The start-up files come last, after the scan, so they open into a fully set-up window.
    m_filesAtStart->start();
}

void THIDtestForm::openAtStart(const QStringList &files)
{
    // Before the first activation the files are only stored and FormActivate starts them. After it
    // they start at once.
    m_filesAtStart->setFiles(files);
    if (m_activations > 0) // handed over by a later start on the same data folder
        m_filesAtStart->start();
}

void THIDtestForm::closeEvent(QCloseEvent *event)
{
    // Each busy check keeps the window open with a message. Otherwise the window would close while
    // code is still waiting inside its event processing.
    if (m_loader->loading()) {
        // the load runs inside this window's events: let it finish first
        userDialogs().showMessage(TrackLoader::busyMessage());
        event->ignore();
        return;
    }
    if (m_instrument->busy()) {
        // an exchange waits inside this window's events too
        userDialogs().showMessage(ReportTransport::busyMessage());
        event->ignore();
        return;
    }
    if (m_push->running()) {
        // the push's wait runs inside this window's events as well
        userDialogs().showMessage(DatabasePushCommand::busyMessage());
        event->ignore();
        return;
    }
    // Only when nothing is running may FormCloseQuery save the settings and decide whether the
    // window closes.
    if (FormCloseQuery())
        event->accept();
    else
        event->ignore();
}

void THIDtestForm::endAtSignal()
{
    // Nobody may be there to answer a question about it: what can be kept is
    // kept, the rest is given up.
    QString error;
    // The error text from a failed write is dropped, since no one is asked about it.
    writeSettings(settingsFilePath(), currentSettings(), &error);
    m_maps->close();
}

Settings THIDtestForm::currentSettings() const
{
    Settings s;
    s.interpolation = N13->isChecked();
    s.crosshair = N14->isChecked();
    s.marginRight = P_S->marginRight;
    s.marginLeft = P_S->marginLeft;
    s.marginTop = P_S->marginTop;
    s.marginBottom = P_S->marginBottom;
    // Without a chooser dialog, the value already in the file is kept, so saving does not
    // overwrite it with a default.
    s.allTrackFiles = m_form2 ? m_form2->allTrackFiles() : readSettings(settingsFilePath()).allTrackFiles;
    s.profile = ProfileButton->isChecked();
    return s;
}

bool THIDtestForm::FormCloseQuery()
{
    QString error;
    // If the settings cannot be written, the user sees the error and is asked whether to close
    // anyway. Answering no keeps the window open.
    if (!writeSettings(settingsFilePath(), currentSettings(), &error)) {
        userDialogs().showMessage(error);
        // a window that could never be closed would leave only killing it
        if (!userDialogs().askYesNo(closeWithoutSettingsQuestion()))
            return false;
    }
    // The maps are closed only once the close is certain.
    m_maps->close();
    return true;
}

void THIDtestForm::FormDestroy()
{
    m_instrument->closeDevice();
}

void THIDtestForm::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    // The chart pane lays out its panes again after every size change.
    LayoutPanes();
}

void THIDtestForm::LayoutPanes()
{
    m_chartPane->LayoutPanes();
}

void THIDtestForm::SetupChart()
{
    m_chartPane->SetupChart();
}

// ---- handlers -------------------------------------------------------------

template <class F>
void THIDtestForm::guarded(F &&command)
{
    // Only exceptions derived from std::exception are caught and shown. Any other kind passes on
    // to the caller.
    try {
        command();
    } catch (const std::exception &e) {
        showError(e);
    }
}

void THIDtestForm::setInstrumentFound(bool found)
{
    // Found means a green lamp with synchronise and instrument information enabled. Not found
    // means red with both disabled.
    usb_dev->setColor(found ? QColor(0, 128, 0) : QColor(Qt::red));
    N6->setEnabled(found);
    N16->setEnabled(found);
}

void THIDtestForm::setStatusText(const QString &text)
{
    Label1->setText(text);
}

void THIDtestForm::setLoadMenuAvailable(bool available)
{
    // Hides the whole load menu as well as disabling it.
    N1->menuAction()->setVisible(available);
    N1->menuAction()->setEnabled(available);
}

void THIDtestForm::showMessage(const QString &text)
{
    userDialogs().showMessage(text);
}

QString THIDtestForm::askText(const QString &prompt, const QString &preset)
{
    // the instrument takes a cancelled box as the offered name
    return userDialogs().inputBox(prompt, preset).value_or(preset);
}

bool THIDtestForm::refusedWhileLoading()
{
    // Returns true, after showing the busy message, only while a load runs. Callers then drop
    // their command.
    if (!m_loader->loading())
        return false;
    userDialogs().showMessage(TrackLoader::busyMessage());
    return true;
}

void THIDtestForm::showOfflinePicture(const QString &trackPath)
{
    // A preview that is missing or does not decode (within the decoder's bounds) gives the no-preview picture.
    QImage picture = jpeg::load(previewPicture(trackPath));
    // If the fallback picture cannot be loaded either, the pixmap is set from a null image.
    if (picture.isNull())
        picture = jpeg::load(mediaPath(QStringLiteral("no_previev.jpg")));
    Image1->setPixmap(QPixmap::fromImage(picture));
}

void THIDtestForm::N6Click()
{
    if (refusedWhileLoading())
        return;
    guarded([this] { m_instrument->synchronise(); });
}

void THIDtestForm::N7Click()
{
    if (refusedWhileLoading() || !m_form2)
        return;
    // An empty path from the chooser opens nothing.
    const QString path = m_form2->choose();
    if (!path.isEmpty())
        openMainTrack(path);
}

void THIDtestForm::openMainTrack(const QString &path)
{
    guarded([&] {
        // With this habit the compare toggle does not show or hide the comparison. Instead, a new
        // main track clears it from the chart and the map and disables the toggle until another
        // compared file loads.
        if (!m_map->habits().compareShowsOrHides) {
            // the comparison leaves the view; its points stay in their store
            m_chartPane->hideCompared();
            SpeedButton7->setEnabled(false);
            try {
                m_map->ya_clear1();
            } catch (const TravikError &) {
                // a page not ready yet has no compared track to remove
            }
        }
        // Forgetting the last click lets the first click on the new track register even if it
        // lands on a point with the same name as the previous one.
        m_maps->pane()->forgetLastClick(); // a click on the new track's point of that name counts
        // The description command and printing go by the file chosen, once its
        // load is over, whatever became of it.
        struct Chosen {
            TrackSet &tracks;
            const QString &path;
            // The destructor runs when the lambda is left, whether LoadTrack returns or throws, so
            // the chosen path is recorded either way. The path reference is the function's
            // argument, which outlives the lambda.
            ~Chosen() { tracks.setChosenMainPath(path); }
        } chosen{*m_tracks, path};
        m_loader->LoadTrack(path, TrackSlot::Main);
        // The preview and the compare-file item are reached only when LoadTrack did not throw.
        showOfflinePicture(path);
        N8->setEnabled(true);
    });
}

void THIDtestForm::N8Click()
{
    if (refusedWhileLoading() || !m_form2)
        return;
    const QString path = m_form2->choose();
    if (!path.isEmpty())
        openComparedTrack(path);
}

void THIDtestForm::openComparedTrack(const QString &path)
{
    guarded([&] {
        struct Enable {
            THIDtestForm *w;
            // The destructor runs on return and on a throw, so after any attempt to load a
            // compared file the compare toggle is enabled and the profile is rebuilt.
            ~Enable()
            {
                w->SpeedButton7->setEnabled(true);
                if (!w->m_map->habits().compareShowsOrHides)
                    w->m_chartPane->showComparedByToggles();
                w->m_profile->rebuild(); // the comparison is shown from now on
            }
        } enable{this};
        // The compared file loads into its own slot and leaves the main track as it is.
        m_loader->LoadTrack(path, TrackSlot::Compared);
    });
}

void THIDtestForm::N9Click()
{
    if (refusedWhileLoading())
        return;
    guarded([this] { m_printing->print(); });
}

void THIDtestForm::N10Click()
{
    guarded([this] { m_printing->printerSetup(); });
}

void THIDtestForm::N17Click()
{
    guarded([this] { m_printing->pageSetup(); });
}

void THIDtestForm::N13Click()
{
    // The chart pane reads the tick directly from N13, which it received as its interpolation
    // control.
    m_chartPane->interpolationChanged();
}

void THIDtestForm::N14Click()
{
    // Likewise reads the tick from N14, its cursor control.
    m_chartPane->cursorChanged();
}

void THIDtestForm::N16Click()
{
    guarded([this] { m_instrument->readInformation(); });
}

void THIDtestForm::N2Click()
{
    // The loader describes the file it loaded. The caption it may set comes through
    // view.setDescriptionCaption.
    guarded([this] { m_loader->describe(); });
}

void THIDtestForm::N18Click()
{
    // Export, database push and report are each refused while a load runs.
    if (!refusedWhileLoading())
        guarded([this] { m_export->run(); });
}

void THIDtestForm::N19Click()
{
    if (!refusedWhileLoading())
        guarded([this] { m_push->run(); });
}

void THIDtestForm::N20Click()
{
    if (!refusedWhileLoading())
        guarded([this] { m_report->run(); });
}

void THIDtestForm::SpeedButton1Click()
{
    m_chartPane->mapToggleClicked();
}

void THIDtestForm::SpeedButton2Click()
{
    m_chartPane->chartToggleClicked();
}

void THIDtestForm::SpeedButton3Click()
{
    m_chartPane->measurementToggled(ChartPane::Measurement::HField);
}

void THIDtestForm::SpeedButton4Click()
{
    m_chartPane->measurementToggled(ChartPane::Measurement::EField);
}

void THIDtestForm::SpeedButton5Click()
{
    m_chartPane->measurementToggled(ChartPane::Measurement::Current);
}

void THIDtestForm::SpeedButton6Click()
{
    m_chartPane->measurementToggled(ChartPane::Measurement::Depth);
}

void THIDtestForm::SpeedButton7Click()
{
    // With the showOrHide habit the toggle's new state drives both views. The profile is rebuilt
    // because it draws the comparison too, and only the map call can throw.
    if (m_map->habits().compareShowsOrHides) {
        // the comparison on or off, on the chart and on the map
        const bool on = SpeedButton7->isChecked();
        m_chartPane->showCompared(on);
        m_profile->rebuild();
        guarded([&] { m_map->showCompared(on); });
        return;
    }
    // With the other habit, the pressed and released states each trigger one of the pane's two pan
    // calls.
    guarded([this] { SpeedButton7->isChecked() ? m_map->ya_pan() : m_map->ya_pan1(); });
}

void THIDtestForm::ScanButClick()
{
    // Asks the instrument link to look for a device, and shows any std::exception the search
    // throws.
    guarded([this] { m_instrument->detect(); });
}

void THIDtestForm::Timer1Timer()
{
    if (m_activations == 0)
        return; // the map follows the connection once the window is active
    // what a running load hid stays hidden until the load shows it again
    m_maps->Timer1Timer(m_browserHeld && m_loader->loading());
}

void THIDtestForm::Yandex_tmrTimer()
{
    // The map pane is polled for clicks on every tick of the 10 ms timer. An exception from the
    // pane is shown rather than stopping the timer's handler.
    guarded([this] { m_maps->pane()->pollClicks(); });
}

void THIDtestForm::Chart1MouseMove(int, int, double xValue)
{
    // Only the value on the x axis is used. The two pixel coordinates are ignored.
    m_selection->pointerMoved(xValue);
}

void THIDtestForm::Chart1ClickSeries(int series, int index)
{
    // A pressed point is identified by its series and its index within that series.
    guarded([&] { m_selection->pointPressed(series, index); });
}

void THIDtestForm::N11Click()
{
    // The manual is looked for next to the delivered files. A missing file and a file that fails
    // to open each get their own message.
    const QString manual = deliveredPath(QStringLiteral("Travik.pdf"));
    if (!QFile::exists(manual))
        userDialogs().showMessage(manualMissingMessage(manual));
    else if (!userDialogs().openExternal(QUrl::fromLocalFile(manual)))
        userDialogs().showMessage(manualNotOpenedMessage(manual));
}

void THIDtestForm::N12Click()
{
    // The about dialog runs modally, and only if setDialogs supplied one.
    if (m_form3)
        m_form3->exec();
}
