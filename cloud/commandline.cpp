#include "commandline.h"

#include "cloudcommands.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

namespace {

const char kOverview[] =
    "yrcloud: the plan service and S3-compatible store of YRData, on one machine, or on a\n"
    "district's PostgreSQL and S3 store.\n"
    "\n"
    "Usage: yrcloud COMMAND [options]\n"
    "\n"
    "Commands:\n"
    "  serve --data DIR [--listen HOST:PORT] [--db URL] [--public-url URL] [--store-url URL]\n"
    "                        serve the plan service and the store\n"
    "  user add NAME [--admin] --data DIR [--db URL]\n"
    "                        add a user; prints {\"uid\": ..., \"token\": ...}\n"
    "  user keys NAME --store-key ID --data DIR [--db URL] < SECRET\n"
    "                        register the user's keys for a district's S3 store\n"
    "  question add FILE.json --data DIR [--db URL] [--store-url URL]\n"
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

const QCommandLineOption storeUrlOption(
    {QStringLiteral("store-url")},
    QStringLiteral("A district's own S3 store (path-style) instead of this server's: the session "
                   "hands out its address and each user's registered keys; the plan service "
                   "reaches it with the keys in YRCLOUD_STORE_ACCESS_KEY_ID and "
                   "YRCLOUD_STORE_SECRET_ACCESS_KEY."),
    QStringLiteral("URL"));
const QCommandLineOption storeRegionOption({QStringLiteral("store-region")},
                                           QStringLiteral("The district store's region (default "
                                                          "us-east-1)."),
                                           QStringLiteral("NAME"));

DistrictStore districtStoreOf(const QCommandLineParser &parser)
{
    DistrictStore district;
    district.url = parser.value(storeUrlOption);
    if (parser.isSet(storeRegionOption))
        district.region = parser.value(storeRegionOption);
    return district;
}

// text with its words in lines of at most 79 characters.
QString wrapped(const QString &text)
{
    QString result;
    int lineLength = 0;
    for (const QString &word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (lineLength > 0 && lineLength + 1 + word.size() > 79) {
            result += QLatin1Char('\n');
            lineLength = 0;
        } else if (lineLength > 0) {
            result += QLatin1Char(' ');
            ++lineLength;
        }
        result += word;
        lineLength += word.size();
    }
    return result;
}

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
        const QString options = parser.helpText();
        *code = printed(QStringLiteral("Usage: ") + usage + QStringLiteral("\n\n") +
                        wrapped(parser.applicationDescription()) + QStringLiteral("\n\n") +
                        options.mid(options.indexOf(QLatin1String("Options:"))));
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
    const QCommandLineOption timeout(
        {QStringLiteral("timeout")},
        QStringLiteral("Seconds a connection may stall, reading or writing, before it is given "
                       "up (default 30)."),
        QStringLiteral("SECONDS"));
    const QCommandLineOption maxObject(
        {QStringLiteral("max-object-size")},
        QStringLiteral("The largest object the store takes, in bytes (default 5 GiB)."),
        QStringLiteral("BYTES"));
    parser.addOptions({dataOption, listen, dbOption, publicUrl, region, threads, timeout, maxObject,
                       storeUrlOption, storeRegionOption});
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
    if (parser.isSet(timeout))
        options.timeoutSeconds = parser.value(timeout).toInt(&ok);
    if (!ok || options.timeoutSeconds < 1)
        return usageError(QStringLiteral("--timeout wants a number of seconds"));
    if (parser.isSet(maxObject))
        options.maxObjectSize = parser.value(maxObject).toLongLong(&ok);
    if (!ok || options.maxObjectSize < 1)
        return usageError(QStringLiteral("--max-object-size wants a number of bytes"));
    options.district = districtStoreOf(parser);
    return CloudCommands::serve(options);
}

