#pragma once

#include "settings/SettingsFeedback.h"

#include <QWidget>

#include <functional>
#include <optional>

class GlyphView;
class SettingsTextButton;
class ThemedLabel;

// The result line of a settings action: its symbol and message (red for a failure), and "Try
// Again" while a retry is offered. A new line is read out to assistive technologies when it first
// shows and whenever it changes; the same line again, or a change of the retry alone, is not.
class SettingsFeedbackView : public QWidget {
    Q_OBJECT
public:
    using Announce = std::function<void(const QString &)>;

    explicit SettingsFeedbackView(Announce announce, QWidget *parent = nullptr);

    // None hides the view.
    void setFeedback(const std::optional<SettingsFeedback> &feedback, std::function<void()> retry);
    std::optional<SettingsFeedback> feedback() const { return m_feedback; }

    ThemedLabel *messageLabel() const { return m_message; }
    // The symbol before a message of the kind.
    static QString glyphName(SettingsFeedback::Kind kind);
    SettingsTextButton *retryButton() const { return m_retry; }

private:
    Announce m_announce;
    std::optional<SettingsFeedback> m_feedback;
    std::function<void()> m_retryAction;
    GlyphView *m_glyph;
    ThemedLabel *m_message;
    SettingsTextButton *m_retry;
};
