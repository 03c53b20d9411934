#include "commandline.h"

#include "cloudcommands.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

namespace {

const char kOverview[] =
    "yrcloud: the plan service and S3-compatible store of YRData, on one machine.\n"
    "\n"
    "Usage: yrcloud COMMAND [options]\n"
    "\n"
    "Commands:\n"
    "  serve --data DIR [--listen HOST:PORT] [--db URL] [--public-url URL]\n"
    "                        serve the plan service and the store\n"
    "  user add NAME --data DIR [--db URL]\n"
    "                        add a user; prints {\"uid\": ..., \"token\": ...}\n"
    "  question add FILE.json --data DIR [--db URL]\n"
    "                        add a question and its pictures to the question bank\n"
    "\n"
    "Each command has --help.\n";

int usageError(const QString &message)
{
    std::fprintf(stderr, "yrcloud: %s (see yrcloud --help)\n", qUtf8Printable(message));
    return 2;
}

int printed(const QString &text)
{
    std::fputs(qUtf8Printable(text), stdout);
    return 0;
}

const QCommandLineOption dataOption({QStringLiteral("data")},
                                    QStringLiteral("The data directory: the SQLite database, "
                                                   "the objects of the store."),
                                    QStringLiteral("DIR"));
const QCommandLineOption
    dbOption({QStringLiteral("db")},
             QStringLiteral("A PostgreSQL database instead of SQLite in DIR: "
                            "postgresql://USER[:PASSWORD]@HOST[:PORT]/NAME[?sslmode=...]."),
             QStringLiteral("URL"));

// Parses a subcommand's arguments (after its name) with options; false when they are wrong,
// with the exit code in *code (0 after --help).
bool parsed(QCommandLineParser &parser, const QStringList &arguments, const QString &usage,
            int *code)
{
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help."));
    parser.addOption(help);
    if (!parser.parse(arguments)) {
        *code = usageError(parser.errorText());
        return false;
    }
    if (parser.isSet(help)) {
        *code = printed(QStringLiteral("Usage: ") + usage + QLatin1Char('\n') +
                        parser.helpText().section(QLatin1Char('\n'), 2));
        return false;
    }
    return true;
}

bool splitAddress(const QString &address, ServeOptions *options)
{
    const int colon = address.lastIndexOf(QLatin1Char(':'));
    if (colon <= 0)
        return false;
    QString host = address.left(colon);
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    bool ok = false;
    const int port = address.mid(colon + 1).toInt(&ok);
    if (!ok || port < 0 || port > 65535 || host.isEmpty())
        return false;
    options->host = host;
    options->port = port;
    return true;
}

int serveCommand(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Serves the plan service (/api/) and the store (/BUCKET/KEY) until SIGINT or SIGTERM, "
        "which let the requests in flight finish. The first line on stdout is the address it "
        "listens on."));
    const QCommandLineOption listen(
        {QStringLiteral("listen")},
        QStringLiteral("Where to listen (default 127.0.0.1:8080); port 0 picks a free port, "
                       "0.0.0.0:PORT every address."),
        QStringLiteral("HOST:PORT"));
    const QCommandLineOption publicUrl(
        {QStringLiteral("public-url")},
        QStringLiteral("The address clients reach this server at, handed out by the session "
                       "(default http://HOST:PORT as listened on)."),
        QStringLiteral("URL"));
    const QCommandLineOption region({QStringLiteral("region")},
                                    QStringLiteral("The store's region (default us-east-1)."),
                                    QStringLiteral("NAME"));
    const QCommandLineOption threads(
        {QStringLiteral("threads")},
        QStringLiteral("Worker threads, each with its own database connection (default 64)."),
        QStringLiteral("N"));
    const QCommandLineOption maxObject(
        {QStringLiteral("max-object-size")},
        QStringLiteral("The largest object the store takes, in bytes (default 5 GiB)."),
        QStringLiteral("BYTES"));
    parser.addOptions({dataOption, listen, dbOption, publicUrl, region, threads, maxObject});
    int code = 0;
    if (!parsed(parser, arguments,
                QStringLiteral("yrcloud serve --data DIR [--listen HOST:PORT] [--db URL] "
                               "[--public-url URL]"),
                &code))
        return code;
    if (!parser.positionalArguments().isEmpty())
        return usageError(
            QStringLiteral("serve takes no argument %1").arg(parser.positionalArguments().first()));
    ServeOptions options;
    options.dataDirectory = parser.value(dataOption);
    options.databaseUrl = parser.value(dbOption);
    options.publicUrl = parser.value(publicUrl);
    if (options.dataDirectory.isEmpty())
        return usageError(QStringLiteral("serve needs --data DIR"));
    if (parser.isSet(listen) && !splitAddress(parser.value(listen), &options))
        return usageError(
            QStringLiteral("--listen wants HOST:PORT, not %1").arg(parser.value(listen)));
    if (parser.isSet(region))
        options.region = parser.value(region);
    bool ok = true;
    if (parser.isSet(threads))
        options.threads = parser.value(threads).toInt(&ok);
    if (!ok || options.threads < 1 || options.threads > 1024)
        return usageError(QStringLiteral("--threads wants 1 to 1024"));
    if (parser.isSet(maxObject))
        options.maxObjectSize = parser.value(maxObject).toLongLong(&ok);
    if (!ok || options.maxObjectSize < 1)
        return usageError(QStringLiteral("--max-object-size wants a number of bytes"));
    return CloudCommands::serve(options);
}

