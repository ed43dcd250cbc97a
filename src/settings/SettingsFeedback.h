#pragma once

#include <QString>

// The result line of a settings action: a success, a failure or a piece of information, each with
// its message. Equal when case and text are equal.
struct SettingsFeedback {
    enum class Kind { success, failure, information };

    Kind kind = Kind::information;
    QString message;

    static SettingsFeedback success(const QString &message) { return {Kind::success, message}; }
    static SettingsFeedback failure(const QString &message) { return {Kind::failure, message}; }
    static SettingsFeedback information(const QString &message) { return {Kind::information, message}; }

    bool operator==(const SettingsFeedback &other) const = default;
};
