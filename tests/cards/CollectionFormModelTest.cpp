/*
 * Checks the model behind the creation dialog without any widgets: name validation, error messages
 * and when they are spoken, saving, the colour choices and the hover state. A recorder stands in
 * for the owner by supplying the save and announce handlers, noting what they receive and choosing
 * the answer to a save. A submit first validates the name; a name that passes goes trimmed to the
 * save handler, whose answer becomes the result. Calling appear() marks the moment the dialog
 * shows, and an error already present is not spoken before it.
 */
#include "cards/CollectionFormModel.h"
#include "cards/CollectionModalPalette.h"
#include "ui/ThemePalette.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

// The second name has a leading space on purpose, so that "Ideas" is a duplicate only if the
// stored names are trimmed as well as the typed one.
const QStringList existing{QStringLiteral("Work"), QStringLiteral(" ideas")};

// Both handlers capture this object's address, so it must outlive the model. The tests declare it
// first, which means it is destroyed last.
struct Recorder {
    QStringList spoken;
    QList<std::pair<QString, QString>> saves;
    // Read when a save happens, not when the handler is made, so a test can change the outcome
    // between two submits on the same model.
    bool answer = true;

    CollectionFormModel::SaveHandler saver() {
        return [this](const QString &name, const QString &hex) {
            saves.append({name, hex});
            return answer;
        };
    }
    CollectionFormModel::Announcer announcer() {
        return [this](const QString &text) { spoken << text; };
    }
};

TEST(CollectionFormModelTest, ValidatesTheNameAgainstTheExistingOnes) {
    // Spaces, tabs and line breaks at the ends and letter case are ignored: "WORK   " is trimmed
    // to "WORK" and matches "Work". "Worker" shows that a shared beginning is not enough.
    const struct {
        const char *typed;
        bool duplicate;
        bool canSave;
    } cases[] = {
        {"work", true, false},
        {"WORK   ", true, false},
        {"Work", true, false},
        {"Ideas", true, false},
        {"\n ideas\t", true, false},
        // Accents are not letter case.
        {"Wörk", false, true},
        {"Worker", false, true},
        {"", false, false},
        {"   \n", false, false},
    };
    for (const auto &c : cases) {
        Recorder recorder;
        CollectionFormModel model(existing, QString(), QStringLiteral("#FF383C"), false, recorder.saver(),
                                  recorder.announcer());
        // Decoded as UTF-8 because one of the names holds a letter outside ASCII.
        model.setName(QString::fromUtf8(c.typed));
        EXPECT_EQ(model.isDuplicateName(), c.duplicate) << c.typed;
        EXPECT_EQ(model.canSave(), c.canSave) << c.typed;
        // An empty or blank name is no error, only not savable.
        EXPECT_EQ(model.nameErrorMessage().has_value(), c.duplicate) << c.typed;
    }
}

TEST(CollectionFormModelTest, TheDuplicateMessageWinsOverTheSaveFailure) {
    Recorder recorder;
    // Makes the handler refuse each save; the name "Travel" itself is valid, so the failure can
    // only come from the save.
    recorder.answer = false;
    CollectionFormModel model(existing, QStringLiteral("Travel"), QStringLiteral("#FF383C"), false,
                              recorder.saver(), recorder.announcer());
    model.appear();
    // No error before the first attempt, so the hint shows examples instead of an error text.
    EXPECT_EQ(model.nameErrorMessage(), std::nullopt);
    EXPECT_EQ(model.nameFieldHint(), QStringLiteral("For example: Work, Ideas, or Inspiration."));

    EXPECT_EQ(model.submit(), CollectionFormModel::SubmitResult::failed);
    EXPECT_TRUE(model.saveFailed());
    EXPECT_EQ(model.nameErrorMessage(), CollectionFormModel::saveFailureMessage());
    EXPECT_EQ(model.nameFieldHint(),
              QStringLiteral("Error: Couldn't save the collection. Please try again."));

    // Editing the name clears the failure; a duplicate then has its own message.
    model.setName(QStringLiteral("work"));
    EXPECT_FALSE(model.saveFailed());
    EXPECT_EQ(model.nameErrorMessage(), CollectionFormModel::duplicateNameMessage());
    EXPECT_EQ(model.nameFieldHint(), QStringLiteral("Error: A collection with this name already exists."));
}

