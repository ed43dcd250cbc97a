/*
 * Exercises update handling with fixed tables and hand-built input: version ordering, parsing of
 * the release feed, signature checks, the address rule and the translation of network errors. The
 * feed tests pass their item fragments through one helper that adds the XML prolog, the namespace
 * binding and the channel, so a fragment holds just what the test is about. The signature test
 * makes its own key pairs at run time and therefore initialises libsodium first. The tests share
 * constant data alone, so they can run in any order.
 */
#include "platform/update/AppcastParser.h"
#include "platform/update/UpdateError.h"
#include "platform/update/UpdateSignature.h"
#include "platform/update/UpdateVersionComparator.h"
#include "platform/update/Updater.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sodium.h>

namespace {

// Pins the ordering as a table. The results must be exactly -1, 0 or 1, because they are compared
// by value and not by sign.
TEST(UpdateVersionComparatorTest, OrdersReleaseNumbersAsTheyAreRead) {
    const struct {
        const char *a;
        const char *b;
        // Sign of a against b: 1 when a is the newer version, -1 when it is the older, 0 when both
        // rank the same.
        int expected;
    } cases[] = {
        {"1.0", "1.0", 0},
        {"310", "309", 1},
        {"1.10", "1.9", 1}, // numbers, not text
        {"2", "10", -1},
        {"1.0", "1.0.0", 0}, // trailing zeros change nothing
        {"1.0", "1.0.1", -1},
        {"1.0b1", "1.0", -1}, // a pre-release comes before its release
        {"1.0b2", "1.0b10", -1},
        {"1.0a1", "1.0b1", -1},
        {"1.0.1", "1.0b", 1}, // a number after letters at the same place
        {"0010", "9", 1},     // leading zeros
        {"123456789012345678901234567890", "123456789012345678901234567889", 1}, // beyond 64 bits
        {"1-2", "1.2", 0},                                                       // separators are alike
        {"", "0", 0},
        {"", "1", -1},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(UpdateVersionComparator::compare(QString::fromLatin1(c.a), QString::fromLatin1(c.b)),
                  c.expected)
            << c.a << " vs " << c.b;
        // Swapping the arguments must flip the sign, or a sort over versions would be
        // inconsistent. For "2" and "10" the first check expects -1 and this one 1; equal pairs
        // stay 0.
        EXPECT_EQ(UpdateVersionComparator::compare(QString::fromLatin1(c.b), QString::fromLatin1(c.a)),
                  -c.expected)
            << c.b << " vs " << c.a;
    }
}

// Has the length of a detached Ed25519 signature, 64 bytes, so it passes as a well-formed one
// without signing anything. The parser tests look at form and not at validity.
const QByteArray signatureText = QByteArray(64, 'S').toBase64();

// Binds the kestrova prefix on the root element. Items that use it are namespace-correct only
// inside this wrapper, which the last document of the refusal test shows by leaving it out.
QByteArray feed(const QByteArray &items) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<rss version=\"2.0\" xmlns:kestrova=\"https://kestrova.app/xmlns/update\">\n"
           "<channel><title>Kestrova</title><link>https://kestrova.app</link>\n" +
           items + "</channel></rss>\n";
}

// The first item carries every field the test reads, the second just a build and an address, which
// shows what the parser fills in for the rest.
TEST(AppcastParserTest, ReadsEveryReleaseWithItsVersionsAddressLengthAndSignature) {
    const AppcastParser::Result result = AppcastParser::parse(feed(
        "<item><title>Kestrova 2.4</title><pubDate>Mon, 02 Mar 2026 10:00:00 +0000</pubDate>"
        "<kestrova:version>2.4</kestrova:version><kestrova:build>310</kestrova:build>"
        "<enclosure url=\"https://example.org/Kestrova-2.4.deb\" length=\"1234\" type=\"application/x-deb\" "
        "kestrova:edSignature=\"" +
        signatureText +
        "\"/></item>"
        // Without a display version the build stands in; without a signature it stays unsigned.
        "<item><kestrova:build>300</kestrova:build><enclosure url=\"https://example.org/old.deb\"/></item>"));
    ASSERT_FALSE(result.error);
    // Asserted, not merely expected: the indexing below would run past the end of a shorter list.
    ASSERT_EQ(result.items.size(), 2);
    const AppcastItem &first = result.items[0];
    EXPECT_EQ(first.title, QStringLiteral("Kestrova 2.4"));
    EXPECT_EQ(first.displayVersion, QStringLiteral("2.4"));
    // The version used for ordering comes from the build element, 310, while 2.4 is kept for
    // display.
    EXPECT_EQ(first.version, QStringLiteral("310"));
    EXPECT_EQ(first.downloadUrl, QUrl(QStringLiteral("https://example.org/Kestrova-2.4.deb")));
    EXPECT_EQ(first.length, 1234);
    // The parser hands out the decoded 64 bytes, not the base64 text of the attribute.
    EXPECT_EQ(first.signature, QByteArray(64, 'S'));
    const AppcastItem &second = result.items[1];
    EXPECT_EQ(second.displayVersion, QStringLiteral("300"));
    // A missing length is reported as -1, which keeps it apart from a stated length of 0.
    EXPECT_EQ(second.length, -1);
    EXPECT_TRUE(second.signature.isEmpty());
}

