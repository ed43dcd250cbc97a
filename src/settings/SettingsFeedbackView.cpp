/*
 * Shows an optional result as a symbol and a message, with a button that runs a stored retry
 * action. The view starts hidden, and setFeedback() drives everything after that: it compares the
 * new result with the stored one, refills the line only if they differ, then sets the visibility
 * and announces the text last.
 */
#include "settings/SettingsFeedbackView.h"

#include "settings/SettingsRows.h"
#include "settings/SettingsTextButton.h"
#include "ui/GlyphView.h"
#include "ui/ThemePalette.h"
#include "ui/ThemedLabel.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

SettingsFeedbackView::SettingsFeedbackView(Announce announce, QWidget *parent)
    : QWidget(parent)
    , m_announce(std::move(announce)) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    // A widget of its own rather than a nested layout, so that a new message is measured again.
    auto *line = new QWidget(this);
    auto *lineLayout = new QHBoxLayout(line);
    lineLayout->setContentsMargins(0, 0, 0, 0);
    lineLayout->setSpacing(6);
    m_glyph = new GlyphView(QString(), 16, ThemePalette::primaryText(), line);
    m_message = SettingsRows::text(QString(), ThemePalette::primaryText(), 14, true, line);
    lineLayout->addWidget(m_glyph, 0, Qt::AlignTop);
    lineLayout->addWidget(m_message, 1);
    layout->addWidget(line);
    m_retry = new SettingsTextButton(QStringLiteral("Try Again"), 14, this);
    // The action is looked up at the time of the click, so one connection serves whichever retry
    // was set last.
    connect(m_retry, &QAbstractButton::clicked, this, [this] {
        if (m_retryAction)
            m_retryAction();
    });
    layout->addWidget(m_retry, 0, Qt::AlignLeft);
    hide();
}

void SettingsFeedbackView::setFeedback(const std::optional<SettingsFeedback> &feedback,
                                       std::function<void()> retry) {
    // Replaced on every call, even for an unchanged result, so an empty function withdraws an
    // earlier offer.
    m_retryAction = std::move(retry);
    m_retry->setVisible(feedback && m_retryAction);
    // Has to be worked out before m_feedback is overwritten. Passing none clears the stored
    // result, so the same message counts as new afterwards and is announced again.
    const bool changed = feedback != m_feedback;
    m_feedback = feedback;
    if (feedback && changed) {
        // The text first: shown, the view lays itself out at once.
        const bool failed = feedback->kind == SettingsFeedback::Kind::failure;
        const ThemeColor color = failed ? ThemePalette::red() : ThemePalette::primaryText();
        m_glyph->setGlyphName(glyphName(feedback->kind));
        m_glyph->setColor(color);
        m_message->setTextColor(color);
        m_message->setText(feedback->message);
        setAccessibleName(feedback->message);
    }
    // With no result the old text stays in the labels, hidden, until the next result replaces it.
    setVisible(feedback.has_value());
    // Comes after the view is visible and its accessible name is set. The callback may be empty,
    // in which case nothing is announced.
    if (feedback && changed && m_announce)
        m_announce(feedback->message);
}

QString SettingsFeedbackView::glyphName(SettingsFeedback::Kind kind) {
    switch (kind) {
    case SettingsFeedback::Kind::success:
        return QStringLiteral("checkmark.circle");
    case SettingsFeedback::Kind::failure:
        return QStringLiteral("exclamationmark.circle");
    case SettingsFeedback::Kind::information:
        break;
    }
    return QStringLiteral("info.circle");
}
