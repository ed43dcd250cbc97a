/*
 * Gives typed access to a category whose values are held by the PersistentModel base rather than
 * in fields here. Each accessor converts between its own type and the stored variant, and items()
 * reads the related objects through the schema's relationship.
 */
#include "model/CategoryDefinition.h"

#include "model/Item.h"
#include "model/KestrovaSchema.h"

// The entity description comes from the schema that is current at construction.
CategoryDefinition::CategoryDefinition()
    : PersistentModel(KestrovaSchema::current()->entities[entityIndex()], entityIndex()) {}

CategoryDefinitionPtr CategoryDefinition::create(const QString &name, const QString &colorHex,
                                                 bool isDefault) {
    auto category = std::make_shared<CategoryDefinition>();
    // Each call gets a fresh id, so two categories created with the same name remain distinct;
    // names are not compared here.
    category->setId(QUuid::createUuid());
    category->setName(name);
    category->setColorHex(colorHex);
    category->setDefault(isDefault);
    return category;
}

QUuid CategoryDefinition::id() const {
    return value(Id).toUuid();
}

void CategoryDefinition::setId(const QUuid &id) {
    setValue(Id, QVariant::fromValue(id));
}

QString CategoryDefinition::name() const {
    return value(Name).toString();
}

void CategoryDefinition::setName(const QString &name) {
    setValue(Name, name);
}

QString CategoryDefinition::colorHex() const {
    return value(ColorHex).toString();
}

void CategoryDefinition::setColorHex(const QString &colorHex) {
    setValue(ColorHex, colorHex);
}

bool CategoryDefinition::isDefault() const {
    return value(IsDefault).toBool();
}

void CategoryDefinition::setDefault(bool isDefault) {
    setValue(IsDefault, isDefault);
}

QList<ItemPtr> CategoryDefinition::items() const {
    QList<ItemPtr> items;
    // The cast is unchecked, so this relationship must hold nothing but Item objects.
    for (const PersistentModelPtr &object : related(KestrovaSchemaV1::categoriesRelationship, false))
        items.append(std::static_pointer_cast<Item>(object));
    return items;
}
