/*
 * Checks when a clipboard change must not be saved: when the application wrote it itself, and when
 * the user has to be asked first. The tests drive a fake pasteboard, clock and notification center
 * by hand: a tick looks at the pasteboard, runQueued runs the work put off to the next turn, and
 * advancing the clock lets timers expire. The order of these steps is part of what is tested,
 * since a question is posted, and an answer carried out, one turn late. The toast manager holds
 * the state both halves depend on, namely the guard around own writes and the saves waiting for an
 * answer.
 */
#include "CaptureFixture.h"

#include "capture/NeverKeptContent.h"
#include "capture/TiffImageData.h"
#include "platform/notifications/FreedesktopNotificationCenter.h"

namespace {

class OwnWriteTest : public CaptureFixture {};

TEST_F(OwnWriteTest, TheApplicationsOwnWriteIsNeverCaptured) {
    // A tick between the write and the recording of the change count: the guard holds.
    ASSERT_TRUE(writer.writeText(QStringLiteral("from a card")));
    // The guard is up as soon as the write returns, before the change count is known. A tick that
    // falls into this gap has nothing else to recognize the own write by.
    EXPECT_TRUE(toast.isProcessingSave());
    tick();
    runQueued();
    // The queued step has recorded the change count of the write. The guard stays up until 500 ms
    // have passed, and the tick after that must still leave the change alone.
    EXPECT_EQ(toast.finalChangeCount(), pasteboard.changeCount());
    clock.advance(std::chrono::milliseconds(500));
    EXPECT_FALSE(toast.isProcessingSave());
    tick(); // the change the write produced
    EXPECT_TRUE(items().isEmpty());
    EXPECT_EQ(pasteboard.data(NeverKeptContent::ownWriteMarkerType), QByteArrayLiteral("ignore"));
    EXPECT_EQ(pasteboard.string(), QStringLiteral("from a card"));
}

TEST_F(OwnWriteTest, TheOwnTextCopiedElsewhereIsSkippedUntilAnotherCopyIsCaptured) {
    writer.writeText(QStringLiteral("abc"));
    runQueued();
    clock.advance(std::chrono::milliseconds(500));
    copy(QStringLiteral("abc"));     // early test: exactly the own text
    copy(QStringLiteral("  abc\n")); // late test: the trimmed own text
    EXPECT_TRUE(items().isEmpty());
    // Capturing a different text ends the exception, so the same "abc" that was skipped above is
    // saved by the next copy.
    copy(QStringLiteral("something else")); // clears the own text
    copy(QStringLiteral("abc"));
    EXPECT_EQ(texts(), (QStringList{QStringLiteral("something else"), QStringLiteral("abc")}));
}

TEST_F(OwnWriteTest, OnlyTheSameImageCountsAsTheOwnImage) {
    const QByteArray own = *TiffImageData::encode([] {
        QImage image(30, 20, QImage::Format_RGB32);
        image.fill(Qt::red);
        return image;
    }());
    writer.writeImage(own);
    runQueued();
    clock.advance(std::chrono::milliseconds(500));
    // The writer was given TIFF bytes only, and the pasteboard offers a PNG as well.
    EXPECT_TRUE(pasteboard.data(Pasteboard::pngType).has_value());

    pasteboard.copy({{Pasteboard::tiffType, own}});
    tick();
    EXPECT_TRUE(items().isEmpty());

    // Flipping the lowest bit of the last byte keeps the length, so comparing sizes alone would
    // take this for the own image.
    QByteArray other = own;
    other[other.size() - 1] = char(other[other.size() - 1] ^ 0x01); // same size, other bytes
    pasteboard.copy({{Pasteboard::tiffType, other}, {Pasteboard::pngType, png(30, 20, Qt::blue)}});
    tick();
    EXPECT_EQ(items().size(), 1);
}

// Takes what a write offers without waiting for the data still being made.
class PendingRecordingPasteboard : public FakePasteboard {
public:
    bool writeWithPending(const Contents &contents, const QList<PendingData> &pending) override {
        offered = contents;
        // The member has the name of the parameter, so it needs the explicit this. The pending
        // data is only stored and not passed on to write, which lets the test look at what is
        // still to be made.
        this->pending = pending;
        return write(contents);
    }
    Contents offered;
    QList<PendingData> pending;
};

TEST_F(OwnWriteTest, AnImagesPngIsMadeOffTheCallingThreadAndOfferedAfterItsTiff) {
    QImage red(30, 20, QImage::Format_RGB32);
    red.fill(Qt::red);
    const QByteArray tiff = *TiffImageData::encode(red);
    PendingRecordingPasteboard recording;
    // A writer of its own, because the fixture's writer uses the fixture's pasteboard. The toast
    // manager and the clock are shared with the fixture.
    PasteboardWriter own(recording, toast, clock);
    ASSERT_TRUE(own.writeImage(tiff));
    ASSERT_EQ(recording.offered.size(), 2);
    EXPECT_EQ(recording.offered[0].first, NeverKeptContent::ownWriteMarkerType);
    EXPECT_EQ(recording.offered[1], (std::pair<QString, QByteArray>(Pasteboard::tiffType, tiff)));
    ASSERT_EQ(recording.pending.size(), 1);
    EXPECT_EQ(recording.pending[0].type, Pasteboard::pngType);
    // Asking for the bytes waits until the PNG has been made. Red survives exactly because PNG is
    // lossless.
    const QImage png = QImage::fromData(recording.pending[0].bytes.get(), "png");
    EXPECT_EQ(png.convertToFormat(QImage::Format_RGB32), red);

    // Bytes that are no image offer no PNG.
    ASSERT_TRUE(own.writeImage(QByteArrayLiteral("not an image")));
    EXPECT_TRUE(recording.pending.isEmpty());
}

TEST_F(OwnWriteTest, AFailedWriteDropsTheGuardAtOnce) {
    pasteboard.setWritable(false);
    EXPECT_FALSE(writer.writeText(QStringLiteral("nowhere")));
    EXPECT_FALSE(toast.isProcessingSave());
    // No timer may be left behind, or it would later act on a guard that belongs to another write.
    EXPECT_EQ(clock.pendingCount(), 0);
}

class AskBeforeSavingTest : public CaptureFixture {
protected:
    void SetUp() override {
        // The base comes first, as it prepares the fixture whose setting is changed next.
        CaptureFixture::SetUp();
        defaults.setValue(SettingsKeys::autoSaveClipboard, false);
    }
    // Needs at least one posted question, so run the queue before calling it; last() on an empty
    // list is not allowed.
    NotificationRequest lastQuestion() { return center.added().last().request; }
};

TEST_F(AskBeforeSavingTest, NothingIsSavedUntilTheUserSaysSo) {
    copy(QStringLiteral("ask me"));
    EXPECT_TRUE(items().isEmpty());
    EXPECT_TRUE(center.added().isEmpty()); // posted on the next turn
    runQueued();
    ASSERT_EQ(center.added().size(), 1);
    const NotificationRequest question = lastQuestion();
    EXPECT_EQ(question.content.title, QStringLiteral("Kestrova"));
    EXPECT_EQ(question.content.subtitle, QStringLiteral("Copied from Terminal"));
    EXPECT_EQ(question.content.body, QStringLiteral("ask me"));
    EXPECT_EQ(question.content.categoryIdentifier, QStringLiteral("KESTROVA_COPY_CATEGORY"));
    EXPECT_EQ(question.delay, std::chrono::milliseconds(0));
    EXPECT_EQ(center.delegate(), &delegate);
    // Pending saves are keyed by the identifier of the notification, which is how an answer finds
    // its copy.
    EXPECT_TRUE(toast.pendingSaves().contains(question.identifier));

    // Clicking the notification itself changes nothing.
    center.respond(question, NotificationResponse::defaultActionIdentifier);
    runQueued();
    EXPECT_TRUE(toast.pendingSaves().contains(question.identifier));

    center.respond(question, QStringLiteral("SAVE_COPY_ACTION"));
    EXPECT_TRUE(items().isEmpty()); // after the completion handler, on the next turn
    runQueued();
    EXPECT_EQ(texts(), QStringList{QStringLiteral("ask me")});
    // The first answer used up the pending save, so a repeated one finds nothing and adds no
    // second item.
    center.respond(question, QStringLiteral("SAVE_COPY_ACTION"));
    runQueued();
    EXPECT_EQ(items().size(), 1);
}

TEST_F(AskBeforeSavingTest, DismissalDropsThePendingSaveOfThisCategoryOnly) {
    copy(QStringLiteral("first"));
    copy(QStringLiteral("second"));
    runQueued();
    ASSERT_EQ(center.added().size(), 2);
    const NotificationRequest first = center.added()[0].request;
    const NotificationRequest second = center.added()[1].request;

    // Same identifier as the second question but without the category. If the identifier alone
    // counted, this dismissal would drop the second save.
    NotificationRequest otherCategory = second;
    otherCategory.content.categoryIdentifier.clear();
    center.respond(otherCategory, NotificationResponse::dismissActionIdentifier);
    center.respond(first, NotificationResponse::dismissActionIdentifier);
    runQueued();
    EXPECT_FALSE(toast.pendingSaves().contains(first.identifier));
    EXPECT_TRUE(toast.pendingSaves().contains(second.identifier));

    // The answer to the dismissed question comes too late and saves nothing, while the other
    // question is still open.
    center.respond(first, QStringLiteral("SAVE_COPY_ACTION"));
    center.respond(second, QStringLiteral("SAVE_COPY_ACTION"));
    runQueued();
    EXPECT_EQ(texts(), QStringList{QStringLiteral("second")});
}

TEST_F(AskBeforeSavingTest, RepeatedPreviewsWithinOneAndAHalfSecondsAskOnce) {
    // Different pictures on purpose: the preview text is the same for both, and it is the text
    // that decides what counts as a repeat.
    const QByteArray red = png(10, 10, Qt::red);
    const QByteArray blue = png(10, 10, Qt::blue);
    pasteboard.copy({{Pasteboard::pngType, red}});
    tick();
    clock.advance(std::chrono::milliseconds(1000));
    pasteboard.copy({{Pasteboard::pngType, blue}}); // "Image copied" again
    tick();
    runQueued();
    EXPECT_EQ(center.added().size(), 1);

    // A suppressed repeat does not move the time: 1.5 s after the first question it asks again.
    clock.advance(std::chrono::milliseconds(500));
    pasteboard.copy({{Pasteboard::pngType, png(10, 10, Qt::green)}});
    tick();
    runQueued();
    EXPECT_EQ(center.added().size(), 2);
}

// A long copy's question quotes its start, never half a character; the answer saves all of it.
TEST_F(AskBeforeSavingTest, ALongCopyIsQuotedByItsStartAndSavedWhole) {
    struct Case {
        QString copied;
        QString quoted;
    };
    // The limit is 200 UTF-16 units. Exactly 200 are quoted whole, without an ellipsis. In the
    // second case the emoji takes units 200 and 201, so a cut after 200 would split its pair; the
    // quote stops at 199 and gets the ellipsis.
    const Case cases[] = {
        {QString(200, QLatin1Char('y')), QString(200, QLatin1Char('y'))},
        {QString(199, QLatin1Char('x')) + QStringLiteral("\U0001F600tail"),
         QString(199, QLatin1Char('x')) + QChar(0x2026)},
    };
    for (const Case &c : cases) {
        copy(c.copied);
        runQueued();
        EXPECT_EQ(lastQuestion().content.body.toStdString(), c.quoted.toStdString());
        center.respond(lastQuestion(), QStringLiteral("SAVE_COPY_ACTION"));
        runQueued();
        EXPECT_TRUE(texts().contains(c.copied));
    }
}

TEST_F(AskBeforeSavingTest, ACopyWaitingForAnAnswerIsNotAskedAboutAgain) {
    copy(QStringLiteral("waiting"));
    // Five seconds are well past the 1.5 s in which repeated previews are suppressed, so what
    // holds back the next question is the save still waiting. The copy with spaces around it shows
    // that the comparison uses the trimmed text.
    clock.advance(std::chrono::seconds(5));
    copy(QStringLiteral("waiting"));
    copy(QStringLiteral(" waiting "));
    runQueued();
    EXPECT_EQ(center.added().size(), 1);
}

TEST_F(AskBeforeSavingTest, QuestionsExpireAfterThirtyMinutes) {
    copy(QStringLiteral("expiring"));
    runQueued();
    const QString key = lastQuestion().identifier;
    // 1799 s is one second short of 30 * 60 = 1800, which pins the expiry to the exact second.
    clock.advance(std::chrono::seconds(1799));
    EXPECT_TRUE(toast.pendingSaves().contains(key));
    clock.advance(std::chrono::seconds(1));
    EXPECT_FALSE(toast.pendingSaves().contains(key));
    // The notification is withdrawn together with its save, so no question stays on screen that
    // can no longer be answered. An answer that arrives all the same saves nothing.
    EXPECT_EQ(center.removed(), QStringList{key});
    center.respond(lastQuestion(), QStringLiteral("SAVE_COPY_ACTION"));
    runQueued();
    EXPECT_TRUE(items().isEmpty());
}

TEST_F(AskBeforeSavingTest, ARefusedNotificationIsLoggedAndItsSaveDropped) {
    center.failAddsWith(QStringLiteral("Notifications are not allowed"));
    copy(QStringLiteral("refused"));
    // Capturing starts after the copy and ends where the text is fetched, so the comparison covers
    // only what the two turns print.
    testing::internal::CaptureStdout();
    // Two turns are needed: the question is posted in the first, and the refusal may be handled
    // only in the one after it.
    runQueued();
    runQueued();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Failed to send native notification: Notifications are not allowed\n");
    EXPECT_TRUE(toast.pendingSaves().isEmpty());
}

TEST(NotificationDelegateTest, RegistersTheOneCopyCategory) {
    FakeNotificationCenter center;
    FakeClock clock;
    ToastWindowManager manager(center, clock);
    // An older category is registered beforehand to show that configure replaces the whole set;
    // adding to it would leave two.
    center.setNotificationCategories({NotificationCategory{QStringLiteral("OLD"), {}, false}});
    NotificationDelegate delegate(manager, center);
    delegate.configure();
    EXPECT_EQ(center.delegate(), &delegate);
    const QList<NotificationCategory> categories = center.notificationCategories();
    ASSERT_EQ(categories.size(), 1);
    EXPECT_EQ(categories[0].identifier, QStringLiteral("KESTROVA_COPY_CATEGORY"));
    EXPECT_TRUE(categories[0].customDismissAction);
    ASSERT_EQ(categories[0].actions.size(), 1);
    EXPECT_EQ(categories[0].actions[0].identifier, QStringLiteral("SAVE_COPY_ACTION"));
    EXPECT_EQ(categories[0].actions[0].title, QStringLiteral("Save to Kestrova"));

    int completions = 0;
    // Neither the action nor the key is known to the manager. The completion still has to run,
    // exactly once.
    delegate.handleResponse(NotificationResponse{QStringLiteral("OTHER"), QStringLiteral("key"), {}},
                            [&] { ++completions; });
    EXPECT_EQ(completions, 1); // called before returning, whatever the answer
}

TEST(FreedesktopNotificationBodyTest, TheBodyIsEscapedForMarkup) {
    NotificationContent content{QStringLiteral("Kestrova"), QStringLiteral("Copied from <Editor>"),
                                QStringLiteral("a < b && c > d"), QString()};
    // Subtitle and body are joined by a line feed, and the title is left out. The flag says
    // whether markup is understood. Each ampersand of the text must be escaped exactly once:
    // replacing the angle brackets before the ampersands would escape the new entities again.
    EXPECT_EQ(FreedesktopNotificationCenter::bodyText(content, true),
              QStringLiteral("Copied from &lt;Editor&gt;\na &lt; b &amp;&amp; c &gt; d"));
    // Without markup the text has to stay as it is, or the user would see the entities themselves.
    EXPECT_EQ(FreedesktopNotificationCenter::bodyText(content, false),
              QStringLiteral("Copied from <Editor>\na < b && c > d"));
}

} // namespace