// "user add NAME" and "question add FILE": one positional argument after "add".
int addCommand(const QStringList &arguments, const QString &what, const QString &argument,
               const QString &description)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(description);
    parser.addOptions({dataOption, dbOption});
    parser.addPositionalArgument(QStringLiteral("add"), QStringLiteral("The action."));
    parser.addPositionalArgument(argument, QStringLiteral("What to add."));
    int code = 0;
    const QString usage =
        QStringLiteral("yrcloud %1 add %2 --data DIR [--db URL]").arg(what, argument);
    if (!parsed(parser, arguments, usage, &code))
        return code;
    const QStringList positional = parser.positionalArguments();
    if (positional.size() != 2 || positional.first() != QLatin1String("add"))
        return usageError(QStringLiteral("usage: %1").arg(usage));
    if (what == QLatin1String("user")) {
        if (!parser.isSet(dataOption) && !parser.isSet(dbOption))
            return usageError(QStringLiteral("user add needs --data DIR or --db URL"));
        return CloudCommands::addUser(positional.at(1), parser.value(dataOption),
                                      parser.value(dbOption));
    }
    if (!parser.isSet(dataOption))
        return usageError(QStringLiteral("question add needs --data DIR"));
    return CloudCommands::addQuestion(positional.at(1), parser.value(dataOption),
                                      parser.value(dbOption));
}

} // namespace

int runCommandLine(const QStringList &arguments)
{
    const QString command = arguments.value(1);
    // QCommandLineParser wants the program's name first.
    const QStringList rest = QStringList{arguments.value(0)} + arguments.mid(2);
    if (command.isEmpty())
        return usageError(QStringLiteral("a command is needed"));
    if (command == QLatin1String("--help") || command == QLatin1String("-h") ||
        command == QLatin1String("help"))
        return printed(QString::fromLatin1(kOverview));
    if (command == QLatin1String("--version"))
        return printed(QStringLiteral("yrcloud %1\n").arg(QCoreApplication::applicationVersion()));
    if (command == QLatin1String("serve"))
        return serveCommand(rest);
    if (command == QLatin1String("user"))
        return addCommand(rest, command, QStringLiteral("NAME"),
                          QStringLiteral("Adds a user and prints one JSON line {\"uid\": ..., "
                                         "\"token\": ...}: the uid a host signs in with and the "
                                         "bearer token of its requests. It may run while the "
                                         "server runs."));
    if (command == QLatin1String("question"))
        return addCommand(
            rest, command, QStringLiteral("FILE.json"),
            QStringLiteral("Adds a question to the question bank, or replaces the one with "
                           "its id. FILE.json holds {\"questionId\": ..., \"questionType\": "
                           "..., \"questionJson\": {...}, \"pictures\": [\"a.png\", ...]}, "
                           "the pictures' paths relative to FILE.json; they are stored in the "
                           "question bucket as QUESTIONID/NAME."));
    return usageError(QStringLiteral("unknown command %1").arg(command));
}
