#pragma once

#include "settings/ApplicationPickerModel.h"

#include <QDialog>

#include <optional>

class AppIconCache;
class QDialogButtonBox;
class QLineEdit;
class QListWidget;

// Asks for an application whose copies should not be saved: the installed applications and the
// names already in the history, with their icons, narrowed by typing. Nothing is ever started.
class ApplicationPickerDialog : public QDialog {
    Q_OBJECT
public:
    ApplicationPickerDialog(ApplicationPickerModel model, AppIconCache *icons, QWidget *parent = nullptr);

    QLineEdit *filterField() const { return m_filter; }
    QListWidget *list() const { return m_list; }
    QDialogButtonBox *buttons() const { return m_buttons; }
    // The names listed now, top to bottom.
    QStringList listedNames() const;
    // The chosen name once accepted; none when cancelled or nothing is selected.
    std::optional<QString> chosenName() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void applyFilter();
    void updateButtons();

    ApplicationPickerModel m_model;
    AppIconCache *m_icons;
    QLineEdit *m_filter;
    QListWidget *m_list;
    QDialogButtonBox *m_buttons;
};
