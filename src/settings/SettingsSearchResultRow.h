#pragma once

#include "settings/SettingsSearchEntry.h"
#include "ui/PressFeedbackButton.h"

// One settings search result: the setting's title over "<tab> · <section>", a chevron at the
// right, on the grouped-section colour with rounded corners. Space or Enter opens it.
class SettingsSearchResultRow : public PressFeedbackButton {
    Q_OBJECT
public:
    explicit SettingsSearchResultRow(const SettingsSearchEntry &entry, QWidget *parent = nullptr);

    const SettingsSearchEntry &entry() const { return m_entry; }
    QString secondaryLine() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintLabel(QPainter &painter, const QRectF &rect) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    SettingsSearchEntry m_entry;
};
