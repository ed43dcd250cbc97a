// The item details' decisions: the preview, the link test, dimensions, swatch contrast, text
// recognition with a fake engine, the note commit and the copy table.

#include "capture/PasteboardWriter.h"
#include "capture/ToastWindowManager.h"
#include "model/Item.h"
#include "sidebar/DetailsCopyAction.h"
#include "sidebar/DetailsNoteDrafts.h"
#include "sidebar/DetailsPresentation.h"
#include "sidebar/DetailsTextRecognition.h"
#include "sidebar/SidebarDetailsSurfaceStyle.h"
#include "support/FakeClock.h"
#include "support/FakeNotificationCenter.h"
#include "support/FakePasteboard.h"
#include "support/TestImages.h"
#include "support/TestStore.h"
#include "ui/HexColor.h"

#include <gtest/gtest.h>

namespace {

// Builds an item whose text may be absent, which differs from empty text. makeTextItem is given a
// plain string, so an absent text first goes in as an empty one and is then cleared with nullopt.
// Tests that need an item with no text at all depend on that second step.
ItemPtr item(const QString &type, const std::optional<QString> &text) {
    ItemPtr i = makeTextItem(text.value_or(QString()), testTime(1), type);
    if (!text)
        i->setTextContent(std::nullopt);
    return i;
}

} // namespace

// The type picks the preferred preview, and the data must bear it out. A color without text falls
// back to its social picture, and without that to Empty. A link whose picture cannot be decoded
// falls back to Text, while an image item with undecodable bytes has no text to show and ends at
// Empty.
TEST(DetailsPresentationTest, PreviewRule) {
    using P = DetailsPresentation::Preview;
    const QByteArray png = encodedTestImage(64, 48, Qt::red, "PNG");
    // Present but undecodable bytes, so the rows using them show that having image data is not
    // enough to win the picture preview.
    const QByteArray junk("not an image");
    const struct {
        const char *type;
        std::optional<QString> text;
        std::optional<QByteArray> image, social;
        P expected;
    } cases[] = {
        {"color", QStringLiteral("#ff0000"), std::nullopt, png, P::ColorSwatch},
        {"Color", QStringLiteral("#ff0000"), std::nullopt, png, P::ColorSwatch}, // as an import may keep it
        {"color", std::nullopt, std::nullopt, png, P::LinkPicture},
        {"link", QStringLiteral("https://a.example"), std::nullopt, png, P::LinkPicture},
        {"link", QStringLiteral("https://a.example"), std::nullopt, junk, P::Text},
        {"image", std::nullopt, png, std::nullopt, P::Image},
        {"image", std::nullopt, junk, std::nullopt, P::Empty},
        {"file", QStringLiteral("/home/a.txt"), std::nullopt, std::nullopt, P::Text},
        {"color", std::nullopt, std::nullopt, std::nullopt, P::Empty},
    };
    for (const auto &c : cases) {
        // A fresh item for each row, so no picture set by an earlier row can sway the next one.
        ItemPtr i = item(QString::fromLatin1(c.type), c.text);
        i->setImageData(c.image);
        i->setSocialPreviewImageData(c.social);
        EXPECT_EQ(DetailsPresentation::preview(*i), c.expected) << c.type;
    }
}

// The item's type is matched in any letter case, but the address itself is matched strictly: an
// upper-case scheme, a leading space, a missing "//" or an empty host each rule it out. A scheme
// that merely begins with "http" does not pass, and a code item is no link even when its text is a
// good address.
TEST(DetailsPresentationTest, StrictLinkTest) {
    const struct {
        const char *type;
        const char *text;
        bool link;
    } cases[] = {
        {"text", "https://example.com/a?b=c", true},
        {"link", "http://example.com", true},
        {"LINK", "http://example.com", true}, // any letter case
        {"link", "HTTPS://EXAMPLE.COM", false},
        {"code", "https://example.com", false},
        {"link", "ftp://example.com/file", false},
        {"link", "httpx://example.com", false},
        {"link", "http-evil:payload", false},
        {"text", "httpd.conf", false},
        {"link", "https://", false},
        {"link", " https://example.com", false},
        {"link", "http:example.com", false},
    };
    for (const auto &c : cases) {
        const auto url =
            DetailsPresentation::linkURL(*item(QString::fromLatin1(c.type), QString::fromUtf8(c.text)));
        EXPECT_EQ(url.has_value(), c.link) << c.type << " " << c.text;
    }
    // Absent text gives an empty optional too, so callers need no check of their own before
    // asking.
    EXPECT_FALSE(DetailsPresentation::linkURL(*item(QStringLiteral("link"), std::nullopt)));
}

