#include "dashboard/DashboardCountedMessage.h"

QString DashboardCountedMessage::text(qsizetype count, Verb verb) {
    QString word;
    switch (verb) {
    case Verb::deleted:
        word = QStringLiteral("deleted");
        break;
    case Verb::restored:
        word = QStringLiteral("restored");
        break;
    case Verb::pinned:
        word = QStringLiteral("pinned");
        break;
    case Verb::unpinned:
        word = QStringLiteral("unpinned");
        break;
    }
    // A plain decimal count: the message is short and read at a glance.
    return QStringLiteral("%1 %2 %3")
        .arg(QString::number(count), count == 1 ? QStringLiteral("item") : QStringLiteral("items"), word);
}
