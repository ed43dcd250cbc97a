#pragma once

#include <QString>

#include <optional>

// The content the application last put on the clipboard itself or last asked about: its text,
// or its image's byte count and digest. A copy of the same content is the application's own.
struct OwnCopyState {
    std::optional<QString> text;
    std::optional<qint64> dataCount;
    std::optional<QString> dataDigest;

    bool operator==(const OwnCopyState &other) const = default;
};