TEST(DetailsPresentationTest, DimensionsFromTheHeaderOnly) {
    EXPECT_EQ(DetailsPresentation::imageDimensionsText(encodedTestImage(640, 480, Qt::blue, "PNG")),
              QStringLiteral("640 x 480 px"));
    EXPECT_EQ(DetailsPresentation::imageDimensionsText(encodedTestImage(1920, 1080, Qt::blue, "TIFF")),
              QStringLiteral("1920 x 1080 px"));
    // Empty data, a bare PNG signature, 5000 bytes of noise and a GIF header cut off before its
    // size: each must give no text at all, not a size of zero.
    for (const QByteArray &corrupt :
         {QByteArray(), QByteArray("\x89PNG\r\n\x1a\n", 8), QByteArray(5000, '\xff'), QByteArray("GIF89a")})
        EXPECT_FALSE(DetailsPresentation::imageDimensionsText(corrupt));
    // The overload that takes an item looks at the type first: this picture is a readable 10 x 10
    // PNG, yet a text item shows no dimensions.
    ItemPtr text = item(QStringLiteral("text"), QStringLiteral("x"));
    text->setImageData(encodedTestImage(10, 10, Qt::red, "PNG"));
    EXPECT_FALSE(DetailsPresentation::imageDimensionsText(*text));
}

// Black or white is chosen by which contrasts more with the swatch. With the WCAG ratio the two
// are equal at a luminance of about 0.179, and #767676 and #757575 lie just on either side. For
// #767676 black gives 0.2312 / 0.05 = 4.62 against 1.05 / 0.2312 = 4.54 for white; for #757575
// white wins by 4.61 to 4.56.
TEST(DetailsPresentationTest, SwatchContrast) {
    const struct {
        const char *hex;
        bool black;
    } cases[] = {{"#ffffff", true},  {"#000000", false}, {"#767676", true},   {"#757575", false},
                 {"#0000FF", false}, {"#FF0000", true},  {"no digits", false}};
    for (const auto &c : cases) {
        const QColor text = DetailsPresentation::swatchTextColor(colorFromHex(QString::fromLatin1(c.hex)));
        EXPECT_EQ(text == QColor(Qt::black), c.black) << c.hex;
    }
    // The tolerance of 0.001 is smaller than the gap of 0.0033 between the two greys, so neither
    // value could pass for the other.
    EXPECT_NEAR(DetailsPresentation::relativeLuminance(colorFromHex(QStringLiteral("#767676"))), 0.1812,
                1e-3);
    EXPECT_NEAR(DetailsPresentation::relativeLuminance(colorFromHex(QStringLiteral("#757575"))), 0.1779,
                1e-3);
    EXPECT_EQ(DetailsPresentation::swatchText(QStringLiteral("#a1b2c3")), QStringLiteral("#A1B2C3"));
}

namespace {

// Stands in for the text engine and the store. The engine's answers are held back instead of given
// at once, so a test decides when each arrives and in what order. Both lambdas capture this, so
// the fixture must stay where it was built.
struct RecognitionFixture {
    // Callbacks are kept after they are called, so the size counts the scans started and an index
    // still reaches an older request.
    std::vector<std::function<void(const OCRResult &)>> pending;
    int saves = 0;
    bool saveWorks = true;
    std::unique_ptr<DetailsTextRecognition> recognition = std::make_unique<DetailsTextRecognition>(
        [this](const QByteArray &, std::function<void(const OCRResult &)> done) {
            pending.push_back(std::move(done));
        },
        [this] {
            ++saves;
            return saveWorks;
        });
};

} // namespace

