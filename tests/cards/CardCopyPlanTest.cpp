// Copying a card through the application's own-write protocol, against a clipboard held in memory.

#include "cards/CardCopyPlan.h"
#include "capture/NeverKeptContent.h"
#include "capture/PasteboardWriter.h"
#include "capture/ToastWindowManager.h"
#include "cards/CardActions.h"
#include "support/FakeClock.h"
#include "support/FakeNotificationCenter.h"
#include "support/FakePasteboard.h"
#include "support/TestImages.h"

#include <QCoreApplication>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// The image comes last with a default, so text-like items can leave it out; passing nullopt for
// the text as well gives an item with nothing to copy.
ItemPtr makeItem(const QString &type, const std::optional<QString> &text,
                 const std::optional<QByteArray> &image = std::nullopt) {
    return Item::create({.id = QUuid::createUuid(),
                         .contentType = type,
                         .textContent = text,
                         .imageData = image,
                         .timestamp = QDateTime::currentDateTimeUtc()});
}

// Gives each test a writer over an in-memory clipboard and a clock moved by hand. Declaration
// order matters here, because manager, writer and actions are built from the members before them.
class CardCopyTest : public ::testing::Test {
protected:
    // The body runs after the members are constructed, so the pasteboard can be filled and the
    // counters are already 0. The callbacks capture this and count into the fixture.
    CardCopyTest() {
        callbacks.onCopyCompleted = [this](const ItemPtr &) { ++completed; };
        callbacks.onCopyFailed = [this](const ItemPtr &) { ++failed; };
        // Someone else's content, which a copy replaces.
        pasteboard.copyText(QStringLiteral("before"));
    }

    FakePasteboard pasteboard;
    FakeNotificationCenter center;
    FakeClock clock;
    ToastWindowManager manager{center, clock};
    PasteboardWriter writer{pasteboard, manager, clock};
    // Copying opens no address, so the opener can simply answer true.
    CardActions actions{writer, [](const QUrl &) { return true; }};
    KestrovaCardCallbacks callbacks;
    int completed = 0;
    int failed = 0;
};

