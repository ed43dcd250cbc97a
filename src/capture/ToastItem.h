#pragma once

#include "platform/store/SpooledValue.h"

#include <QByteArray>
#include <QString>
#include <QUuid>

#include <optional>

// A copy the user was asked about, with the identity of that question.
struct ToastItem {
    QUuid id;
    QString type;
    QString preview;
    QString appName;
    std::optional<QString> rawText;
    std::optional<QByteArray> rawImageData;
    std::optional<qint64> byteCount;
    // The image's TIFF waiting in a private file, in place of rawImageData: handed on to the store
    // without being read into memory.
    SpooledValuePtr imageFile;

    bool operator==(const ToastItem &other) const = default;
};
