/*
 * Scans HTML text with regular expressions, without building a document tree. headEnd works on raw
 * bytes and can be called repeatedly on a growing buffer to learn when enough has arrived.
 * previewImageUrl then strips comments, walks the meta, link and base tags once, remembers the
 * first candidate of each kind, and resolves the best one. It reads tag bodies through attributes,
 * which in turn decodes entities in the values.
 */
#include "platform/network/PageHeadMetadata.h"

#include <QHash>
#include <QRegularExpression>
#include <QStringList>

namespace {

QString decodeEntities(QString text) {
    static const QRegularExpression numeric(QStringLiteral("&#(x?)([0-9a-fA-F]+);"));
    QString out;
    qsizetype last = 0;
    for (auto it = numeric.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out += QStringView(text).mid(last, m.capturedStart() - last);
        bool ok = false;
        // An x after the hash selects base 16, so &#x26; and &#38; both give code 38, an
        // ampersand.
        const uint code = m.captured(2).toUInt(&ok, m.captured(1).isEmpty() ? 10 : 16);
        // Zero, out-of-range, surrogate and control codes are dropped: the reference vanishes from
        // the output and the text around it is joined.
        if (ok && code > 0 && code <= 0x10FFFF && QChar::isPrint(char32_t(code)))
            out += QString::fromUcs4(reinterpret_cast<const char32_t *>(&code), 1);
        last = m.capturedEnd();
    }
    out += QStringView(text).mid(last);
    out.replace(QLatin1String("&quot;"), QLatin1String("\""));
    out.replace(QLatin1String("&apos;"), QLatin1String("'"));
    out.replace(QLatin1String("&lt;"), QLatin1String("<"));
    out.replace(QLatin1String("&gt;"), QLatin1String(">"));
    // Ampersands come last: replaced earlier, &amp;lt; would become &lt; and then a less-than
    // sign, decoding the text twice.
    out.replace(QLatin1String("&amp;"), QLatin1String("&"));
    return out;
}

// Attribute names in lower case, values with entities decoded.
QHash<QString, QString> attributes(const QString &tagBody) {
    // Groups 2, 3 and 4 hold a double-quoted, single-quoted or bare value; an attribute without a
    // value fills none of them.
    static const QRegularExpression attribute(
        QStringLiteral(R"re(([A-Za-z_:][-A-Za-z0-9_:.]*)\s*(?:=\s*(?:"([^"]*)"|'([^']*)'|([^\s"'>]+)))?)re"));
    QHash<QString, QString> found;
    for (auto it = attribute.globalMatch(tagBody); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        // The first of several attributes with the same name wins.
        const QString name = m.captured(1).toLower();
        if (found.contains(name))
            continue;
        QString value = m.captured(2);
        // Tests for null, not empty: an empty quoted value did match, and must not fall through to
        // the other groups.
        if (value.isNull())
            value = m.captured(3);
        if (value.isNull())
            value = m.captured(4);
        found.insert(name, decodeEntities(value).trimmed());
    }
    return found;
}

} // namespace

std::optional<qsizetype> PageHeadMetadata::headEnd(const QByteArray &html) {
    // Lower-casing changes only ASCII letters and keeps the length, so an index found in the copy
    // fits the original bytes.
    const qsizetype at = html.toLower().indexOf("</head");
    if (at < 0)
        return std::nullopt;
    // The closing bracket may still be on its way; until it arrives the head counts as unfinished.
    // For a head element with nothing in it, the end tag starts at 6, its bracket is at 12 and the
    // result is 13.
    const qsizetype close = html.indexOf('>', at);
    return close < 0 ? std::nullopt : std::optional<qsizetype>(close + 1);
}

std::optional<QUrl> PageHeadMetadata::previewImageUrl(const QByteArray &head, const QUrl &pageUrl) {
    static const QRegularExpression comment(QStringLiteral("<!--.*?-->"),
                                            QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression tag(QStringLiteral(R"(<(meta|link|base)\b([^>]*)>)"),
                                        QRegularExpression::CaseInsensitiveOption);
    QString html = QString::fromUtf8(head);
    // Removed before the scan so that tags inside comments are not taken as candidates.
    html.remove(comment);

    QUrl base = pageUrl;
    QString openGraph, twitter, icon;
    for (auto it = tag.globalMatch(html); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const QString name = m.captured(1).toLower();
        const QHash<QString, QString> attrs = attributes(m.captured(2));
        if (name == QLatin1String("base")) {
            const QString href = attrs.value(QStringLiteral("href"));
            // Once a base tag has changed the address, later ones are ignored. The href may itself
            // be relative to the page.
            if (!href.isEmpty() && base == pageUrl)
                base = pageUrl.resolved(QUrl(href));
        } else if (name == QLatin1String("meta")) {
            // Pages write the key in either property or name; property is preferred when both are
            // present.
            const QString key =
                attrs.value(QStringLiteral("property"), attrs.value(QStringLiteral("name"))).toLower();
            const QString content = attrs.value(QStringLiteral("content"));
            if (content.isEmpty())
                continue;
            if (openGraph.isEmpty() &&
                (key == QLatin1String("og:image") || key == QLatin1String("og:image:url") ||
                 key == QLatin1String("og:image:secure_url")))
                openGraph = content;
            else if (twitter.isEmpty() &&
                     (key == QLatin1String("twitter:image") || key == QLatin1String("twitter:image:src")))
                twitter = content;
        } else if (icon.isEmpty()) {
            // rel is a list of words, so "shortcut icon" matches through its second word, while
            // "mask-icon" does not match.
            const QStringList rel =
                attrs.value(QStringLiteral("rel")).toLower().split(QLatin1Char(' '), Qt::SkipEmptyParts);
            const QString href = attrs.value(QStringLiteral("href"));
            if (!href.isEmpty() &&
                (rel.contains(QLatin1String("icon")) || rel.contains(QLatin1String("apple-touch-icon"))))
                icon = href;
        }
    }
    // Order of preference; a candidate whose address is invalid gives way to the next.
    for (const QString &candidate : {openGraph, twitter, icon}) {
        if (candidate.isEmpty())
            continue;
        // Resolved after the scan, so a base tag also counts for tags before it. With page path
        // /a/b.html and base /static/, pic.png becomes /static/pic.png.
        const QUrl url = base.resolved(QUrl(candidate));
        if (url.isValid())
            return url;
    }
    return std::nullopt;
}
