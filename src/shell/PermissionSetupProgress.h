#pragma once

#include <QObject>
#include <QString>

#include <optional>

class UserDefaults;

// How far the user has come through the first-run permission setup; kept in the settings under
// "permissionSetupStep" so that it survives restarts.
class PermissionSetupProgress : public QObject {
    Q_OBJECT

public:
    enum class Step { accessibility, notifications, completed };

    static QString rawValue(Step step);
    // Exactly one of the three raw values; anything else is no step.
    static std::optional<Step> stepFromRawValue(const QString &text);

    explicit PermissionSetupProgress(UserDefaults &defaults, QObject *parent = nullptr);

    Step step() const { return m_step; }
    void advance();
    void back();
    void complete();

Q_SIGNALS:
    // After every assignment, also of the same step; the stored value is already written.
    void stepChanged(PermissionSetupProgress::Step step);

private:
    void change(Step step);

    UserDefaults &m_defaults;
    Step m_step = Step::accessibility;
};
