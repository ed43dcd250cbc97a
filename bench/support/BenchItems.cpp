/*
 * Makes the items that fill a benchmark history. mixed() draws a kind for each item from the
 * caller's generator and fills in its content: pictures through pictureBytes(), prose through
 * BenchText, the rest from short templates over the given words. The order and number of draws are
 * part of the result, so adding, removing or moving one changes all the content made after it. The
 * ids come from QUuid::createUuid() and not from that generator, so they differ from run to run.
 */
#include "support/BenchItems.h"

#include "support/BenchText.h"

#include <QUuid>
#include <QtEndian>

#include <array>
#include <cstring>
#include <iterator>

namespace BenchItems {

namespace {

const char *apps[] = {"Firefox", "Chromium", "Terminal", "Text Editor", "Files",   "Thunderbird",
                      "Writer",  "Code",     "Slack",    "Signal",      "Drawing", "Settings"};

// The CRC-32 that PNG chunks carry, a byte at a time over a table made on the first call. The
// register starts with all bits set and is inverted at the end; an empty IEND chunk gives
// 0xAE426082.
quint32 crc32(const char *data, qsizetype length) {
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> t{};
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int k = 0; k < 8; ++k)
                c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    quint32 crc = 0xFFFFFFFFu;
    for (qsizetype i = 0; i < length; ++i)
        crc = table[(crc ^ quint8(data[i])) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

void appendBigEndian(QByteArray &bytes, quint32 value) {
    char word[4];
    qToBigEndian(value, word);
    bytes.append(word, 4);
}

// A chunk: length, type, data, and the check over type and data.
void appendChunk(QByteArray &bytes, const char *type, const QByteArray &data) {
    appendBigEndian(bytes, quint32(data.size()));
    // The check begins at the type, so this position is taken after the length is written. The
    // length itself counts the data alone, not the type or the check.
    const qsizetype start = bytes.size();
    bytes.append(type, 4);
    bytes.append(data);
    appendBigEndian(bytes, crc32(bytes.constData() + start, bytes.size() - start));
}

} // namespace

QByteArray pictureBytes(qsizetype size, QRandomGenerator &random) {
    // 8 bytes of signature, then the header chunk: 4 of length, 4 of type, 13 of data and 4 of
    // check.
    constexpr qsizetype signatureAndHeader = 8 + 25;
    constexpr qsizetype emptyChunk = 12;
    QByteArray bytes("\x89PNG\r\n\x1a\n", 8);
    QByteArray header;
    appendBigEndian(header, 640);             // width
    appendBigEndian(header, 480);             // height
    header.append("\x08\x02\x00\x00\x00", 5); // 8-bit RGB, deflate, no interlace
    appendChunk(bytes, "IHDR", header);
    // What the fixed parts leave: 8000 bytes asked for give 8000 - 33 - 24 = 7943 of data. The
    // bytes need no initial value, as the loop below writes each of them.
    QByteArray data(std::max<qsizetype>(0, size - signatureAndHeader - 2 * emptyChunk), Qt::Uninitialized);
    for (qsizetype b = 0; b < data.size(); b += 4) {
        const quint32 word = random.generate();
        // The last word may be cut: with 7943 bytes, the copy at 7940 takes 3 of its 4 bytes.
        std::memcpy(data.data() + b, &word, std::min<qsizetype>(4, data.size() - b));
    }
    appendChunk(bytes, "IDAT", data);
    appendChunk(bytes, "IEND", QByteArray());
    return bytes;
}

Item::Values mixed(int i, QRandomGenerator &random, const QStringList &words, const QDateTime &start,
                   const Mix &mix) {
    Item::Values values;
    values.id = QUuid::createUuid();
    values.timestamp = start.addSecs(qint64(i) * 120);
    values.sourceApp = QString::fromLatin1(apps[random.bounded(int(std::size(apps)))]);
    // At 0 nothing is drawn, so turning pins on also changes the content that follows.
    if (mix.pinnedOneIn > 0)
        values.isPinned = random.bounded(mix.pinnedOneIn) == 0;
    // Taking the image share off first keeps the other bounds fixed. At 10 percent, draws 0 to 9
    // are images, 10 to 19 links, 20 to 27 code, 28 to 30 colours, 31 and 32 files, and 33 to 99
    // texts. A larger share takes from the texts first; from 77 on none are left.
    const int roll = int(random.bounded(100)) - mix.imagePercent;
    if (roll < 0) {
        values.contentType = QStringLiteral("image");
        values.imageData = pictureBytes(mix.imageBytes, random);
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
        // Padded with zeros to six hexadecimal digits: 255 becomes #0000ff.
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