TEST(DetailsTextRecognitionTest, Transitions) {
    using S = DetailsTextRecognition::State;
    RecognitionFixture f;
    ItemPtr image = item(QStringLiteral("image"), std::nullopt);
    image->setImageData(encodedTestImage(20, 20, Qt::white, "PNG"));
    // Settles the byte count with the image included, so the later growth can be put down to the
    // recognized text alone.
    image->refreshStoredDataByteCount();

    f.recognition->process(item(QStringLiteral("text"), QStringLiteral("a")), false);
    EXPECT_EQ(f.recognition->state(), S::Hidden);

    // Empty stored text scans; an answer stores the text and counts its bytes.
    image->setExtractedText(QString());
    f.recognition->process(image, false);
    EXPECT_EQ(f.recognition->state(), S::Scanning);
    // Read while the scan is still open; the five ASCII letters of "Hello" must then add exactly 5
    // bytes.
    const qint64 before = image->storedDataByteCount();
    f.pending.back()(OCRResult::recognized(QStringLiteral("Hello")));
    EXPECT_EQ(f.recognition->state(), S::Text);
    EXPECT_EQ(image->extractedText(), QStringLiteral("Hello"));
    EXPECT_EQ(image->storedDataByteCount(), before + 5);
    EXPECT_EQ(f.saves, 1);

    // Stored text shows without a scan; forcing scans again.
    f.recognition->process(image, false);
    EXPECT_EQ(f.recognition->text(), QStringLiteral("Hello"));
    // Still one request: neither the text item nor the second look at the image reached the
    // engine.
    EXPECT_EQ(f.pending.size(), 1u);

    // A stale answer is dropped: a newer request came, and its answer wins.
    f.recognition->process(image, true);
    f.recognition->process(image, true);
    ASSERT_EQ(f.pending.size(), 3u);
    // Index 0 was answered above, so 1 is the overtaken request and 2 the current one. Answering 1
    // first shows that it neither ends the scan nor stores its text.
    f.pending[1](OCRResult::recognized(QStringLiteral("Stale")));
    EXPECT_EQ(f.recognition->state(), S::Scanning);
    f.pending[2](OCRResult::noText());
    EXPECT_EQ(f.recognition->state(), S::NoText);
    // A rescan that finds nothing changes the state shown but keeps the text stored earlier.
    EXPECT_EQ(image->extractedText(), QStringLiteral("Hello"));

    // Failures, and no image at all.
    f.recognition->process(image, true);
    f.pending.back()(OCRResult::failed(OCRFailure::recognitionFailed));
    EXPECT_EQ(f.recognition->state(), S::Failure);
    EXPECT_EQ(DetailsTextRecognition::failureMessage(*f.recognition->failure()),
              QStringLiteral("Couldn't scan this image for text."));
    ItemPtr empty = item(QStringLiteral("image"), std::nullopt);
    f.recognition->process(empty, true);
    EXPECT_EQ(f.recognition->failure(), OCRFailure::unreadableImage);
    // One first scan and three forced ones. The item without an image failed as unreadable before
    // the engine was asked, even though the scan was forced.
    EXPECT_EQ(f.pending.size(), 4u);

    // After cancel, or once the pane has gone, an answer changes nothing.
    f.recognition->process(image, true);
    f.recognition->cancel();
    f.pending.back()(OCRResult::recognized(QStringLiteral("Late")));
    // Cancelling drops the answer but does not reset the state, which stays at Scanning until
    // another item is processed.
    EXPECT_EQ(f.recognition->state(), S::Scanning);
    f.recognition->process(image, true);
    auto last = f.pending.back();
    // The callback outlives its recognizer here, so it must notice that the owner is gone before
    // touching it or the image.
    f.recognition.reset();
    last(OCRResult::recognized(QStringLiteral("Gone")));
    EXPECT_EQ(image->extractedText(), QStringLiteral("Hello"));
}

// The steps share one item and one set of drafts, so their order matters. A failed save still puts
// the note on the item and marks it unsaved; committing the same "ab" again with a working save
// clears the mark. A note of spaces is kept as typed, while an empty one is stored as no note.
TEST(DetailsNoteDraftsTest, CommitTable) {
    DetailsNoteDrafts drafts;
    ItemPtr note = item(QStringLiteral("text"), QStringLiteral("body"));
    const qint64 base = note->storedDataByteCount();

    const struct {
        const char *text;
        bool saveWorks;
        std::optional<QString> storedNote;
        bool unsaved;
    } steps[] = {
        {"a", false, QStringLiteral("a"), true},   {"ab", false, QStringLiteral("ab"), true},
        {"ab", true, QStringLiteral("ab"), false}, {"   ", true, QStringLiteral("   "), false},
        {"", true, std::nullopt, false},
    };
    for (const auto &s : steps) {
        const bool ok = drafts.commit(QString::fromUtf8(s.text), *note, [&] { return s.saveWorks; });
        EXPECT_EQ(ok, s.saveWorks);
        EXPECT_EQ(note->note(), s.storedNote) << s.text;
        EXPECT_EQ(drafts.hasUnsavedNote(*note), s.unsaved) << s.text;
        EXPECT_EQ(drafts.text(*note), QString::fromUtf8(s.text));
        // Counted from the size without a note, so each commit must replace the old note's bytes,
        // not add to them: "ab" after "a" gives base + 2, not base + 3, and the empty note returns
        // to base.
        EXPECT_EQ(note->storedDataByteCount(), base + qint64(qstrlen(s.text)));
    }
}

