/*
 * Runs a throwaway PostgreSQL 15 server from the system binaries. start makes a temporary folder
 * and spawns a detached watcher that stops the server and deletes the folder once this process is
 * gone. It then runs initdb, appends settings for socket-only access without durability, starts
 * the server and creates the travik database with PostGIS. Every tool goes through run, which
 * switches to the postgres user when this process is root.
 */
#include "PgCluster.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>

#include <pwd.h>
#include <unistd.h>

namespace {

constexpr int kPort = 5432; // names the socket file only: nothing listens on TCP

bool asRoot()
{
    return ::geteuid() == 0;
}

} // namespace

QString PgCluster::binaries()
{
    // Only this fixed path is checked, and both initdb and pg_ctl must be present there.
    const QString bin = QStringLiteral("/usr/lib/postgresql/15/bin");
    return QFile::exists(bin + QStringLiteral("/initdb")) && QFile::exists(bin + QStringLiteral("/pg_ctl")) ? bin : QString();
}

bool PgCluster::run(const QString &program, const QStringList &args, QString *output, bool asServerUser) const
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.setWorkingDirectory(m_dir); // the server's user may not enter ours
    if (asServerUser && asRoot())
        p.start(QStringLiteral("runuser"), QStringList{"-u", "postgres", "--", program} + args);
    else
        p.start(program, args);
    // Output is read before any kill so that a hung tool's messages still reach the caller; a
    // timeout always counts as failure.
    const bool finished = p.waitForFinished(120000);
    if (output)
        *output = QString::fromUtf8(p.readAll());
    if (!finished) {
        p.kill();
        p.waitForFinished();
    }
    return finished && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

bool PgCluster::start(QString *error)
{
    const auto failed = [&](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    const QString bin = binaries();
    if (bin.isEmpty())
        return failed(QStringLiteral("PostgreSQL 15 is missing: run scripts/install-deps.sh"));
    QByteArray dir = QFile::encodeName(QDir::tempPath() + QStringLiteral("/travik-pg-XXXXXX"));
    // mkdtemp replaces the XXXXXX in place, so dir then names the folder it created.
    if (!::mkdtemp(dir.data()))
        return failed(QStringLiteral("no temporary folder"));
    m_dir = QFile::decodeName(dir);
    if (asRoot()) {
        const passwd *pg = ::getpwnam("postgres");
        // As root, the server runs as postgres and must own the folder it writes into.
        if (!pg || ::chown(dir.constData(), pg->pw_uid, pg->pw_gid) != 0)
            return failed(QStringLiteral("no user postgres to run the server"));
    }
    // Whatever happens to this process, the server goes with it.
    const QString stopCommand = asRoot() ? QStringLiteral("runuser -u postgres -- \"$3\"") : QStringLiteral("\"$3\"");
    // The watcher gets the parent pid, the folder and pg_ctl as $1, $2 and $3 ($0 is its name). It
    // polls kill -0 every second, then stops any server in the data folder and removes the folder.
    QProcess::startDetached(
        QStringLiteral("/bin/sh"),
        {QStringLiteral("-c"),
         QStringLiteral("while kill -0 \"$1\" 2>/dev/null; do sleep 1; done; "
                        "if [ -d \"$2/data\" ]; then %1 -D \"$2/data\" -m immediate stop >/dev/null 2>&1; fi; "
                        "rm -rf \"$2\"")
             .arg(stopCommand),
         QStringLiteral("travik-pg-watch"), QString::number(QCoreApplication::applicationPid()), m_dir,
         bin + QStringLiteral("/pg_ctl")});

    QString out;
    if (!run(bin + QStringLiteral("/initdb"), {"-D", m_dir + "/data", "-U", "postgres", "--auth=trust", "-E", "UTF8",
                                               "--locale=C.UTF-8", "--no-sync"},
             &out))
        return failed(QStringLiteral("initdb: ") + out);
    // the socket in our folder, no TCP; a test database needs no durability
    QFile conf(m_dir + QStringLiteral("/data/postgresql.conf"));
    // The settings are appended, so they override any of the same keys earlier in the file that
    // initdb wrote.
    if (!conf.open(QIODevice::Append))
        return failed(QStringLiteral("postgresql.conf"));
    conf.write(QStringLiteral("\nlisten_addresses = ''\nunix_socket_directories = '%1'\nport = %2\n"
                              "fsync = off\nsynchronous_commit = off\nfull_page_writes = off\n")
                   .arg(m_dir)
                   .arg(kPort)
                   .toUtf8());
    conf.close();
    if (!startServer())
        return failed(QStringLiteral("pg_ctl start failed: ") + QString::fromUtf8([&] {
                          QFile log(m_dir + QStringLiteral("/log"));
                          return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
                      }()));
    return createDatabase(QStringLiteral("travik"), error);
}

bool PgCluster::startServer()
{
    return run(binaries() + QStringLiteral("/pg_ctl"),
               {"-D", m_dir + "/data", "-l", m_dir + "/log", "-w", "-t", "60", "start"});
}

bool PgCluster::stopServer()
{
    return run(binaries() + QStringLiteral("/pg_ctl"), {"-D", m_dir + "/data", "-w", "-t", "60", "-m", "fast", "stop"});
}

bool PgCluster::createDatabase(const QString &name, QString *error)
{
    bool ok = false;
    // The name goes into the SQL unquoted, so it must be a plain identifier; the statement runs in
    // the postgres database because the new one does not exist yet.
    const QString out = psql(QStringLiteral("CREATE DATABASE %1").arg(name), &ok, QStringLiteral("postgres"));
    QString out2;
    if (ok)
        out2 = psql(QStringLiteral("CREATE EXTENSION postgis"), &ok, name);
    if (!ok && error)
        *error = QStringLiteral("creating the database: ") + out + out2;
    return ok;
}

QString PgCluster::connection(const QString &database) const
{
    return QStringLiteral("PG:host=%1 port=%2 dbname=%3 user=postgres").arg(m_dir).arg(kPort).arg(database);
}

QString PgCluster::psql(const QString &sql, bool *ok, const QString &database) const
{
    QString out;
    const bool done = run(binaries() + QStringLiteral("/psql"),
                          {"-X", "-q", "-At", "-v", "ON_ERROR_STOP=1", "-h", m_dir, "-p", QString::number(kPort), "-U",
                           "postgres", "-d", database, "-c", sql},
                          &out, false);
    if (ok)
        *ok = done;
    return out.trimmed();
}

PgCluster::~PgCluster()
{
    if (m_dir.isEmpty())
        return;
    // The server is stopped only when postmaster.pid shows it running, and with immediate mode
    // because the data is discarded.
    if (QFile::exists(m_dir + QStringLiteral("/data/postmaster.pid")))
        run(binaries() + QStringLiteral("/pg_ctl"), {"-D", m_dir + "/data", "-w", "-t", "60", "-m", "immediate", "stop"});
    QDir(m_dir).removeRecursively();
}
