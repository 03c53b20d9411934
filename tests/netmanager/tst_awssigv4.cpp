#include "awssigv4.h"

#include <QtTest>

using namespace YRSigV4;

// The signatures below are the worked examples that Amazon publishes for S3's Signature
// Version 4: if these match, real S3 clients and our store agree with us.
class TestAwsSigV4 : public QObject
{
    Q_OBJECT

private:
    static Credentials exampleCredentials()
    {
        Credentials credentials;
        credentials.accessKeyId = QStringLiteral("AKIAIOSFODNN7EXAMPLE");
        credentials.secretAccessKey = QStringLiteral("wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY");
        return credentials;
    }
    static QDateTime exampleTime() { return QDateTime(QDate(2013, 5, 24), QTime(0, 0), Qt::UTC); }
    static QByteArray headerValue(const HeaderList &headers, const QByteArray &name)
    {
        for (const auto &header : headers)
            if (header.first == name)
                return header.second;
        return QByteArray();
    }

private slots:
    void signsHeadersLikeS3()
    {
        const HeaderList headers = signedHeaders(
            "GET", QUrl(QStringLiteral("https://examplebucket.s3.amazonaws.com/test.txt")),
            {{"Range", "bytes=0-9"}}, sha256Hex(QByteArray()), exampleCredentials(), exampleTime());
        const AuthorizationHeader authorization =
            parseAuthorization(headerValue(headers, "Authorization"));
        QVERIFY(authorization.parsed);
        QCOMPARE(authorization.accessKeyId, QByteArray("AKIAIOSFODNN7EXAMPLE"));
        QCOMPARE(authorization.date, QByteArray("20130524"));
        QCOMPARE(authorization.signedHeaders,
                 QByteArray("host;range;x-amz-content-sha256;x-amz-date"));
        QCOMPARE(authorization.signature,
                 QByteArray("f0e8bdb87c964420e857bd35b5d6ed310bd44f0170aba48dd91039c6036bdb41"));
    }

    void presignsLikeS3()
    {
        const QUrl url = presignedUrl(
            "GET", QUrl(QStringLiteral("https://examplebucket.s3.amazonaws.com/test.txt")), 86400,
            exampleCredentials(), exampleTime());
        const QUrlQuery query(url);
        QCOMPARE(
            query.queryItemValue(QStringLiteral("X-Amz-Signature")),
            QStringLiteral("aeeed9bbccd4d02ee5c0109b86d86835f995330da4c265957d157751f604d404"));
        QCOMPARE(query.queryItemValue(QStringLiteral("X-Amz-Credential"), QUrl::FullyDecoded),
                 QStringLiteral("AKIAIOSFODNN7EXAMPLE/20130524/us-east-1/s3/aws4_request"));
    }

    void chainsChunkSignaturesLikeS3()
    {
        const Credentials credentials = exampleCredentials();
        const HeaderList headers = signedHeaders(
            "PUT", QUrl(QStringLiteral("https://s3.amazonaws.com/examplebucket/chunkObject.txt")),
            {{"x-amz-storage-class", "REDUCED_REDUNDANCY"},
             {"Content-Encoding", "aws-chunked"},
             {"x-amz-decoded-content-length", "66560"},
             {"Content-Length", "66824"}},
            kStreamingSignedPayload, credentials, exampleTime());
        QByteArray previous = parseAuthorization(headerValue(headers, "Authorization")).signature;
        QCOMPARE(previous,
                 QByteArray("4f232c4386841ef735655705268965c44a0e4690baa4adea153f7db9fa80a0a9"));

        const QByteArray key = signingKey(credentials, "20130524");
        const QByteArray scope = credentialScope("20130524", credentials);
        const QList<QPair<int, QByteArray>> chunks = {
            {65536, "ad80c730a21e5b8d04586a2213dd63b9a0e99e0e2307b0ade35a65485a288648"},
            {1024, "0055627c9e194cb4542bae2aa5492e3c1575bbb81b612b7d234b86a503ef5497"},
            {0, "b6c6ea8a5354eaf15b3cb7646744f4275b71ea724fed81ceb9323e279d449df9"}};
        for (const auto &chunk : chunks) {
            previous = signature(key, chunkStringToSign("20130524T000000Z", scope, previous,
                                                        QByteArray(chunk.first, 'a')));
            QCOMPARE(previous, chunk.second);
        }
    }

