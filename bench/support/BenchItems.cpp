#include "support/BenchItems.h"

#include "support/BenchText.h"

#include <QUuid>

#include <iterator>

namespace BenchItems {

namespace {

const char *apps[] = {"Firefox", "Chromium", "Terminal", "Text Editor", "Files",   "Thunderbird",
                      "Writer",  "Code",     "Slack",    "Signal",      "Drawing", "Settings"};

} // namespace

Item::Values mixed(int i, QRandomGenerator &random, const QStringList &words, const QDateTime &start,
                   const Mix &mix) {
    Item::Values values;
    values.id = QUuid::createUuid();
    values.timestamp = start.addSecs(qint64(i) * 120);
    values.sourceApp = QString::fromLatin1(apps[random.bounded(int(std::size(apps)))]);
    if (mix.pinnedOneIn > 0)
        values.isPinned = random.bounded(mix.pinnedOneIn) == 0;
    const int roll = int(random.bounded(100)) - mix.imagePercent;
    if (roll < 0) {
        QByteArray image(mix.imageBytes, Qt::Uninitialized);
        for (char &b : image)
            b = char(random.bounded(256));
        values.contentType = QStringLiteral("image");
        values.imageData = image;
    } else if (roll < 10) {
        values.contentType = QStringLiteral("link");
        values.textContent =
            QStringLiteral("https://www.%1.com/%2/%3?id=%4")
                .arg(words[random.bounded(words.size())], words[random.bounded(words.size())],
                     words[random.bounded(words.size())])
                .arg(random.bounded(100000));
    } else if (roll < 18) {
        values.contentType = QStringLiteral("code");
        values.textContent =
            QStringLiteral("function %1(%2) {\n    return %3;\n}\n")
                .arg(words[random.bounded(words.size())], words[random.bounded(words.size())],
                     BenchText::sentenceText(random, words, 100 + int(random.bounded(1200))));
    } else if (roll < 21) {
        values.contentType = QStringLiteral("color");
        values.textContent = QStringLiteral("#%1").arg(random.bounded(0x1000000), 6, 16, QLatin1Char('0'));
    } else if (roll < 23) {
        values.contentType = QStringLiteral("file");
        values.textContent =
            QStringLiteral("/home/user/Documents/%1.pdf").arg(words[random.bounded(words.size())]);
    } else {
        values.contentType = QStringLiteral("text");
        values.textContent = BenchText::sentenceText(random, words, BenchText::textLength(random));
    }
    return values;
}

} // namespace BenchItems