// The type chooses the kind, and a missing payload turns it into Nothing. An unknown type is not
// treated as text, even when it has some.
TEST(DetailsCopyActionTest, CopyTableByTypeInAnyCase) {
    using K = DetailsCopyAction::Kind;
    const QByteArray tiff = encodedTestImage(4, 4, Qt::red, "TIFF");
    const struct {
        const char *type;
        std::optional<QString> text;
        std::optional<QByteArray> image;
        K kind;
    } cases[] = {
        {"text", QStringLiteral("t"), std::nullopt, K::Text},
        {"link", QStringLiteral("https://a.example"), std::nullopt, K::Text},
        {"code", QStringLiteral("int x;"), std::nullopt, K::Text},
        {"color", QStringLiteral("#FF0000"), std::nullopt, K::Text},
        {"file", QStringLiteral("/home/a.pdf"), std::nullopt, K::File},
        {"image", std::nullopt, tiff, K::Image},
        {"Image", std::nullopt, tiff, K::Image}, // any letter case, as an import may keep it
        {"text", std::nullopt, std::nullopt, K::Nothing},
        {"file", std::nullopt, std::nullopt, K::Nothing},
        {"image", std::nullopt, std::nullopt, K::Nothing},
        {"other", QStringLiteral("x"), std::nullopt, K::Nothing},
    };
    for (const auto &c : cases) {
        ItemPtr i = item(QString::fromLatin1(c.type), c.text);
        i->setImageData(c.image);
        const auto plan = DetailsCopyAction::plan(*i);
        EXPECT_EQ(plan.kind, c.kind) << c.type;
        // Only an image plan has a picture to read, and its bytes must come back exactly as
        // stored, without being encoded anew.
        if (c.kind == K::Image) {
            EXPECT_EQ(plan.image.read(), tiff);
        }
    }

    // Through the writer: text goes out as plain text only; nothing to write fails.
    FakeClock clock;
    FakeNotificationCenter notifications;
    ToastWindowManager manager{notifications, clock};
    FakePasteboard pasteboard;
    PasteboardWriter writer{pasteboard, manager, clock};
    EXPECT_TRUE(DetailsCopyAction::copyItem(
        *item(QStringLiteral("link"), QStringLiteral("https://a.example")), writer));
    EXPECT_EQ(pasteboard.string(), QStringLiteral("https://a.example"));
    EXPECT_FALSE(pasteboard.types().contains(QStringLiteral("text/uri-list")));
    // The type alone asks for an image copy, but with no data the plan is Nothing and the copy
    // reports failure.
    EXPECT_FALSE(DetailsCopyAction::copyItem(*item(QStringLiteral("Image"), std::nullopt), writer));
    // From here the pasteboard refuses writes, and that refusal must reach the caller as false.
    pasteboard.setWritable(false);
    EXPECT_FALSE(DetailsCopyAction::copyText(QStringLiteral("x"), writer));
}

// The margin of 8 lies on every side, so a width of 300 becomes 300 + 2 * 8 = 316, and contentRect
// undoes what outerSize adds.
TEST(SidebarDetailsSurfaceStyleTest, InsetsByEightAndRoundsByTen) {
    EXPECT_EQ(SidebarDetailsSurfaceStyle::outerSize(QSize(300, 500)), QSize(316, 516));
    EXPECT_EQ(SidebarDetailsSurfaceStyle::contentRect(QRect(0, 0, 316, 516)), QRect(8, 8, 300, 500));
    const QPainterPath shape = SidebarDetailsSurfaceStyle::shape(QRectF(0, 0, 300, 500));
    // With a radius of 10 the corner's centre is at (10, 10). This point is about 13.4 away from
    // it and falls outside the arc; (10, 0.5) is 9.5 away and falls inside, which also rules out a
    // much larger radius.
    EXPECT_FALSE(shape.contains(QPointF(0.5, 0.5))) << "a rounded corner";
    EXPECT_TRUE(shape.contains(QPointF(10, 0.5)));
    EXPECT_TRUE(shape.contains(QPointF(150, 250)));
}