    void encodesPathsAndQueries_data()
    {
        QTest::addColumn<QByteArray>("decoded");
        QTest::addColumn<bool>("encodeSlash");
        QTest::addColumn<QByteArray>("encoded");
        QTest::newRow("path keeps slashes")
            << QByteArray("/b/a b+c~") << false << QByteArray("/b/a%20b%2Bc~");
        QTest::newRow("query value encodes slashes")
            << QByteArray("a/b=c") << true << QByteArray("a%2Fb%3Dc");
        QTest::newRow("utf-8 bytes")
            << QByteArray("\xe6\x95\x99") << false << QByteArray("%E6%95%99");
    }
    void encodesPathsAndQueries()
    {
        QFETCH(QByteArray, decoded);
        QFETCH(bool, encodeSlash);
        QFETCH(QByteArray, encoded);
        QCOMPARE(uriEncode(decoded, encodeSlash), encoded);
    }

    void sortsQueryAndJoinsRepeatedHeaders()
    {
        QCOMPARE(canonicalQuery({{"prefix", "a/b"}, {"list-type", "2"}, {"delimiter", "/"}}),
                 QByteArray("delimiter=%2F&list-type=2&prefix=a%2Fb"));
        const CanonicalHeaders headers = canonicalHeaders(
            {{"X-Amz-Meta-A", " one  two "}, {"host", "h"}, {"x-amz-meta-a", "3"}});
        QCOMPARE(headers.block, QByteArray("host:h\nx-amz-meta-a:one two,3\n"));
        QCOMPARE(headers.signedHeaders, QByteArray("host;x-amz-meta-a"));
    }

    void downloadTokenNamesItsLabel_data()
    {
        QTest::addColumn<QString>("secret");
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("matches");
        QTest::newRow("same secret and label")
            << QStringLiteral("s3cret") << QStringLiteral("vexores") << true;
        QTest::newRow("another label")
            << QStringLiteral("s3cret") << QStringLiteral("vexopub") << false;
        QTest::newRow("empty label") << QStringLiteral("s3cret") << QString() << false;
        QTest::newRow("another secret")
            << QStringLiteral("other") << QStringLiteral("vexores") << false;
    }
    void downloadTokenNamesItsLabel()
    {
        QFETCH(QString, secret);
        QFETCH(QString, label);
        QFETCH(bool, matches);
        Credentials credentials;
        credentials.accessKeyId = QStringLiteral("YRKEY");
        credentials.secretAccessKey = QStringLiteral("s3cret");
        const QString token = downloadToken(credentials, QStringLiteral("vexores"), 1900000000);
        DownloadToken parsed;
        QVERIFY(parseDownloadToken(token, &parsed));
        QCOMPARE(parsed.accessKeyId, QStringLiteral("YRKEY"));
        QCOMPARE(parsed.expires, qint64(1900000000));
        QCOMPARE(downloadTokenMatches(parsed, secret, label), matches);
    }

    void refusesMalformedTokensAndHeaders()
    {
        DownloadToken parsed;
        for (const char *token :
             {"", "KEY.123",
              "KEY.abc."
              "0000000000000000000000000000000000000000000000000000000000000000",
              ".123.0000000000000000000000000000000000000000000000000000000000000000",
              "KEY.123.00"})
            QVERIFY2(!parseDownloadToken(QString::fromLatin1(token), &parsed), token);
        for (const char *header :
             {"", "AWS AKID:sig", "AWS4-HMAC-SHA256 Credential=K/20130524/us-east-1/s3",
              "AWS4-HMAC-SHA256 Credential=K/20130524/us-east-1/s3/aws4_request, Signature=ab"})
            QVERIFY2(!parseAuthorization(header).parsed, header);
    }
};

QTEST_APPLESS_MAIN(TestAwsSigV4)
#include "tst_awssigv4.moc"