TEST(CollectionFormModelTest, SpeaksEachErrorWhenItAppearsAndOnEveryRepeatedAttempt) {
    Recorder recorder;
    recorder.answer = false;
    CollectionFormModel model(existing, QString(), QStringLiteral("#FF383C"), false, recorder.saver(),
                              recorder.announcer());
    // Counts how often the model asks for the focus to return to the name field, over all the
    // submits in this test.
    int focusRequests = 0;
    QObject::connect(&model, &CollectionFormModel::focusNameFieldRequested, [&] { ++focusRequests; });
    model.appear();
    EXPECT_TRUE(recorder.spoken.isEmpty());

    // An empty name fails silently.
    EXPECT_EQ(model.submit(), CollectionFormModel::SubmitResult::refused);
    EXPECT_TRUE(recorder.spoken.isEmpty());
    EXPECT_TRUE(recorder.saves.isEmpty());

    // The duplicate is spoken as it appears, and again on each attempt; typing on within the
    // duplicate does not repeat it.
    model.setName(QStringLiteral("Wor"));
    // This is the step from a free name to a taken one, so the error is spoken here. The trailing
    // space in the next call keeps the same error, which stays silent.
    model.setName(QStringLiteral("Work"));
    model.setName(QStringLiteral("Work "));
    EXPECT_EQ(recorder.spoken, QStringList{CollectionFormModel::duplicateNameMessage()});
    model.submit();
    EXPECT_EQ(recorder.spoken.size(), 2);
    EXPECT_TRUE(recorder.saves.isEmpty());

    // Two refused saves in a row: each spoken once.
    recorder.spoken.clear();
    model.setName(QStringLiteral("  Ideas & more "));
    EXPECT_EQ(model.submit(), CollectionFormModel::SubmitResult::failed);
    EXPECT_EQ(model.submit(), CollectionFormModel::SubmitResult::failed);
    EXPECT_EQ(recorder.spoken, QStringList(2, CollectionFormModel::saveFailureMessage()));
    // Four submits have run by now, two refused and two failed, so a request does not come with
    // each attempt.
    EXPECT_EQ(focusRequests, 2);
    // The owner got the trimmed name and the colour as selected.
    ASSERT_EQ(recorder.saves.size(), 2);
    EXPECT_EQ(recorder.saves[0].first, QStringLiteral("Ideas & more"));
    EXPECT_EQ(recorder.saves[0].second, QStringLiteral("#FF383C"));

    // A save that succeeds speaks nothing and leaves no failure behind.
    recorder.spoken.clear();
    // The handler already held by the model picks this up, as it reads the field on each call.
    recorder.answer = true;
    int saved = 0;
    QObject::connect(&model, &CollectionFormModel::saved, [&] { ++saved; });
    EXPECT_EQ(model.submit(), CollectionFormModel::SubmitResult::saved);
    EXPECT_FALSE(model.saveFailed());
    EXPECT_TRUE(recorder.spoken.isEmpty());
    EXPECT_EQ(saved, 1);
}

TEST(CollectionFormModelTest, AnEditedNameThatClashesIsSpokenAsSoonAsTheDialogShows) {
    Recorder recorder;
    // "RECIPES" clashes with "Recipes" from the start, without any typing.
    CollectionFormModel model({QStringLiteral("Recipes")}, QStringLiteral("RECIPES"),
                              QStringLiteral("#34C759"), true, recorder.saver(), recorder.announcer());
    EXPECT_FALSE(model.canSave());
    // Nothing is spoken during construction, because the dialog is not on screen yet.
    EXPECT_TRUE(recorder.spoken.isEmpty());
    model.appear();
    // A second call must not repeat the message, so the list below still has one entry.
    model.appear();
    EXPECT_EQ(recorder.spoken, QStringList{CollectionFormModel::duplicateNameMessage()});
    EXPECT_EQ(model.title(), QStringLiteral("Edit Collection"));
    EXPECT_EQ(model.primaryButtonTitle(), QStringLiteral("Save"));
    EXPECT_EQ(model.iconGlyph(), QStringLiteral("Edit"));
}

