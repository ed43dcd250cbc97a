#pragma once

#include "platform/store/Schema.h"

#include <QString>
#include <QVariant>
#include <QVector>

#include <functional>
#include <memory>

// A condition on one entity's attributes that the store can run both as SQL (with bound values)
// and in memory (for unsaved changes). Attributes are named by their index in the entity.
class Predicate {
public:
    enum class Comparison { Equal, NotEqual, Less, LessOrEqual, Greater, GreaterOrEqual };

    // The empty predicate matches every object.
    Predicate() = default;

    static Predicate compare(int attribute, Comparison comparison, const QVariant &value);
    static Predicate equal(int attribute, const QVariant &value) {
        return compare(attribute, Comparison::Equal, value);
    }
    static Predicate notEqual(int attribute, const QVariant &value) {
        return compare(attribute, Comparison::NotEqual, value);
    }
    static Predicate less(int attribute, const QVariant &value) {
        return compare(attribute, Comparison::Less, value);
    }
    static Predicate greater(int attribute, const QVariant &value) {
        return compare(attribute, Comparison::Greater, value);
    }
    static Predicate isNull(int attribute);
    static Predicate isNotNull(int attribute);
    // Text attribute equal to a value after ASCII lower-casing of the stored text (content types).
    static Predicate lowercasedEqual(int attribute, const QString &lowercaseValue);
    static Predicate inList(int attribute, const QVariantList &values);
    // True when any of the text attributes contains the needle, compared as QString::contains with
    // Qt::CaseInsensitive does; an empty needle matches every object. In SQL each row the fetch
    // reads is tested (the history's searches go through the search index in memory), so pair it
    // with an order and a limit, or a bound on the rows.
    static Predicate containsText(const QVector<int> &attributes, const QString &needle);
    // True when any of the text attributes, lower-cased by the full Unicode mapping without locale
    // (QString::toLower), contains the needle lower-cased the same way; an empty needle matches
    // every object. Tested row by row in SQL, as containsText.
    static Predicate containsLowercasedText(const QVector<int> &attributes, const QString &needle);
    // True when the object is related through the relationship (the entity is its source) to at
    // least one destination whose attribute equals the value. Answered by the store only, over
    // saved rows: in memory it matches nothing, so use it in fetches that leave unsaved changes out.
    static Predicate hasRelated(const Schema &schema, int relationship, int destinationAttribute,
                                const QVariant &value);
    // True for the saved rows of these keys. Answered by the store only (in memory it matches
    // nothing), like hasRelated.
    static Predicate keyIn(const QVector<qint64> &keys);
    bool isEmpty() const { return !m_node; }

    Predicate operator&&(const Predicate &other) const;
    Predicate operator||(const Predicate &other) const;
    Predicate operator!() const;

    // SQL text for a WHERE clause over the entity's table; appends the values to bind, in order.
    QString toSql(const EntityDescription &entity, QVector<QPair<AttributeType, QVariant>> &binds) const;
    // The same condition over an object's values; getter answers an attribute's current value.
    bool evaluate(const EntityDescription &entity, const std::function<QVariant(int)> &getter) const;

    // Lower-cases ASCII letters only, as SQLite's NOCASE folds them.
    static QString asciiLower(const QString &text);

    // Attributes the predicate reads.
    QVector<int> attributes() const;

    struct Node;

private:
    explicit Predicate(std::shared_ptr<const Node> node)
        : m_node(std::move(node)) {}
    std::shared_ptr<const Node> m_node;
};
