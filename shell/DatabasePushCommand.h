#pragma once

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>

// "Загрузить" → "Отправить в базу данных...": every track of every instrument
// folder to the team's PostGIS database (gis/DatabasePush.h). The connection
// is the key Database of Travik.ini; when it is missing the input box asks for
// it, and the answer is kept once it has connected. The push runs on a worker
// thread while the window goes on; the status text shows the progress and a
// message the summary.
class DatabasePushCommand : public QObject
{
    Q_OBJECT
public:
    struct View {
        std::function<void(const QString &)> setStatus;
    };
    explicit DatabasePushCommand(View view, QObject *parent = nullptr);
    // A push under way is stopped between two points and waited for.
    ~DatabasePushCommand() override;

    static QString caption();          // the menu item
    static QString connectionPrompt(); // the input box's question
    static QString busyMessage();      // a second push while one runs
    static QString progressText(int done, int total);

    bool running() const { return m_running; }
    void run();

private:
    View m_view;
    std::atomic<bool> m_cancel{false};
    bool m_running = false;
};