TEST(CollectionFormModelTest, TheOwnerMayRemoveTheDialogWhileItSaves) {
    for (const bool answer : {true, false}) {
        int spoken = 0;
        CollectionFormModel *model = nullptr;
        model = new CollectionFormModel(
            {}, QStringLiteral("Travel"), QStringLiteral("#FF383C"), false,
            [&](const QString &, const QString &) {
                // Deletes the model from inside its own submit(). After the handler returns,
                // submit() may use only local values, and the handler has to survive the delete
                // because it still reads its captures afterwards.
                delete model;
                model = nullptr;
                return answer;
            },
            [&](const QString &) { ++spoken; });
        model->appear();
        const auto result = model->submit();
        EXPECT_EQ(result, answer ? CollectionFormModel::SubmitResult::saved
                                 : CollectionFormModel::SubmitResult::failed);
        EXPECT_EQ(model, nullptr);
        // Zero even when the save failed: the announcer belonged to the deleted model and the
        // dialog is gone, so there is nobody left to tell.
        EXPECT_EQ(spoken, 0);
    }
}

TEST(CollectionFormModelTest, OffersTheNineColoursAndAStoredColourOutsideThem) {
    // Stored text is trimmed and put in upper case before it is compared: "  #ff2d55 \n" becomes
    // "#FF2D55" and matches one of the nine. Without the "#" there is no match, so "ff2d55" is
    // added as a tenth choice, and so is an empty text.
    const struct {
        const char *stored;
        qsizetype count;
        const char *selected;
        const char *extraName;
    } cases[] = {
        {"#FF383C", 9, "#FF383C", nullptr},
        {"  #ff2d55 \n", 9, "#FF2D55", nullptr},
        {"ff2d55", 10, "FF2D55", "Current color, FF2D55"},
        {"#123abc", 10, "#123ABC", "Current color, #123ABC"},
        {"", 10, "", "Current color, "},
    };
    for (const auto &c : cases) {
        // Null handlers are enough, as the colours are settled at construction and nothing is
        // submitted.
        CollectionFormModel model({}, QString(), QString::fromUtf8(c.stored), true, nullptr, nullptr);
        const auto &choices = model.colorChoices();
        ASSERT_EQ(choices.size(), c.count) << c.stored;
        EXPECT_EQ(model.selectedColor(), QString::fromUtf8(c.selected)) << c.stored;
        const auto selected = std::count_if(choices.cbegin(), choices.cend(), [&](const auto &choice) {
            return choice.hex == model.selectedColor();
        });
        // Exactly one choice may match, otherwise no swatch or several would appear selected.
        EXPECT_EQ(selected, 1) << c.stored;
        if (c.extraName) {
            EXPECT_EQ(choices.last().name, QString::fromUtf8(c.extraName));
            EXPECT_EQ(choices.last().hex, QString::fromUtf8(c.selected));
        }
    }
    // The nine in their order, the first the default colour.
    const QList<CollectionModalPalette::Choice> nine =
        CollectionModalPalette::choices(QStringLiteral("#FF383C"));
    QStringList names;
    for (const auto &choice : nine)
        names << choice.name;
    EXPECT_EQ(names.join(QLatin1Char(',')),
              QStringLiteral("Red,Orange,Yellow,Green,Blue,Indigo,Purple,Pink,Brown"));
    EXPECT_EQ(nine.first().color, ThemePalette::red());
    // A colour outside the palette paints as its text reads; unreadable text paints black.
    EXPECT_EQ(
        CollectionModalPalette::choices(QStringLiteral("#123ABC")).last().color.resolved(ColorScheme::dark),
        QColor(0x12, 0x3a, 0xbc));
    EXPECT_EQ(CollectionModalPalette::choices(QString()).last().color.resolved(ColorScheme::light),
              QColor(Qt::black));
}

TEST(CollectionFormModelTest, AHoverLeavingLateDoesNotClearTheNextSwatch) {
    CollectionFormModel model({}, QString(), QStringLiteral("#FF383C"), false, nullptr, nullptr);
    model.hoverEntered(QStringLiteral("#FF383C"));
    model.hoverEntered(QStringLiteral("#FF8D28"));
    // Moving between neighbouring swatches can deliver the enter of the new one before the leave
    // of the old one. A leave therefore clears the hover only if it names the colour that is
    // hovered now.
    model.hoverLeft(QStringLiteral("#FF383C"));
    EXPECT_EQ(model.hoveredColor(), QStringLiteral("#FF8D28"));
    model.hoverLeft(QStringLiteral("#FF8D28"));
    EXPECT_EQ(model.hoveredColor(), std::nullopt);
}

} // namespace
