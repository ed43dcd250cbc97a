/*
 * Turns an RSS update feed into a list of releases in one forward pass. parse walks down through
 * rss, channel and item, then hands the reader to readItem, which must leave it at the item's end
 * for the walk to go on. Unknown elements are skipped, and items lacking a build or a usable
 * address are left out without an error. An XML fault anywhere rejects the whole feed.
 */
#include "platform/update/AppcastParser.h"

#include <QXmlStreamReader>

namespace {

UpdateError unreadable(const QString &detail) {
    return UpdateError(UpdateError::updaterDomain, UpdateError::feedUnreadable,
                       QStringLiteral("The update feed could not be read."), detail);
}

QByteArray decodedSignature(const QString &text) {
    // Decoding is strict: one stray character inside the text, or a result other than 64 bytes,
    // gives an empty signature, the same as for an unsigned item.
    const auto decoded =
        QByteArray::fromBase64Encoding(text.trimmed().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != 64)
        return {};
    return decoded.decoded;
}

AppcastItem readItem(QXmlStreamReader &xml) {
    AppcastItem item;
    // Each branch must consume its element to the end, or the next call would step into its
    // children. A child element inside a text field makes readElementText raise an XML error, for
    // which parse rejects the feed.
    while (xml.readNextStartElement()) {
        const bool ours = xml.namespaceUri() == AppcastParser::namespaceUri;
        const auto name = xml.name();
        if (xml.namespaceUri().isEmpty() && name == u"title") {
            item.title = xml.readElementText().trimmed();
        } else if (ours && name == u"version") {
            item.displayVersion = xml.readElementText().trimmed();
        } else if (ours && name == u"build") {
            item.version = xml.readElementText().trimmed();
        } else if (xml.namespaceUri().isEmpty() && name == u"enclosure") {
            const QXmlStreamAttributes attributes = xml.attributes();
            item.downloadUrl =
                QUrl(attributes.value(QLatin1String("url")).toString().trimmed(), QUrl::StrictMode);
            bool ok = false;
            const qint64 length =
                attributes.value(QLatin1String("length")).toString().trimmed().toLongLong(&ok);
            // Both "12x" and "-5" become -1, the mark for an unknown size, while "0" is kept.
            item.length = ok && length >= 0 ? length : -1;
            item.signature = decodedSignature(
                attributes.value(AppcastParser::namespaceUri, QLatin1String("edSignature")).toString());
            xml.skipCurrentElement();
        } else {
            xml.skipCurrentElement();
        }
    }
    if (item.displayVersion.isEmpty())
        item.displayVersion = item.version;
    return item;
}

} // namespace

AppcastParser::Result AppcastParser::parse(const QByteArray &document) {
    Result result;
    QXmlStreamReader xml(document);
    bool sawChannel = false;
    if (!xml.readNextStartElement() || xml.name() != u"rss") {
        result.error = unreadable(xml.hasError() ? xml.errorString()
                                                 : QStringLiteral("The document is not an RSS feed."));
        return result;
    }
    while (xml.readNextStartElement()) {
        if (xml.name() != u"channel") {
            xml.skipCurrentElement();
            continue;
        }
        sawChannel = true;
        while (xml.readNextStartElement()) {
            if (xml.name() != u"item") {
                xml.skipCurrentElement();
                continue;
            }
            AppcastItem item = readItem(xml);
            if (!item.version.isEmpty() && item.downloadUrl.isValid() && !item.downloadUrl.isEmpty())
                result.items.append(std::move(item));
        }
    }
    // Read to the end so that a fault anywhere in the document counts.
    while (!xml.atEnd())
        xml.readNext();
    if (xml.hasError()) {
        // Items read before the fault go too, so a truncated feed never passes for a shorter one.
        result.items.clear();
        result.error = unreadable(xml.errorString());
    } else if (!sawChannel) {
        result.error = unreadable(QStringLiteral("The feed has no channel."));
    }
    return result;
}
