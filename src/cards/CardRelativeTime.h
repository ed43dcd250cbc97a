#pragma once

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QWidget>

#include <functional>

// The time since a copy as a card shows it, in abbreviated units ("5 sec. ago", "3 min. ago",
// "2 hr. ago", "4 days ago", "3 wk. ago", "2 mo. ago", "1 yr. ago"; "in 5 sec." for a time still
// ahead). One shared timer redraws the time of the cards on screen once a second; it runs only
// while a card is registered.
class CardRelativeTime : public QObject {
    Q_OBJECT
public:
    static constexpr int tickMilliseconds = 1000;

    explicit CardRelativeTime(QObject *parent = nullptr);

    static QString text(const QDateTime &timestamp, const QDateTime &now);

    // The time now; a test or a demo may fix it.
    QDateTime now() const;
    void setNow(std::function<QDateTime()> now) { m_now = std::move(now); }

    // A visible card: its refresh runs at every tick until it is withdrawn (or destroyed).
    void add(QWidget *card, std::function<void()> refresh);
    void remove(QWidget *card);
    int count() const { return int(m_cards.size()); }
    bool isTicking() const { return m_timer.isActive(); }

private:
    void tick();

    QTimer m_timer;
    std::function<QDateTime()> m_now;
    QHash<QWidget *, std::pair<QPointer<QWidget>, std::function<void()>>> m_cards;
};
