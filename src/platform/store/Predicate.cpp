/*
 * Builds conditions as trees of nodes and answers each tree in two ways: as SQL text with a list
 * of values to bind, or as a yes or no over values a getter supplies. Both answers come from a
 * recursive walk with one case per node kind, so a change to one walk usually needs the same
 * change in the other, above all in how nulls and empty lists are treated. A predicate without a
 * node matches everything, and the operators handle that case before they build a node. Nodes are
 * constant once a predicate holds them, so combined predicates share their operands instead of
 * copying them.
 */
#include "platform/store/Predicate.h"

#include "platform/sqlite/SqliteTextContains.h"
#include "platform/store/AttributeCodec.h"

// One node of the tree. The kind decides which of the other members count; the rest keep their
// defaults.
struct Predicate::Node {
    enum class Kind {
        Constant,
        Compare,
        IsNull,
        IsNotNull,
        LowercasedEqual,
        InList,
        ContainsText,
        Related,
        KeyIn,
        And,
        Or,
        Not
    };
    Kind kind = Kind::Compare;
    // Stays -1 for kinds that name no single attribute, which is how collectAttributes knows to
    // skip it.
    int attribute = -1;
    QVector<int> textAttributes; // ContainsText
    bool lowercased = false;     // ContainsText: lower-case both sides instead of folding case
    QString relatedSql;          // Related: the condition, with one value to bind
    AttributeType relatedType{}; // Related: the type of that value
    Comparison comparison = Comparison::Equal;
    // The operand of a comparison, the text to find, the value a related object must have, or the
    // result of a constant.
    QVariant value;
    // The operands of InList and KeyIn.
    QVariantList values;
    // Not uses the left side only; And and Or need both.
    std::shared_ptr<const Node> left;
    std::shared_ptr<const Node> right;
};

