#pragma once

#include "model/Item.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QStringList>

// A mixed history for the benchmarks: texts of a word to a page, links, code, colours, file paths
// and images from a dozen applications, the same for a given random sequence.
namespace BenchItems {

struct Mix {
    int imagePercent = 10;
    int imageBytes = 8'000;
    int pinnedOneIn = 0; // none pinned when 0
};

// A picture of exactly `size` bytes (at least 57): a PNG whose signature and header chunk are
// valid, so that whatever judges a picture by its header takes it as one, followed by a data chunk
// of random bytes that does not decode. The files stay the size the benchmarks count on.
QByteArray pictureBytes(qsizetype size, QRandomGenerator &random);
// Names the content pictureBytes() makes: part of the file name of every store built with it, so
// that a store built before with other pictures is not reused.
inline constexpr const char pictureRevision[] = "png1";

// The values of the i-th item, two minutes after the one before it from `start`. Besides the
// images: 10 % links, 8 % code, 3 % colours, 2 % files, the rest texts.
Item::Values mixed(int i, QRandomGenerator &random, const QStringList &words, const QDateTime &start,
                   const Mix &mix);

} // namespace BenchItems
