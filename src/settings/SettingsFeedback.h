#pragma once

#include <QString>

// The result line of a settings action, shown on its page and announced to assistive technologies.
class SettingsFeedback {
public:
    enum class Kind { success, failure, information };

    static SettingsFeedback success(const QString &message) { return {Kind::success, message}; }
    static SettingsFeedback failure(const QString &message) { return {Kind::failure, message}; }
    static SettingsFeedback information(const QString &message) { return {Kind::information, message}; }

    Kind kind() const { return m_kind; }
    const QString &message() const { return m_message; }
    // The glyph shown before the message.
    QString glyphName() const;

    bool operator==(const SettingsFeedback &) const = default;

private:
    SettingsFeedback(Kind kind, QString message)
        : m_kind(kind)
        , m_message(std::move(message)) {}

    Kind m_kind;
    QString m_message;
};