namespace {

using Node = Predicate::Node;

// Builds a call of the registered SQL function that takes the needle first and then the columns.
// With columns A and B the text is the function's name followed by (?, A, B), and one value is
// bound however many columns there are.
QString containsTextSql(const Node &node, const EntityDescription &entity,
                        QVector<QPair<AttributeType, QVariant>> &binds) {
    const QString needle = node.lowercased ? node.value.toString().toLower() : node.value.toString();
    // Tested before the columns, so an empty needle matches even when no attribute is given. The
    // in-memory walk uses the same order.
    if (needle.isEmpty())
        return QStringLiteral("1");
    QStringList columns;
    for (int attribute : node.textAttributes)
        columns << entity.attributes[attribute].column;
    // No column can contain the needle. The return comes before the bind is added, so no value is
    // left without a placeholder.
    if (columns.isEmpty())
        return QStringLiteral("0");
    binds.append({AttributeType::String, needle});
    return QStringLiteral("%1(?, %2)")
        .arg(QLatin1String(node.lowercased ? SqliteTextContains::lowercaseFunctionName
                                           : SqliteTextContains::functionName),
             columns.join(QStringLiteral(", ")));
}

const char *sqlOperator(Predicate::Comparison comparison) {
    switch (comparison) {
    case Predicate::Comparison::Equal:
        return "=";
    case Predicate::Comparison::NotEqual:
        return "<>";
    case Predicate::Comparison::Less:
        return "<";
    case Predicate::Comparison::LessOrEqual:
        return "<=";
    case Predicate::Comparison::Greater:
        return ">";
    case Predicate::Comparison::GreaterOrEqual:
        return ">=";
    }
    return "=";
}

// Returns the condition for one node and appends its values to binds. Each question mark in the
// text needs exactly one appended value, in the same order, so a branch that returns a plain 0 or
// 1 must append nothing.
QString toSql(const Node &node, const EntityDescription &entity,
              QVector<QPair<AttributeType, QVariant>> &binds) {
    switch (node.kind) {
    case Node::Kind::Constant:
        return node.value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case Node::Kind::Compare: {
        const AttributeDescription &attribute = entity.attributes[node.attribute];
        // This holds for NotEqual too: "not equal to null" finds no rows, and isNotNull is the way
        // to ask for a value that is present.
        if (node.value.isNull()) {
            // Comparing with nothing matches nothing, in SQL and in memory alike.
            return QStringLiteral("0");
        }
        // Equality has to accept either stored form, and inequality has to rule out both, so one
        // operand takes two placeholders. The ordering comparisons go on to the single bind below.
        if (attribute.type == AttributeType::HexBytes &&
            (node.comparison == Predicate::Comparison::Equal ||
             node.comparison == Predicate::Comparison::NotEqual)) {
            // The bytes, or the digits a row not rewritten yet still holds; the index serves both.
            binds.append({attribute.type, node.value});
            binds.append({AttributeType::String, AttributeCodec::hexText(node.value)});
            return QStringLiteral("%1 %2 (?, ?)")
                .arg(attribute.column, node.comparison == Predicate::Comparison::Equal
                                           ? QStringLiteral("IN")
                                           : QStringLiteral("NOT IN"));
        }
        binds.append({attribute.type, node.value});
        return QStringLiteral("%1 %2 ?").arg(attribute.column, QLatin1String(sqlOperator(node.comparison)));
    }
    case Node::Kind::IsNull:
        return entity.attributes[node.attribute].column + QStringLiteral(" IS NULL");
    case Node::Kind::IsNotNull:
        return entity.attributes[node.attribute].column + QStringLiteral(" IS NOT NULL");
    // The value was already lower-cased when the node was built.
    case Node::Kind::LowercasedEqual:
        binds.append({AttributeType::String, node.value});
        // NOCASE folds ASCII letters only, as the in-memory comparison does; it lets the index serve.
        return QStringLiteral("%1 = ? COLLATE NOCASE").arg(entity.attributes[node.attribute].column);
    case Node::Kind::InList: {
        const AttributeDescription &attribute = entity.attributes[node.attribute];
        QStringList marks;
        for (const QVariant &value : node.values) {
            // A null inside IN would turn "no match" into NULL in SQL. Skipping it keeps the
            // result in line with the in-memory walk, which skips nulls as well.
            if (value.isNull())
                continue;
            binds.append({attribute.type, value});
            marks << QStringLiteral("?");
            // Two values of this type therefore give four placeholders and four binds.
            if (attribute.type == AttributeType::HexBytes) { // as for a comparison
                binds.append({AttributeType::String, AttributeCodec::hexText(value)});
                marks << QStringLiteral("?");
            }
        }
        // Reached for an empty list and for one that holds only nulls; neither matches a row.
        if (marks.isEmpty())
            return QStringLiteral("0");
        return QStringLiteral("%1 IN (%2)").arg(attribute.column, marks.join(QLatin1Char(',')));
    }
    case Node::Kind::ContainsText:
        return containsTextSql(node, entity, binds);
    // The text was completed when the predicate was built and has a single placeholder, so one
    // bind is enough.
    case Node::Kind::Related:
        if (node.value.isNull())
            return QStringLiteral("0");
        binds.append({node.relatedType, node.value});
        return node.relatedSql;
    case Node::Kind::KeyIn: {
        if (node.values.isEmpty())
            return QStringLiteral("0");
        QStringList marks;
        // Every key takes a bound parameter of its own, so a long list counts against SQLite's
        // limit on parameters per statement.
        for (const QVariant &key : node.values) {
            binds.append({AttributeType::Int64, key});
            marks << QStringLiteral("?");
        }
        return QStringLiteral("Z_PK IN (%1)").arg(marks.join(QLatin1Char(',')));
    }
    case Node::Kind::And:
    case Node::Kind::Or: {
        // Left before right: the values are bound in the order the SQL text names them.
        const QString left = toSql(*node.left, entity, binds);
        const QString right = toSql(*node.right, entity, binds);
        // The parentheses keep the grouping of the tree when conditions are nested, since AND
        // binds tighter than OR in SQL. All three parts go into one arg call, which doesn't search
        // the inserted text for further place markers.
        return QStringLiteral("(%1 %2 %3)")
            .arg(left, node.kind == Node::Kind::And ? QStringLiteral("AND") : QStringLiteral("OR"), right);
    }
    // For an attribute that is null, "not (a = 5)" becomes NOT COALESCE(NULL, 0), which is 1, so
    // the row matches. In memory the comparison is false and its negation true.
    case Node::Kind::Not:
        // SQL NOT over a NULL comparison stays NULL (no match); COALESCE gives the two-valued logic
        // that the in-memory evaluation uses.
        return QStringLiteral("NOT COALESCE(%1, 0)").arg(toSql(*node.left, entity, binds));
    }
    return QStringLiteral("1");
}

// Answers the same condition as toSql from the getter's values. The getter is called when a node
// needs an attribute, so it may be asked for the same one several times.
bool evaluate(const Node &node, const EntityDescription &entity, const std::function<QVariant(int)> &getter) {
    switch (node.kind) {
    case Node::Kind::Constant:
        return node.value.toBool();
    case Node::Kind::Compare: {
        const QVariant current = getter(node.attribute);
        // A null on either side fails every comparison, NotEqual included, just as a NULL
        // comparison selects no row in SQL.
        if (current.isNull() || node.value.isNull())
            return false;
        // The attribute's type decides how the two values are ordered. Only the sign of the result
        // is used, and 0 means equal.
        const int order =
            AttributeCodec::compare(entity.attributes[node.attribute].type, current, node.value);
        switch (node.comparison) {
        case Predicate::Comparison::Equal:
            return order == 0;
        case Predicate::Comparison::NotEqual:
            return order != 0;
        case Predicate::Comparison::Less:
            return order < 0;
        case Predicate::Comparison::LessOrEqual:
            return order <= 0;
        case Predicate::Comparison::Greater:
            return order > 0;
        case Predicate::Comparison::GreaterOrEqual:
            return order >= 0;
        }
        return false;
    }
    case Node::Kind::IsNull:
        return getter(node.attribute).isNull();
    case Node::Kind::IsNotNull:
        return !getter(node.attribute).isNull();
    // Only the stored text is lowered here, because the operand was lowered when the node was
    // built.
    case Node::Kind::LowercasedEqual: {
        const QVariant current = getter(node.attribute);
        return !current.isNull() && Predicate::asciiLower(current.toString()) == node.value.toString();
    }
    // A null attribute is in no list, not even one that contains a null.
    case Node::Kind::InList: {
        const QVariant current = getter(node.attribute);
        if (current.isNull())
            return false;
        const AttributeType type = entity.attributes[node.attribute].type;
        for (const QVariant &value : node.values) {
            if (!value.isNull() && AttributeCodec::compare(type, current, value) == 0)
                return true;
        }
        return false;
    }
    // One matching attribute is enough. Null attributes are passed over, so an object whose texts
    // are all null matches only an empty needle.
    case Node::Kind::ContainsText: {
        const QString needle = node.lowercased ? node.value.toString().toLower() : node.value.toString();
        if (needle.isEmpty())
            return true;
        for (int attribute : node.textAttributes) {
            const QVariant current = getter(attribute);
            if (current.isNull())
                continue;
            // The lowered form maps both texts to lower case and compares them exactly; the other
            // leaves case folding to Qt. The two can differ for some letters outside ASCII.
            if (node.lowercased ? current.toString().toLower().contains(needle)
                                : current.toString().contains(needle, Qt::CaseInsensitive))
                return true;
        }
        return false;
    }
    // Under a Not this false becomes true, so a negated hasRelated or keyIn matches every object
    // in memory.
    case Node::Kind::Related:
    case Node::Kind::KeyIn:
        return false; // neither the relationship nor the key is among the values the getter answers
    case Node::Kind::And:
        // The right side isn't evaluated, and its attributes aren't asked for, when the left side
        // already decides. The same goes for Or.
        return evaluate(*node.left, entity, getter) && evaluate(*node.right, entity, getter);
    case Node::Kind::Or:
        return evaluate(*node.left, entity, getter) || evaluate(*node.right, entity, getter);
    case Node::Kind::Not:
        return !evaluate(*node.left, entity, getter);
    }
    return true;
}

// Walks the tree left before right and lists each attribute once, at its first appearance. Related
// and KeyIn nodes add nothing, because the attribute a Related node tests belongs to the
// destination entity.
void collectAttributes(const Node &node, QVector<int> &out) {
    if (node.attribute >= 0 && !out.contains(node.attribute))
        out.append(node.attribute);
    for (int attribute : node.textAttributes) {
        if (!out.contains(attribute))
            out.append(attribute);
    }
    if (node.left)
        collectAttributes(*node.left, out);
    if (node.right)
        collectAttributes(*node.right, out);
}

} // namespace

