#pragma once

#include <QObject>
#include <QStringList>

#include <optional>

class QLocalServer;

// One running program per data folder, travik or travik-gmap alike: both keep
// Travik.ini, Traces and the map page there, and two of them would undo each
// other's settings and scratch files. A later start on the same folder hands
// its track files to the running program over a local socket and ends.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    enum class Outcome {
        Serving,      // no other program has the folder: this one runs and listens
        HandedOver,   // the running one took the files; this one ends
        NotAnswering, // a program has the folder but did not take the files
        Unguarded,    // no socket could be set up: this one runs without one
    };

    explicit SingleInstance(QObject *parent = nullptr);
    ~SingleInstance() override;

    // `files` are made absolute here: the running program has another working folder.
    Outcome claim(const QString &dataFolder, const QStringList &files);

    // The socket's path for a data folder: a hash of its canonical path in the
    // user's runtime folder, so that other users cannot reach it.
    static QString serverPath(const QString &dataFolder);

    // The message: a 4-byte big-endian length, then the payload (a tag and the
    // paths, each after a NUL). decode() takes the payload and refuses
    // anything but at most two absolute UTF-8 paths.
    static QByteArray encode(const QStringList &files);
    static std::optional<QStringList> decode(const QByteArray &payload);
    static constexpr int kMaxPayload = 64 * 1024;

    static QString notAnsweringMessage(const QString &dataFolder);

signals:
    // A later start's files (none: only bring the window forward).
    void filesHanded(const QStringList &files);

private:
    void serveOne();

    QLocalServer *m_server = nullptr;
};
