#pragma once

#include "platform/settings/SettingsKeys.h"
#include "settings/SettingsSearchTargets.h"

#include <QWidget>

#include <functional>

class InAppSettingsController;
class QVBoxLayout;
class SettingsRevealOverlay;
class SettingsSwitch;

// A settings page inside its scroll area: a column at most 484 points wide, 24 points in from the
// sides, 96 from the top and 40 from the bottom, centred in the width it is given, opening with
// the page's title over its subtitle and 48 points of space. Pages hold no state: they lay out
// and bind their controls to the controller and the settings.
class SettingsPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int contentMaximumWidth = 484;
    static constexpr QMargins framePadding{24, 96, 24, 40};
    static constexpr int headerSpacing = 48;

    SettingsPage(InAppSettingsController &controller, const QString &title, const QString &subtitle,
                 QWidget *parent = nullptr);

    QString title() const { return m_title; }
    InAppSettingsController &controller() const { return m_controller; }
    SettingsSearchTargets &targets() { return m_targets; }
    SettingsRevealOverlay *revealOverlay() const { return m_overlay; }
    // The column the header and sections are laid out in.
    QWidget *contentColumn() const { return m_column; }

protected:
    // Adds a block (a section) to the column with the space that follows it.
    void addBlock(QWidget *block, int spaceAfter = 0);
    QVBoxLayout *columnLayout() const { return m_columnLayout; }

    // Runs refresh now and after every change of one of the keys.
    void follow(const QList<const Setting *> &keys, std::function<void()> refresh);
    // The switch shows the key and writes it when asked: through write when given, else straight
    // into the key.
    void bindSwitch(SettingsSwitch *toggle, const SettingKey<bool> &key,
                    std::function<void(bool)> write = {});

private:
    InAppSettingsController &m_controller;
    QString m_title;
    SettingsSearchTargets m_targets;
    QWidget *m_column;
    QVBoxLayout *m_columnLayout;
    SettingsRevealOverlay *m_overlay;
};