// The subcommand's action and its one argument ("add NAME"); false, with the exit code in
// *code, when the command line is wrong.
bool actionAndArgument(QCommandLineParser &parser, const QStringList &arguments,
                       const QStringList &actions, const QString &usage, QStringList *positional,
                       int *code)
{
    if (!parsed(parser, arguments, usage, code))
        return false;
    *positional = parser.positionalArguments();
    if (positional->size() != 2 || !actions.contains(positional->first())) {
        *code = usageError(QStringLiteral("usage: %1").arg(usage));
        return false;
    }
    if (!parser.isSet(dataOption) && !parser.isSet(dbOption)) {
        *code = usageError(QStringLiteral("--data DIR or --db URL is needed"));
        return false;
    }
    return true;
}

int userCommand(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "add: adds a user and prints one JSON line {\"uid\": ..., \"token\": ...}, the uid a "
        "host signs in with and the bearer token of its requests; with --admin the user's store "
        "keys read and write every bucket (to fill the shared ones). keys: registers the user's "
        "keys for a district's own store (serve --store-url), the access key given by "
        "--store-key and the secret read from the first line of standard input. Both may run "
        "while the server runs."));
    const QCommandLineOption admin({QStringLiteral("admin")},
                                   QStringLiteral("add: an administrator."));
    const QCommandLineOption storeKey({QStringLiteral("store-key")},
                                      QStringLiteral("keys: the access key id in the district's "
                                                     "store."),
                                      QStringLiteral("ACCESS_KEY_ID"));
    parser.addOptions({dataOption, dbOption, admin, storeKey});
    parser.addPositionalArgument(QStringLiteral("add|keys"), QStringLiteral("The action."));
    parser.addPositionalArgument(QStringLiteral("NAME"), QStringLiteral("The user's name."));
    QStringList positional;
    int code = 0;
    if (!actionAndArgument(parser, arguments, {QStringLiteral("add"), QStringLiteral("keys")},
                           QStringLiteral("yrcloud user add NAME [--admin] --data DIR [--db URL] | "
                                          "yrcloud user keys NAME --store-key ID --data DIR "
                                          "[--db URL] < SECRET"),
                           &positional, &code))
        return code;
    if (positional.first() == QLatin1String("add"))
        return CloudCommands::addUser(positional.at(1), parser.isSet(admin),
                                      parser.value(dataOption), parser.value(dbOption));
    if (parser.value(storeKey).isEmpty())
        return usageError(QStringLiteral("user keys needs --store-key ACCESS_KEY_ID"));
    return CloudCommands::setStoreKeys(positional.at(1), parser.value(storeKey),
                                       parser.value(dataOption), parser.value(dbOption));
}

int questionCommand(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Adds a question to the question bank, or replaces the one with its id. FILE.json holds "
        "{\"questionId\": ..., \"questionType\": ..., \"questionJson\": {...}, \"pictures\": "
        "[\"a.png\", ...]}, the pictures' paths relative to FILE.json; they are stored in the "
        "question bucket as QUESTIONID/NAME, in this server's store or, with --store-url, in the "
        "district's (keys in YRCLOUD_STORE_ACCESS_KEY_ID and YRCLOUD_STORE_SECRET_ACCESS_KEY)."));
    parser.addOptions({dataOption, dbOption, storeUrlOption, storeRegionOption});
    parser.addPositionalArgument(QStringLiteral("add"), QStringLiteral("The action."));
    parser.addPositionalArgument(QStringLiteral("FILE.json"), QStringLiteral("The question."));
    QStringList positional;
    int code = 0;
    if (!actionAndArgument(parser, arguments, {QStringLiteral("add")},
                           QStringLiteral("yrcloud question add FILE.json --data DIR [--db URL] "
                                          "[--store-url URL]"),
                           &positional, &code))
        return code;
    if (!parser.isSet(dataOption) && !parser.isSet(storeUrlOption))
        return usageError(QStringLiteral("question add needs --data DIR or --store-url URL"));
    return CloudCommands::addQuestion(positional.at(1), parser.value(dataOption),
                                      parser.value(dbOption), districtStoreOf(parser));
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
        return userCommand(rest);
    if (command == QLatin1String("question"))
        return questionCommand(rest);
    return usageError(QStringLiteral("unknown command %1").arg(command));
}
