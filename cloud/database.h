#ifndef DATABASE_H
#define DATABASE_H

#include <QHash>
#include <QMutex>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <memory>

class QSqlQuery;

struct Migration
{
    int number = 0;
    QString title;
    QStringList statements;
};

// The server's database: SQLite in the data directory unless a PostgreSQL URL is given, with
// one schema for both (migrations.sql). A QSqlDatabase connection may be used only by the
// thread that opened it, so every thread gets its own, opened on first use.
class Database
{
public:
    // Opens the database that url names ("postgresql://user:password@host:port/name?options",
    // or empty for "yrcloud.sqlite" in dataDir) and brings its schema up to date. Null, with
    // *error set, when it cannot.
    static std::unique_ptr<Database> open(const QString &url, const QString &dataDir,
                                          QString *error);
    ~Database();

    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    // This thread's connection, opened on first use; not open (and logged) when that failed.
    QSqlDatabase connection();
    // Closes this thread's connection, if it has one. A thread that used connection() calls it
    // before it ends.
    void releaseThisThread();

    bool isPostgres() const { return m_driver == QLatin1String("QPSQL"); }
    // "sqlite FILE" or "postgresql HOST/NAME", for the log; never the password.
    QString description() const;

private:
    Database() = default;
    bool configure(const QString &url, const QString &dataDir, QString *error);
    bool migrate(QString *error);
    bool applyMigration(const QSqlDatabase &db, const Migration &migration, QString *error);
    QString connectionNameOfThisThread() const;

    QString m_driver;
    QString m_host;
    int m_port = -1;
    QString m_user;
    QString m_password;
    QString m_name;
    QString m_options;
    QString m_prefix;

    QMutex m_mutex;
    QHash<Qt::HANDLE, QString> m_connections;
};

// Runs a prepared query; false, with a warning naming what, when it fails.
bool runQuery(QSqlQuery &query, const char *what);

// Takes the next number of a counter ("uid", "planid") in its own statement; 0 on failure.
qint64 nextCounterValue(const QSqlDatabase &db, const QString &counter);

#endif // DATABASE_H