// Checks what a copy leaves on the clipboard and what the manager remembers of it: the text for
// text-like types, the byte count for an image, and neither for a file or a failed copy.
TEST_F(CardCopyTest, EachTypeWritesItsContentBesideTheMarker) {
    const QByteArray tiff = encodedTestImage(8, 6, Qt::red, "tiff");
    struct Case {
        const char *name;
        ItemPtr item;
        bool copied;
        QString contentType; // empty: nothing but the marker
        std::optional<QString> explicitText;
        // Left empty except for the image case, where it must equal the size of the encoded TIFF
        // data.
        std::optional<qint64> explicitCount;
    };
    const Case cases[] = {
        {"text",
         makeItem("text", QStringLiteral("hello")),
         true,
         Pasteboard::textType,
         QStringLiteral("hello"),
         {}},
        {"link",
         makeItem("link", QStringLiteral("https://example.org")),
         true,
         Pasteboard::textType,
         QStringLiteral("https://example.org"),
         {}},
        {"code",
         makeItem("code", QStringLiteral("let x = 1")),
         true,
         Pasteboard::textType,
         QStringLiteral("let x = 1"),
         {}},
        {"colour",
         makeItem("color", QStringLiteral("#ff8800")),
         true,
         Pasteboard::textType,
         QStringLiteral("#ff8800"),
         {}},
        {"text without text", makeItem("text", std::nullopt), false, QString(), {}, {}},
        {"image", makeItem("image", std::nullopt, tiff), true, Pasteboard::tiffType, {}, tiff.size()},
        {"image without data", makeItem("image", std::nullopt), false, QString(), {}, {}},
        {"file",
         makeItem("file", QStringLiteral("/home/sam/report.pdf")),
         true,
         Pasteboard::uriListType,
         {},
         {}},
        {"file without path", makeItem("file", std::nullopt), false, QString(), {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The counters add up over copies, so they start again for each case; the checks below
        // then mean exactly one report, of the right sort.
        completed = failed = 0;
        // Puts foreign content back, so types left by the preceding case cannot satisfy the checks
        // of this one.
        pasteboard.copyText(QStringLiteral("before"));
        actions.copyItem(c.item, callbacks);
        EXPECT_EQ(completed, c.copied ? 1 : 0);
        EXPECT_EQ(failed, c.copied ? 0 : 1);
        // The marker is there whatever the outcome; the old content is gone.
        EXPECT_EQ(pasteboard.data(NeverKeptContent::ownWriteMarkerType), QByteArrayLiteral("ignore"));
        QStringList expectedTypes{NeverKeptContent::ownWriteMarkerType};
        // A successful copy may offer further types beside the expected one, whereas a failed copy
        // must leave the marker as the only type.
        if (!c.contentType.isEmpty())
            EXPECT_TRUE(pasteboard.types().contains(c.contentType));
        else
            EXPECT_EQ(pasteboard.types(), expectedTypes);
        // The order of the table makes this a check for leftovers as well: "text without text"
        // follows the colour and must not still show "#ff8800", and "image without data" must not
        // keep the TIFF's count.
        EXPECT_EQ(manager.explicitlyCopiedText(), c.explicitText);
        EXPECT_EQ(manager.explicitlyCopiedDataCount(), c.explicitCount);
        // The stored path is written as a file URI list, in which a line ends with CR LF.
        if (c.contentType == Pasteboard::uriListType) {
            EXPECT_EQ(pasteboard.data(Pasteboard::uriListType),
                      QByteArrayLiteral("file:///home/sam/report.pdf\r\n"));
        }
    }
}

// The second round copies an item without text, so the guard must also be raised when a copy
// fails. It begins only after the first guard has fallen and therefore has to raise it anew.
TEST_F(CardCopyTest, GuardHoldsForHalfASecondAndTheChangeCountIsNoted) {
    for (bool succeeds : {true, false}) {
        SCOPED_TRACE(succeeds);
        actions.copyItem(
            makeItem("text", succeeds ? std::optional<QString>(QStringLiteral("x")) : std::nullopt),
            callbacks);
        EXPECT_TRUE(manager.isProcessingSave());
        // Posted events are delivered first, and only then is the noted change count compared with
        // the pasteboard's.
        QCoreApplication::sendPostedEvents();
        EXPECT_EQ(manager.finalChangeCount(), pasteboard.changeCount());
        // The steps of 490 and 10 ms put the end of the guard after 490 ms and no later than 500
        // ms, without any real waiting.
        clock.advance(490ms);
        EXPECT_TRUE(manager.isProcessingSave());
        clock.advance(10ms);
        EXPECT_FALSE(manager.isProcessingSave());
    }
}

// When the clipboard refuses the write, the old content survives. This differs from an item
// without content, where the marker has already replaced it.
TEST_F(CardCopyTest, RefusedWriteReportsFailure) {
    pasteboard.setWritable(false);
    actions.copyItem(makeItem("text", QStringLiteral("x")), callbacks);
    EXPECT_EQ(failed, 1);
    EXPECT_EQ(completed, 0);
    EXPECT_EQ(pasteboard.string(), QStringLiteral("before"));
}

TEST_F(CardCopyTest, PlainTextOnlyForTextLikeItemsWithText) {
    actions.copyAsPlainText(makeItem("code", QStringLiteral("x = 1")), callbacks);
    EXPECT_EQ(completed, 1);
    EXPECT_EQ(pasteboard.string(), QStringLiteral("x = 1"));
    EXPECT_EQ(manager.explicitlyCopiedText(), QStringLiteral("x = 1"));

    // Nothing happens and nothing is reported for the others.
    const qint64 count = pasteboard.changeCount();
    // The image has data and the file has text, yet neither type is text-like; the last item has
    // the right type but no text.
    for (const ItemPtr &item : {makeItem("image", std::nullopt, QByteArray("xx")),
                                makeItem("file", QStringLiteral("/a")), makeItem("text", std::nullopt)})
        actions.copyAsPlainText(item, callbacks);
    // An equal change count means that not even the marker was written, unlike copyItem, which
    // writes it and reports a failure for an item without content. The one completion is from the
    // first copy.
    EXPECT_EQ(pasteboard.changeCount(), count);
    EXPECT_EQ(completed, 1);
    EXPECT_EQ(failed, 0);
}

// The mixed-case names "FILE" and "Color" show that the type is matched without regard to case.
TEST(CardCopyPlanTest, PlanFollowsTheType) {
    EXPECT_EQ(CardCopyPlan::forItem(*makeItem("FILE", QStringLiteral("/a/b"))).kind(),
              CardCopyPlan::Kind::file);
    EXPECT_EQ(CardCopyPlan::forItem(*makeItem("Color", QStringLiteral("#fff"))).kind(),
              CardCopyPlan::Kind::text);
    // An image item's text (recognised or otherwise) is not what a copy gives.
    EXPECT_EQ(CardCopyPlan::forItem(*makeItem("image", QStringLiteral("caption"), QByteArray("x"))).kind(),
              CardCopyPlan::Kind::image);
    // An unknown type gives no plan even though the item has text; text is not a fallback.
    EXPECT_EQ(CardCopyPlan::forItem(*makeItem("rtf", QStringLiteral("x"))).kind(),
              CardCopyPlan::Kind::nothing);
}

} // namespace
