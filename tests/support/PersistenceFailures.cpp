/*
 * Picks the persistence category out of a capture and shortens each well-formed failure line,
 * dropping the line number and the error text so that expectations survive edits to the source.
 */
#include "support/PersistenceFailures.h"

#include <QRegularExpression>

QStringList persistenceFailures(const LogCapture &capture) {
    static const QRegularExpression form(
        QStringLiteral("^KestrovaStore (save|fetch) failed at Kestrova/(\\S+):\\d+ (\\S+): .+$"));
    QStringList entries;
    for (const LogCapture::Message &message :
         capture.messages(QStringLiteral("app.kestrova.Kestrova.Persistence"))) {
        const auto match = form.match(message.text);
        // "KestrovaStore save failed at Kestrova/A.cpp:12 setPinned: disk full" becomes "save
        // A.cpp setPinned", but only when logged as critical.
        entries
            << (match.hasMatch() && message.type == QtCriticalMsg
                    ? QStringLiteral("%1 %2 %3").arg(match.captured(1), match.captured(2), match.captured(3))
                    : message.text);
    }
    return entries;
}
