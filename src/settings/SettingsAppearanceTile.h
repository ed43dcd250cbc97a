#pragma once

#include "shell/AppAppearanceMode.h"
#include "ui/PressFeedbackButton.h"

// One appearance choice of the General page: the miniature window of its mode (90 x 55, radius 6,
// outlined in the accent colour while selected) over its label ("Auto", "Light", "Dark").
class SettingsAppearanceTile : public PressFeedbackButton {
    Q_OBJECT
public:
    static constexpr QSize previewSize{90, 55};

    explicit SettingsAppearanceTile(AppAppearanceMode mode, QWidget *parent = nullptr);

    AppAppearanceMode mode() const { return m_mode; }
    static QString label(AppAppearanceMode mode);

    bool isSelected() const { return isChecked(); }
    void setSelected(bool selected);

    QSize sizeHint() const override;

protected:
    void paintLabel(QPainter &painter, const QRectF &rect) override;
    void nextCheckState() override {}
    void focusInEvent(QFocusEvent *event) override;

private:
    AppAppearanceMode m_mode;
    bool m_showsFocusRing = false;
};