// Four items go in and two come out. Builds and addresses are required, so the first two items are
// dropped without failing the feed; a bad signature or length costs an item just that one field.
TEST(AppcastParserTest, LeavesOutIncompleteReleasesAndKeepsBadSignaturesAsNone) {
    const AppcastParser::Result result = AppcastParser::parse(
        feed("<item><kestrova:version>1</kestrova:version><enclosure "
             "url=\"https://example.org/a\"/></item>"          // no build
             "<item><kestrova:build>2</kestrova:build></item>" // no file
             "<item><kestrova:build>3</kestrova:build><enclosure url=\"https://example.org/c\" "
             "kestrova:edSignature=\"c2hvcnQ=\" length=\"-5\"/></item>"
             // The same attribute name outside the feed's namespace is not a signature.
             "<item><kestrova:build>4</kestrova:build><enclosure url=\"https://example.org/d\" "
             "edSignature=\"" +
             signatureText + "\"/></item>"));
    ASSERT_FALSE(result.error);
    ASSERT_EQ(result.items.size(), 2);
    EXPECT_EQ(result.items[0].version, QStringLiteral("3"));
    EXPECT_TRUE(result.items[0].signature.isEmpty()); // "short" is not 64 bytes
    // The feed says -5, and a negative length is treated like a missing one.
    EXPECT_EQ(result.items[0].length, -1);
    EXPECT_TRUE(result.items[1].signature.isEmpty());
}

// A refusal is all or nothing: the error is set and the list is empty, even where a whole item was
// read before the fault.
TEST(AppcastParserTest, RefusesDocumentsThatAreNotAReadableFeed) {
    // The chopped feed ends in "</channel></rss>" and a newline, 17 bytes. Taking 10 away leaves
    // "</chann", so the break comes after the item has been closed.
    const QByteArray documents[] = {
        "", "not xml at all", "<html><body>Maintenance</body></html>",
        "<rss version=\"2.0\"></rss>", // no channel
        // Broken after a complete release: nothing of it counts.
        feed("<item><kestrova:build>9</kestrova:build><enclosure url=\"https://example.org/x\"/></item>")
            .chopped(10),
        "<rss><channel><item><kestrova:build>9</kestrova:build></item></channel></rss>", // unbound prefix
    };
    for (const QByteArray &document : documents) {
        const AppcastParser::Result result = AppcastParser::parse(document);
        ASSERT_TRUE(result.error) << document.constData();
        EXPECT_TRUE(result.error->is(UpdateError::updaterDomain, UpdateError::feedUnreadable));
        EXPECT_TRUE(result.items.isEmpty());
    }
}