QString Predicate::asciiLower(const QString &text) {
    QString result = text;
    for (QChar &c : result) {
        // The letters A to Z move up by 32, so Q (81) becomes q (113). Other characters, accented
        // capitals among them, stay as they are.
        if (c.unicode() >= 'A' && c.unicode() <= 'Z')
            c = QChar(c.unicode() + ('a' - 'A'));
    }
    return result;
}

// The value is stored as given, and a null is accepted here. Both walks then treat the comparison
// as false.
Predicate Predicate::compare(int attribute, Comparison comparison, const QVariant &value) {
    auto node = std::make_shared<Node>();
    node->kind = Node::Kind::Compare;
    node->attribute = attribute;
    node->comparison = comparison;
    node->value = value;
    return Predicate(node);
}

Predicate Predicate::isNull(int attribute) {
    auto node = std::make_shared<Node>();
    node->kind = Node::Kind::IsNull;
    node->attribute = attribute;
    return Predicate(node);
}

Predicate Predicate::isNotNull(int attribute) {
    auto node = std::make_shared<Node>();
    node->kind = Node::Kind::IsNotNull;
    node->attribute = attribute;
    return Predicate(node);
}

Predicate Predicate::lowercasedEqual(int attribute, const QString &lowercaseValue) {
    auto node = std::make_shared<Node>();
    node->kind = Node::Kind::LowercasedEqual;
    node->attribute = attribute;
    // Lowered here, so callers may pass any case. Without it, an operand with a capital letter
    // would never equal the lowered text in the in-memory comparison.
    node->value = Predicate::asciiLower(lowercaseValue);
    return Predicate(node);
}

