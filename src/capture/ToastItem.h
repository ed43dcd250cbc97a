#pragma once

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

    bool operator==(const ToastItem &other) const = default;
};
