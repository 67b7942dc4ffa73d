#pragma once

#include <QObject>
#include <QStringList>

#include <functional>

class QTimer;

// The track files named on the command line, opened once the map can take
// them (or after a while without it, when the loader tells what is missing).
class FilesAtStart : public QObject
{
    Q_OBJECT
public:
    struct Hooks {
        std::function<bool()> mapReady;
        std::function<void(const QString &)> openMain;
        std::function<void(const QString &)> openCompared;
        std::function<bool()> comparedAllowed; // a main track is there
        std::function<void(const QString &)> showMessage;
    };
    FilesAtStart(Hooks hooks, QObject *parent = nullptr);

    void setFiles(const QStringList &files) { m_files = files; }
    // Opens them now if the map is ready, else when it is.
    void start();

    static QString notFoundMessage(const QString &path);
    static QString notATrackFileMessage(const QString &path);

private:
    void poll();
    void open();

    Hooks m_hooks;
    QStringList m_files;
    QTimer *m_timer = nullptr;
    int m_polls = 0;
};