// Nulls and repeats stay in the list; the walks skip the nulls, and a repeat only costs another
// placeholder.
Predicate Predicate::inList(int attribute, const QVariantList &values) {
    auto node = std::make_shared<Node>();
    node->kind = Node::Kind::InList;
    node->attribute = attribute;
    node->values = values;
    return Predicate(node);
}

// The needle keeps its case, since this kind folds case when it compares.
Predicate Predicate::containsText(const QVector<int> &attributes, const QString &needle) {
    auto node = std::make_shared<Node>();
    node->kind = Node::Kind::ContainsText;
    node->textAttributes = attributes;
    node->value = needle;
    return Predicate(node);
}

Predicate Predicate::containsLowercasedText(const QVector<int> &attributes, const QString &needle) {
    auto node = std::make_shared<Node>();
    node->kind = Node::Kind::ContainsText;
    // Both walks read this flag to lower the needle and to choose the matching comparison, so the
    // needle can be stored unchanged.
    node->lowercased = true;
    node->textAttributes = attributes;
    node->value = needle;
    return Predicate(node);
}

// An empty list is allowed and matches no row.
Predicate Predicate::keyIn(const QVector<qint64> &keys) {
    auto node = std::make_shared<Node>();
    node->kind = Node::Kind::KeyIn;
    for (qint64 key : keys)
        node->values.append(key);
    return Predicate(node);
}