// Covers the accepting case once and then changes one input at a time, so each refusal has a
// single cause.
TEST(UpdateSignatureTest, AcceptsOnlyThePublicKeysSignatureOfTheExactBytes) {
    ASSERT_TRUE(UpdateSignature::initialize());
    unsigned char publicKey[crypto_sign_PUBLICKEYBYTES];
    unsigned char secretKey[crypto_sign_SECRETKEYBYTES];
    crypto_sign_keypair(publicKey, secretKey);
    unsigned char otherPublic[crypto_sign_PUBLICKEYBYTES];
    unsigned char otherSecret[crypto_sign_SECRETKEYBYTES];
    crypto_sign_keypair(otherPublic, otherSecret);

    const QByteArray artefact = QByteArray("Kestrova release artefact ").repeated(1000);
    // Signs the same artefact with whichever secret key is given. The buffer is sized beforehand
    // because libsodium writes crypto_sign_BYTES into it; the null argument declines the length
    // output.
    auto sign = [&](const unsigned char *key) {
        QByteArray signature(crypto_sign_BYTES, '\0');
        crypto_sign_detached(reinterpret_cast<unsigned char *>(signature.data()), nullptr,
                             reinterpret_cast<const unsigned char *>(artefact.constData()), artefact.size(),
                             key);
        return signature;
    };
    const QByteArray key(reinterpret_cast<const char *>(publicKey), sizeof publicKey);
    const QByteArray signature = sign(secretKey);
    QByteArray tampered = artefact;
    // Index 500 is 6 bytes into a repeat of the 26-byte text, a 'v', so the write does change the
    // data. The copy detaches on write and the original stays intact.
    tampered[500] = 'X';

    EXPECT_TRUE(UpdateSignature::verify(artefact, signature, key));
    EXPECT_FALSE(UpdateSignature::verify(tampered, signature, key));
    EXPECT_FALSE(UpdateSignature::verify(artefact, sign(otherSecret), key));
    // One byte short of 64. The length has to be checked first, since libsodium takes a bare
    // pointer and would read beyond the array; the 31-byte key below is the same case.
    EXPECT_FALSE(UpdateSignature::verify(artefact, signature.left(63), key));
    EXPECT_FALSE(UpdateSignature::verify(artefact, QByteArray(), key));
    EXPECT_FALSE(UpdateSignature::verify(artefact, signature, key.left(31)));

    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("artefact.deb"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(artefact);
    // Closing flushes the buffered bytes, which verifyFile needs to see when it reads the path.
    file.close();
    EXPECT_TRUE(UpdateSignature::verifyFile(path, signature, key));
    EXPECT_FALSE(UpdateSignature::verifyFile(folder.filePath(QStringLiteral("missing")), signature, key));

    EXPECT_EQ(UpdateSignature::decodePublicKey(QString::fromLatin1(key.toBase64())), key);
    EXPECT_TRUE(UpdateSignature::decodePublicKey(QStringLiteral("REPLACE_WITH_KEY")).isEmpty());
    // Valid base64, but it decodes to 16 bytes where a key has 32. An unusable key comes back
    // empty and not cut or padded.
    EXPECT_TRUE(UpdateSignature::decodePublicKey(QString::fromLatin1(key.left(16).toBase64())).isEmpty());
    // sodium_memzero is not optimised away as a plain memset of a dying buffer may be.
    sodium_memzero(secretKey, sizeof secretKey);
    sodium_memzero(otherSecret, sizeof otherSecret);
}

// The second argument widens the rule for plain http to this machine alone. The host must match as
// a whole: 127.0.0.1.example.org starts like a loopback address but is an ordinary domain name.
TEST(UpdaterAddressTest, FetchesOnlyHttpsUnlessLoopbackHttpIsAllowed) {
    const struct {
        const char *url;
        bool allowed;             // as the application configures the updater
        bool allowedWithLoopback; // as the tests' local servers need
    } cases[] = {
        {"https://updates.example.org/appcast.xml", true, true},
        {"HTTPS://updates.example.org/appcast.xml", true, true},
        {"http://127.0.0.1:8080/appcast.xml", false, true},
        {"http://[::1]:8080/appcast.xml", false, true},
        {"http://localhost/appcast.xml", false, true},
        {"http://updates.example.org/appcast.xml", false, false},
        {"http://127.0.0.1.example.org/appcast.xml", false, false},
        {"ftp://updates.example.org/appcast.xml", false, false},
        {"file:///tmp/appcast.xml", false, false},
        {"https:///appcast.xml", false, false},
        {"", false, false},
    };
    for (const auto &c : cases) {
        // QUrl lower-cases the scheme while parsing, so the HTTPS row compares like the https one.
        const QUrl url(QString::fromLatin1(c.url));
        EXPECT_EQ(Updater::isAllowedAddress(url), c.allowed) << c.url;
        EXPECT_EQ(Updater::isAllowedAddress(url, true), c.allowedWithLoopback) << c.url;
    }
}

// The cause stays reachable: the outer error has the network domain and a general code, and the
// underlying one keeps Qt's number and the report text.
TEST(UpdateErrorTest, NetworkFailuresBecomeNetworkErrorsOverTheTransferReport) {
    const struct {
        QNetworkReply::NetworkError error;
        // Qt reports an abort as OperationCanceledError whoever asked for it. This flag separates
        // a timeout, which becomes timedOut, from a cancellation.
        bool byTimeout;
        int code;
    } cases[] = {
        {QNetworkReply::RemoteHostClosedError, false, UpdateError::networkConnectionLost},
        {QNetworkReply::TimeoutError, false, UpdateError::timedOut},
        {QNetworkReply::OperationCanceledError, true, UpdateError::timedOut},
        {QNetworkReply::OperationCanceledError, false, UpdateError::cancelled},
        {QNetworkReply::ConnectionRefusedError, false, UpdateError::cannotConnectToHost},
        {QNetworkReply::HostNotFoundError, false, UpdateError::cannotFindHost},
        {QNetworkReply::TemporaryNetworkFailureError, false, UpdateError::notConnectedToInternet},
        {QNetworkReply::SslHandshakeFailedError, false, UpdateError::secureConnectionFailed},
        {QNetworkReply::ContentNotFoundError, false, UpdateError::badServerResponse},
        {QNetworkReply::InternalServerError, false, UpdateError::badServerResponse},
    };
    for (const auto &c : cases) {
        const UpdateError error =
            UpdateError::fromNetworkReply(c.error, QStringLiteral("report"), c.byTimeout);
        EXPECT_EQ(error.domain(), UpdateError::networkDomain);
        EXPECT_EQ(error.code(), c.code) << int(c.error);
        // Must hold before the pointer is followed in the lines below.
        ASSERT_NE(error.underlyingError(), nullptr);
        EXPECT_EQ(error.underlyingError()->domain(), UpdateError::transferDomain);
        EXPECT_EQ(error.underlyingError()->code(), int(c.error));
        EXPECT_EQ(error.underlyingError()->description(), QStringLiteral("report"));
    }
}

} // namespace
