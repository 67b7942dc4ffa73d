#pragma once

#include <QString>
#include <QStringList>

// A throwaway PostgreSQL 15 cluster with PostGIS, for the tests and the
// benchmarks: made by initdb in a temporary folder, listening on a Unix socket
// in that folder only (no TCP), a database "travik" with the extension. Run as
// the user postgres when this process is root. Stopped and removed by its
// destructor, and by a watcher process if this one dies first (a crash under a
// sanitizer leaves no server running).
class PgCluster
{
public:
    PgCluster() = default;
    ~PgCluster();
    PgCluster(const PgCluster &) = delete;
    PgCluster &operator=(const PgCluster &) = delete;

    // Makes and starts the cluster; false with the reason.
    bool start(QString *error);
    // Stops the server, keeping the cluster, and starts it again.
    bool stopServer();
    bool startServer();

    // A new empty database with PostGIS.
    bool createDatabase(const QString &name, QString *error = nullptr);
    // GDAL's connection to a database of the cluster.
    QString connection(const QString &database = QStringLiteral("travik")) const;
    // psql -At: the rows of a statement, fields separated by '|'; ok false on an error.
    QString psql(const QString &sql, bool *ok = nullptr, const QString &database = QStringLiteral("travik")) const;

    // The folder of the server's binaries; empty when PostgreSQL 15 is not installed.
    static QString binaries();

private:
    bool run(const QString &program, const QStringList &args, QString *output = nullptr, bool asServerUser = true) const;
    QString m_dir;
};
