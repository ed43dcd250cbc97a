/*
 * Shows how far a running job has come and turns a wish to dismiss the dialog into a cancel
 * request. begin() stores the callback and resets the widgets, update() feeds the bar and the
 * detail line, and end() hides the dialog. Cancel, Escape and the close button meet in
 * requestCancel(), which passes the wish on and leaves the dialog open until the job calls end().
 * The enabled state of the Cancel button doubles as the record that no cancel has been asked for
 * in this run.
 */
#include "settings/OperationProgressDialog.h"

#include "settings/StoragePageModel.h"
#include "ui/DashboardToolbarButton.h"
#include "ui/ThemeEnvironment.h"
#include "ui/ThemePalette.h"
#include "ui/ThemedTextLine.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>

// A thin rounded track filled in the accent colour up to the fraction done.
class OperationProgressBar : public QWidget {
public:
    explicit OperationProgressBar(QWidget *parent)
        : QWidget(parent) {
        setFixedHeight(6);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    double fraction() const { return m_fraction; }
    void setFraction(double fraction) {
        // Out-of-range input is pulled to the nearest end: 1.2 is stored as 1 and -0.1 as 0, so
        // the fill stays within the track.
        fraction = std::clamp(fraction, 0.0, 1.0);
        if (fraction == m_fraction)
            return;
        m_fraction = fraction;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override {
        const ColorScheme scheme = ThemeEnvironment::shared().colorScheme(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF track = QRectF(rect());
        const qreal radius = track.height() / 2;
        painter.setPen(Qt::NoPen);
        painter.setBrush(ThemePalette::border().resolved(scheme));
        painter.drawRoundedRect(track, radius, radius);
        // At zero the track stays bare; without this return the minimum width below would paint a
        // dot before any work is done.
        if (m_fraction <= 0)
            return;
        QRectF done = track;
        // The fill is at least as wide as the track is high, so its round ends keep their shape.
        // On a track 360 wide and 6 high, 1% would be 3.6 and is drawn 6 wide, while 50% is 180.
        done.setWidth(std::max(track.height(), track.width() * m_fraction));
        painter.setBrush(ThemePalette::accent().resolved(scheme));
        painter.drawRoundedRect(done, radius, radius);
    }

private:
    double m_fraction = 0;
};

OperationProgressDialog::OperationProgressDialog(QWidget *parent)
    : QDialog(parent) {
    setWindowModality(Qt::WindowModal);
    setWindowTitle(StoragePageModel::operationAlertTitle());
    setMinimumWidth(400);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 16);
    column->setSpacing(10);
    m_title = new ThemedTextLine(QString(), ThemePalette::primaryText(), 14, QFont::Medium, this);
    column->addWidget(m_title);
    m_bar = new OperationProgressBar(this);
    column->addWidget(m_bar);
    m_detail = new ThemedTextLine(QString(), ThemePalette::secondaryText(), 12, QFont::Normal, this);
    column->addWidget(m_detail);
    column->addSpacing(4);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    m_cancel = new DashboardToolbarButton(StoragePageModel::cancelButtonText(),
                                          DashboardToolbarButtonStyle::standard(), this);
    m_cancel->setAccessibleName(m_cancel->text());
    buttons->addWidget(m_cancel);
    column->addLayout(buttons);
    connect(m_cancel, &QAbstractButton::clicked, this, &OperationProgressDialog::requestCancel);
    // The background is painted by hand, so a scheme change needs a repaint. The slot is named
    // through QWidget because this class's own update() takes progress and hides the repaint.
    connect(&ThemeEnvironment::shared(), &ThemeEnvironment::colorSchemeChanged, this,
            qOverload<>(&QWidget::update));
}

QString OperationProgressDialog::titleText() const {
    return m_title->text();
}

QString OperationProgressDialog::detailText() const {
    return m_detail->text();
}

double OperationProgressDialog::fraction() const {
    return m_bar->fraction();
}

void OperationProgressDialog::begin(const QString &title, std::function<void()> onCancel) {
    m_onCancel = std::move(onCancel);
    m_ending = false;
    m_title->setText(title);
    m_detail->setText(QString());
    m_bar->setFraction(0);
    // A cancelled run leaves the button disabled, so a reused dialog has to enable it again.
    m_cancel->setEnabled(true);
    open(); // no nested event loop
}

void OperationProgressDialog::update(double fraction, const QString &detail) {
    m_bar->setFraction(fraction);
    // After a cancel request the bar may still move, but the detail line keeps the cancelling
    // text.
    if (m_cancel->isEnabled())
        m_detail->setText(detail);
}

void OperationProgressDialog::end() {
    // From here reject() closes the dialog instead of asking for a cancel, and dropping the
    // callback releases whatever it captured.
    m_ending = true;
    m_onCancel = nullptr;
    hide();
    setResult(QDialog::Accepted);
}

void OperationProgressDialog::reject() {
    // Escape or the window's close button ask to cancel; the operation decides when the dialog goes.
    if (m_ending)
        QDialog::reject();
    else
        requestCancel();
}

void OperationProgressDialog::paintEvent(QPaintEvent *) {
    QPainter(this).fillRect(
        rect(), ThemePalette::panelBackground().resolved(ThemeEnvironment::shared().colorScheme(this)));
}

void OperationProgressDialog::requestCancel() {
    if (!m_cancel->isEnabled())
        return;
    m_cancel->setEnabled(false);
    m_detail->setText(StoragePageModel::cancellingText());
    // The member is emptied before the call, so a callback that reaches end() clears an empty
    // member and not the function being run. An empty callback is skipped.
    if (auto cancel = std::exchange(m_onCancel, nullptr))
        cancel();
}
