/*
 * Checks the reading of a page's head as raw bytes: which image address it offers for a preview,
 * and where the head ends. The first test runs a table of fragments against one fixed page
 * address, the second compares byte offsets.
 */
#include "platform/network/PageHeadMetadata.h"

#include <gtest/gtest.h>

namespace {

// Relative addresses resolve against this one: fav.png replaces one.html and gives
// /articles/fav.png, while /touch.png starts at the root of the host. A base element in the head
// takes its place.
const QUrl pageUrl("https://example.com/articles/one.html");

// The first case puts the icon and the card image ahead of the sharing image, so rank decides and
// not position.
TEST(PageHeadMetadata, PicksTheSharingImageThenTheCardImageThenTheIcon) {
    const struct {
        const char *name;
        const char *head;
        const char *expected; // empty: none
    } cases[] = {
        {"sharing image first",
         R"(<link rel="icon" href="/i.png"><meta name="twitter:image" content="/t.png">)"
         R"(<meta property="og:image" content="/o.png">)",
         "https://example.com/o.png"},
        {"card image without a sharing image",
         R"(<link rel="icon" href="/i.png"><meta name="twitter:image" content="https://cdn.example/t.png">)",
         "https://cdn.example/t.png"},
        {"icon relative to the page", R"(<LINK REL="Shortcut Icon" HREF="fav.png">)",
         "https://example.com/articles/fav.png"},
        {"touch icon", R"(<link rel=apple-touch-icon href=/touch.png>)", "https://example.com/touch.png"},
        {"single quotes and entities", R"(<meta property='og:image' content='/p.png?a=1&amp;b=2'>)",
         "https://example.com/p.png?a=1&b=2"},
        {"attribute order and case", R"(<meta content="/c.png" PROPERTY="OG:IMAGE" />)",
         "https://example.com/c.png"},
        {"base address",
         R"(<base href="https://static.example/x/"><meta property="og:image" content="b.png">)",
         "https://static.example/x/b.png"},
        {"empty content skipped", R"(<meta property="og:image" content=""><link rel="icon" href="/i.png">)",
         "https://example.com/i.png"},
        {"commented out", R"(<!-- <meta property="og:image" content="/old.png"> -->)", ""},
        {"stylesheet is no icon", R"(<link rel="stylesheet" href="/s.css">)", ""},
        {"local file named as is", R"(<meta property="og:image" content="file:///etc/passwd">)",
         "file:///etc/passwd"},
        {"nothing", "<title>t</title>", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<QUrl> url = PageHeadMetadata::previewImageUrl(QByteArray(c.head), pageUrl);
        // A missing address becomes a null string, which Qt holds equal to the empty one expected.
        EXPECT_EQ(url ? url->toString() : QString(), QString::fromUtf8(c.expected));
    }
}

TEST(PageHeadMetadata, FindsTheEndOfTheHeadInAnyCase) {
    EXPECT_EQ(PageHeadMetadata::headEnd("<head><title>x</title>"), std::nullopt);
    // The offset lies just past the closing bracket: 6 bytes of opening tag and 8 of "</HEAD >"
    // make 14.
    EXPECT_EQ(PageHeadMetadata::headEnd("<head></HEAD ><body>"), qsizetype(14));
    EXPECT_EQ(PageHeadMetadata::headEnd("<head></head"), std::nullopt); // not complete yet
}

} // namespace
