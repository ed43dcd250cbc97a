#pragma once

#include "platform/update/AppcastItem.h"
#include "platform/update/UpdateError.h"

#include <QByteArray>
#include <QList>

#include <optional>

// Reads the update feed: an RSS 2.0 document whose channel holds one item per release.
//
//   <rss version="2.0" xmlns:kestrova="https://kestrova.app/xmlns/update">
//     <channel>
//       <item>
//         <title>Kestrova 2.4</title>
//         <kestrova:version>2.4</kestrova:version>
//         <kestrova:build>310</kestrova:build>
//         <enclosure url="https://..." length="1234" type="application/octet-stream"
//                    kestrova:edSignature="base64 of the 64-byte Ed25519 signature"/>
//       </item>
//     </channel>
//   </rss>
//
// A document that is not well-formed XML or has no rss root with a channel is an error. An item
// without a build or a download address is left out; a signature that is not 64 bytes of base64
// is kept as no signature (the artefact is then refused before it is downloaded).
class AppcastParser {
public:
    static inline const QString namespaceUri = QStringLiteral("https://kestrova.app/xmlns/update");

    struct Result {
        QList<AppcastItem> items;
        std::optional<UpdateError> error;
    };

    static Result parse(const QByteArray &document);
};
