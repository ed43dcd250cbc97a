#pragma once

#include "platform/store/PersistentModel.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <memory>

class CategoryDefinition;
class Item;
using ItemPtr = std::shared_ptr<Item>;
using CategoryDefinitionPtr = std::shared_ptr<CategoryDefinition>;

// A user collection. Its id is not unique: two collections may carry the same one.
class CategoryDefinition : public PersistentModel {
public:
    enum Attribute { Id, Name, ColorHex, IsDefault };
    static int entityIndex() { return 1; }

    // A new collection with a fresh id; name and colour are stored exactly as given.
    static CategoryDefinitionPtr create(const QString &name, const QString &colorHex, bool isDefault);

    CategoryDefinition(); // for the store; creators use create()

    QUuid id() const;
    void setId(const QUuid &id);
    QString name() const;
    void setName(const QString &name);
    QString colorHex() const;
    void setColorHex(const QString &colorHex);
    bool isDefault() const;
    void setDefault(bool isDefault);
    // The inverse of Item::categories().
    QList<ItemPtr> items() const;
};