// Both indexes must be valid: the relationship in the schema, the attribute in the relationship's
// destination entity. The schema is needed only during this call, because the node keeps finished
// text and a type.
Predicate Predicate::hasRelated(const Schema &schema, int relationship, int destinationAttribute,
                                const QVariant &value) {
    const RelationshipDescription &description = schema.relationships[relationship];
    const EntityDescription &destination = schema.entities[description.destinationEntity];
    auto node = std::make_shared<Node>();
    node->kind = Node::Kind::Related;
    node->value = value;
    // Recorded now because toSql is given only the entity being searched and couldn't look up a
    // destination attribute's type.
    node->relatedType = destination.attributes[destinationAttribute].type;
    // Served by the join table's destination index.
    node->relatedSql =
        QStringLiteral("Z_PK IN (SELECT j.%1 FROM %2 AS j JOIN %3 AS d ON d.Z_PK = j.%4 "
                       "WHERE d.%5 = ?)")
            .arg(description.sourceColumn, description.joinTable, destination.table,
                 description.destinationColumn, destination.attributes[destinationAttribute].column);
    // The subquery collects the source keys of join rows whose destination has the value, and the
    // outer condition tests the row's own key against them. An object with several matching
    // destinations is therefore still found once.
    return Predicate(node);
}

Predicate Predicate::operator&&(const Predicate &other) const {
    // An empty side adds no restriction, so the other side is returned as it is. Callers can start
    // from an empty predicate and add conditions one by one.
    if (!m_node)
        return other;
    if (!other.m_node)
        return *this;
    auto node = std::make_shared<Node>();
    node->kind = Node::Kind::And;
    node->left = m_node;
    node->right = other.m_node;
    return Predicate(node);
}

Predicate Predicate::operator||(const Predicate &other) const {
    // An empty side makes the whole result empty, so adding alternatives to an empty predicate
    // never narrows it. A chain of alternatives has to start from a real condition.
    if (!m_node || !other.m_node)
        return Predicate(); // one side matches everything
    auto node = std::make_shared<Node>();
    node->kind = Node::Kind::Or;
    node->left = m_node;
    node->right = other.m_node;
    return Predicate(node);
}

Predicate Predicate::operator!() const {
    auto node = std::make_shared<Node>();
    node->kind = Node::Kind::Not;
    // A constant is needed because a missing node already means "everything". Negating the result
    // again gives a Not over the constant, which matches every object although isEmpty is false.
    if (!m_node) {
        node->kind = Node::Kind::Constant; // not "everything" is nothing
        node->value = false;
        return Predicate(node);
    }
    node->left = m_node;
    return Predicate(node);
}

// Values are appended after any that binds already holds, so this text has to follow the SQL those
// earlier values belong to. An empty predicate gives 1, which can stand in a WHERE clause, and
// binds nothing.
QString Predicate::toSql(const EntityDescription &entity,
                         QVector<QPair<AttributeType, QVariant>> &binds) const {
    return m_node ? ::toSql(*m_node, entity, binds) : QStringLiteral("1");
}

bool Predicate::evaluate(const EntityDescription &entity, const std::function<QVariant(int)> &getter) const {
    // The leading colons select the free function, which the member of the same name would
    // otherwise hide. The getter isn't called for an empty predicate.
    return m_node ? ::evaluate(*m_node, entity, getter) : true;
}

// Empty for a predicate without a node, and also for one made only of key, relationship or
// constant conditions, so an empty list doesn't mean that everything matches.
QVector<int> Predicate::attributes() const {
    QVector<int> out;
    if (m_node)
        collectAttributes(*m_node, out);
    return out;
}
