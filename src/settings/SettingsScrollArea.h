#pragma once

#include <QScrollArea>

// The scroll area of a settings page: the page takes the viewport's width and the height its
// wrapped texts need at that width; the panel's rounded fill shows through, with slim indicators.
class SettingsScrollArea : public QScrollArea {
    Q_OBJECT
public:
    explicit SettingsScrollArea(QWidget *content, QWidget *parent = nullptr);
};
